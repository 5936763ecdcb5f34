/*
 * Takes the domain from a mail address and tells whether the address can go into an SMTP command
 * or a header. The checks return the problem as message text, and the header check builds on the
 * command check.
 */
#include "utils/sendEmail/mail_address.h"

#include <cstdio>
#include <string>

#include "utils/text.h"

std::string mail_domain(std::string_view address)
{
    // A quoted local part may itself hold an "@", so the last one separates the domain.
    const auto at = address.rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    return std::string(address.substr(at + 1));
}

std::optional<std::string> command_address_problem(std::string_view address)
{
    if (address.size() > kMaxAddressLength) {
        return "invalid mail address of " + std::to_string(address.size()) + " characters: at most " +
               std::to_string(kMaxAddressLength) + " fit into a mail command";
    }
    for (const char ch : address) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            return "invalid mail address \"" + escape_controls(address) + "\": it holds a control character";
        }
        if (c == '<' || c == '>') {
            return "invalid mail address \"" + escape_controls(address) + "\": it holds \"<\" or \">\"";
        }
    }
    return std::nullopt;
}

std::optional<std::string> header_address_problem(std::string_view address)
{
    if (auto problem = command_address_problem(address)) return problem;
    for (const char ch : address) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            // The address can be quoted unescaped: control characters were refused above.
            return "invalid mail address \"" + std::string(address) +
                   "\": a non-ASCII address cannot stand in a mail header";
        }
    }
    return std::nullopt;
}
