// A small reader of MIME messages, written apart from the composer so that
// a fuzz target can check what the composer wrote by reading it back: CRLF
// lines, unfolded header fields, multipart bodies, base64, RFC 2047 encoded
// words (utf-8, B or Q) and the RFC 2231 or quoted file-name parameter.
// It reads the forms the composer promises and refuses anything else, with
// a reason.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HeaderField {
    std::string name;
    std::string value;  // unfolded: each CRLF before a blank removed
};

struct MimeEntity {
    std::vector<HeaderField> fields;
    std::string body;  // raw, between the blank line and the next delimiter
};

struct ReadResult {
    bool ok = false;
    std::string error;
};

// Splits header fields from the body at the first empty line.
ReadResult read_entity(std::string_view text, MimeEntity& entity);

// The value of the field named `name` (case-insensitive), or nothing.
std::optional<std::string> field_value(const MimeEntity& entity, std::string_view name);

// The parts of a multipart body with the given boundary: text before the
// first delimiter must be empty, the close delimiter must end the body.
ReadResult read_parts(std::string_view body, std::string_view boundary, std::vector<std::string>& parts);

// Base64 in lines (CRLF between them); padding only at the end.
std::optional<std::string> decode_base64(std::string_view text);

// One encoded word =?utf-8?b?...?= or =?utf-8?q?...?= (either letter case).
std::optional<std::string> decode_encoded_word(std::string_view word);

// The blank-separated tokens of an unfolded field value.
std::vector<std::string> split_blanks(std::string_view value);

// filename="..." (backslash escapes), filename*=utf-8''%XX... , or its RFC
// 2231 continuation sections "filename*0*=utf-8''%XX...; filename*1*=%XX...".
std::optional<std::string> decode_filename_parameter(std::string_view parameter);
