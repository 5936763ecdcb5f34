// The bytes of the store's files, in both modes.
//
// JSON mode: UTF-8 without a byte-order mark, 4 spaces per level, members in
// the order the value holds them, non-ASCII characters as themselves, null
// written as "{}", no line break after the last character, and the platform's
// line breaks (CR LF on Windows) inside.
// Text mode: the text unchanged, apart from the platform's line breaks.
#pragma once

#include <string>

#include "utils/json.h"
#include "utils/result.h"

// Throws nlohmann::json::type_error when a text in `value` is not UTF-8.
std::string json_file_bytes(const Json& value);

// One JSON value from a whole file. An empty file, a byte-order mark, bytes
// that are not UTF-8, anything but exactly one JSON value and nesting deeper
// than kMaxJsonDepth all fail.
Result<Json> decode_json_file(const std::string& bytes);

std::string text_file_bytes(const std::string& text);
// The same, made of `text` itself: a text of megabytes is not copied.
std::string text_file_bytes(std::string&& text);

// The file's content as text; fails when it is not UTF-8.
Result<Json> decode_text_file(const std::string& bytes);
