// Checks on the mailbox addresses a mail is built from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text after the last "@", or the whole address when it has none.
std::string mail_domain(std::string_view address);

// RFC 5321 4.5.3.1.3: a path is at most 256 octets with its angle brackets.
// A longer address would also overrun the 998-byte limit of a header line.
inline constexpr size_t kMaxAddressLength = 254;

// Why the address cannot go into an SMTP command (MAIL FROM, RCPT TO): a CR,
// LF or other control character would end the command early and let the rest
// of the text act as a command of its own; "<" or ">" would close the angle
// brackets around it; more than kMaxAddressLength octets are no address.
// nullopt when the address is fine.
std::optional<std::string> command_address_problem(std::string_view address);

// Why the address cannot stand in a From or To header: everything above, and
// any non-ASCII character, which a 7-bit header cannot carry.
std::optional<std::string> header_address_problem(std::string_view address);
