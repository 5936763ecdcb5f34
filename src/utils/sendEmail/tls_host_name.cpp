/*
 * Decides whether a certificate's names cover the host. The host is first tried as an IP literal,
 * and that choice sends it either to a byte comparison with the IP entries or to DNS matching,
 * never to both. The common name goes through the same two matchers, but only when both entry
 * lists are empty.
 */
#include "utils/sendEmail/tls_host_name.h"

#include <arpa/inet.h>

#include <array>
#include <optional>
#include <string_view>

namespace {

// The address's bytes (4 or 16 of them) when `text` is an IP literal.
std::optional<std::array<unsigned char, 17>> ip_bytes(const std::string& text)
{
    // Byte 0 holds the family and the address follows. Zero-filling matters because whole arrays
    // are compared: the 12 bytes an IPv4 address leaves unused must be equal on both sides.
    std::array<unsigned char, 17> bytes{};
    if (::inet_pton(AF_INET, text.c_str(), bytes.data() + 1) == 1) {
        bytes[0] = 4;
        return bytes;
    }
    if (::inet_pton(AF_INET6, text.c_str(), bytes.data() + 1) == 1) {
        bytes[0] = 6;
        return bytes;
    }
    return std::nullopt;
}

std::string_view without_final_dot(std::string_view name)
{
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return name;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool dns_name_matches(std::string_view host, std::string_view pattern)
{
    host = without_final_dot(host);
    pattern = without_final_dot(pattern);
    if (host.empty() || pattern.empty()) return false;
    if (pattern.find('*') == std::string_view::npos) return equal_ignoring_ascii_case(host, pattern);

    // "*." then a domain of two labels or more, and no other wildcard.
    if (pattern.substr(0, 2) != "*.") return false;
    const std::string_view rest = pattern.substr(2);
    if (rest.find('*') != std::string_view::npos) return false;
    const size_t dot = rest.find('.');
    // Refuses "*.com", whose rest has no dot, as well as a rest that begins or ends with one.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) return false;

    // The wildcard stands for the host's whole first label, which is not empty.
    const size_t host_dot = host.find('.');
    if (host_dot == std::string_view::npos || host_dot == 0) return false;
    // Only the first label is cut off: "*.example.com" matches "smtp.example.com", but
    // "a.smtp.example.com" leaves "smtp.example.com" and fails.
    return equal_ignoring_ascii_case(host.substr(host_dot + 1), rest);
}

bool ip_matches(const std::array<unsigned char, 17>& host, const std::string& entry)
{
    const auto bytes = ip_bytes(entry);
    // Comparing bytes rather than text lets "::1" match "0:0:0:0:0:0:0:1".
    return bytes && *bytes == host;
}

}  // namespace

bool certificate_names_match(const std::string& host, const CertificateNames& names)
{
    const auto host_ip = ip_bytes(host);
    // One entry of either type rules out the common name, so an address checked against a
    // certificate with DNS entries alone is refused.
    if (names.dns_names.empty() && names.ip_addresses.empty()) {
        if (names.common_names.empty()) return false;
        const std::string& cn = names.common_names.back();
        return host_ip ? ip_matches(*host_ip, cn) : dns_name_matches(host, cn);
    }
    if (host_ip) {
        for (const std::string& entry : names.ip_addresses) {
            if (ip_matches(*host_ip, entry)) return true;
        }
        return false;
    }
    for (const std::string& entry : names.dns_names) {
        if (dns_name_matches(host, entry)) return true;
    }
    return false;
}
