// The text encodings of a 7-bit MIME message: RFC 2047 encoded words for
// header text, RFC 2231 file-name parameters, header folding and base64 bodies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Header lines are folded so that no line is longer than this, where a blank
// allows it (RFC 5322 2.1.1).
inline constexpr size_t kHeaderLineLimit = 78;
// No line may be longer than this, without its CRLF (RFC 5322 2.1.1).
inline constexpr size_t kHeaderLineHardLimit = 998;
// RFC 2047 2: an encoded word is at most 75 characters long.
inline constexpr size_t kEncodedWordLimit = 75;

enum class WordEncoding { B, Q };

// RFC 2047 "Q" encoding of UTF-8 bytes, restricted to the characters allowed
// in a phrase (5.3) so the same word serves display names and subjects.
std::string q_encode(std::string_view bytes);

// B when base64 gives the shorter text, Q when Q is shorter or as long.
WordEncoding choose_word_encoding(std::string_view text);

// `text` as encoded words with charset "utf-8" and a lower-case encoding
// letter, e.g. =?utf-8?b?5byg5LiJ?=. Every word holds whole characters and is
// at most 75 characters long; the first is also at most `first_room` long (the
// space left on the header's first line), the others at most `room`.
std::vector<std::string> encoded_words(std::string_view text, size_t first_room, size_t room = kHeaderLineLimit - 1);

// One header line "Name: token token ...\r\n". The tokens are joined by one
// blank, or by CRLF and one blank where the line would grow past 78
// characters. A token is never split, so a single long token stays whole.
std::string fold_header(std::string_view name, const std::vector<std::string>& tokens);

// The tokens of a From or To value: the bare address when `name` is empty,
// otherwise the encoded display name and the address in angle brackets.
// `header_name` sizes the first encoded word to its line.
std::vector<std::string> mailbox_tokens(std::string_view header_name, std::string_view name, std::string_view address);

// The file-name parameter of Content-Disposition for `file_name` (UTF-8):
// filename="..." for printable ASCII names, with "\" and '"' escaped;
// otherwise the RFC 2231 form filename*=utf-8''%XX..., in one piece.
std::string filename_parameter(std::string_view file_name);

// The tokens of the work file's Content-Disposition, for fold_header:
// "attachment;" and filename_parameter() in one piece while its folded line
// stays within 998 octets; past that the name in RFC 2231 continuation
// sections (filename*0*=utf-8''...; filename*1*=...; ...), each section
// holding whole characters on a line of at most 78.
std::vector<std::string> attachment_disposition(std::string_view file_name);

// Appends `bytes` as base64 in lines of 76 characters, each ending in CRLF.
void append_base64_lines(std::string& out, std::string_view bytes);
