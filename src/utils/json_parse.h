// JSON from bytes that came from outside: the service's replies and the data
// files. The value is copied and printed recursively elsewhere in the
// program, so nesting is bounded here, where the bytes are read; a value
// nested deeper is refused as unreadable.
#pragma once

#include <string>
#include <string_view>

#include "utils/json.h"
#include "utils/result.h"

// Deeper than any reply or file of this program needs (they are three or
// four levels deep); shallow enough that copying and printing the value
// never threaten the stack of the UI thread or of the worker.
inline constexpr int kMaxJsonDepth = 64;

// One JSON value from `text`, with at most kMaxJsonDepth levels of arrays
// and objects, or why the bytes are not one readable JSON value. Never throws.
Result<Json> parse_json(std::string_view text);
