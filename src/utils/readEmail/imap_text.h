// Texts as IMAP carries them: the quoted strings of commands and the
// modified UTF-7 of folder names (RFC 3501 5.1.3).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// `text` as a quoted string, '"' and '\' escaped; nothing when it holds a
// byte a quoted string cannot carry (NUL, CR, LF or a byte above 0x7F).
std::optional<std::string> imap_quoted(std::string_view text);

// A folder's wire name decoded to UTF-8 for display, e.g. "&XfJT0ZAB-" to
// "已发送"; the wire name itself when it is not valid modified UTF-7.
std::string decode_modified_utf7(std::string_view wire_name);
