#include "utils/sendEmail/mail_address.h"

#include <cstdio>
#include <string>

std::string mail_domain(std::string_view address)
{
    const auto at = address.rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    return std::string(address.substr(at + 1));
}

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::optional<std::string> command_address_problem(std::string_view address)
{
    if (address.size() > kMaxAddressLength) {
        return "invalid mail address of " + std::to_string(address.size()) + " characters: at most " +
               std::to_string(kMaxAddressLength) + " fit into a mail command";
    }
    for (const char ch : address) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            return "invalid mail address \"" + printable(address) + "\": it holds a control character";
        }
        if (c == '<' || c == '>') {
            return "invalid mail address \"" + printable(address) + "\": it holds \"<\" or \">\"";
        }
    }
    return std::nullopt;
}

std::optional<std::string> header_address_problem(std::string_view address)
{
    if (auto problem = command_address_problem(address)) return problem;
    for (const char ch : address) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            return "invalid mail address \"" + std::string(address) +
                   "\": a non-ASCII address cannot stand in a mail header";
        }
    }
    return std::nullopt;
}
