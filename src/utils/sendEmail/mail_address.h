// Checks on the mailbox addresses a mail is built from.
#pragma once

#include <string>
#include <string_view>

#include "utils/result.h"

// The text after the last "@", or the whole address when it has none.
std::string mail_domain(std::string_view address);

// RFC 5321 4.5.3.1.3: a path is at most 256 octets with its angle brackets.
// A longer address would also overrun the 998-byte limit of a header line.
inline constexpr size_t kMaxAddressLength = 254;

// Whether the address can go into an SMTP command (MAIL FROM, RCPT TO), and
// why not: a CR, LF or other control character would end the command early
// and let the rest of the text act as a command of its own; "<" or ">" would
// close the angle brackets around it; more than kMaxAddressLength octets are
// no address.
Status check_command_address(std::string_view address);

// Whether the address can stand in a From or To header, and why not:
// everything above, and any non-ASCII character, which a 7-bit header cannot
// carry.
Status check_header_address(std::string_view address);
