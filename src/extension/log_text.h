// Text from outside (a server's reply, the service's msg, a file name, a
// data file's content) on its way into a diagnostic-log line. Each such
// piece is escaped on its own, so that it can neither start a line that
// looks like the program's own nor send control sequences to a terminal;
// the program's own parts of the line stay as they are written.
#pragma once

#include <string>
#include <string_view>

#include "utils/text.h"

// `outside` with every C0 control character and DEL written out
// (escape_controls): CR, LF and tab as \r, \n and \t, the others as \x1b
// and the like. Everything else, UTF-8 included, is kept.
inline std::string log_text(std::string_view outside) { return escape_controls(outside); }
