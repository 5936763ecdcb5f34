// How a JSON value reads when it is put into a message or a table cell.
#pragma once

#include <string>

#include "utils/json.h"

// Text as itself (no quotes); a number in plain decimal (a whole 20.0 reads 20);
// anything else as compact JSON with non-ASCII characters kept.
// Never throws: bytes that are not UTF-8 are replaced.
std::string json_text(const Json& value);

// Compact JSON with non-ASCII characters kept, for log lines. Never throws.
std::string json_compact(const Json& value);
