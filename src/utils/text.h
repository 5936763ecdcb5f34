// Small helpers for bytes of text, UTF-8 or not: ASCII case, blanks, and
// control characters written out.
#pragma once

#include <string>
#include <string_view>

char ascii_lower(char c);

// Equal, or containing, when ASCII letters are folded to lower case; every
// other byte compares as it is.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);
bool contains_ignoring_ascii_case(std::string_view text, std::string_view part);

// `text` without the blanks (space, tab, CR, LF, FF, VT) around it.
std::string_view trimmed(std::string_view text);

// `text` with every C0 control character and DEL written out: CR, LF and
// tab as \r, \n and \t, the others as \x1b and the like. Everything else,
// UTF-8 included, is kept. What it gives stays on one line and sends no
// control sequence to a terminal.
std::string escape_controls(std::string_view text);

// What a system error number means, in Chinese, for a text the author reads
// ("磁盘空间不足"); the system's own texts are English.
std::string errno_text(int error_number);
