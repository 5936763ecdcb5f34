#include "utils/sendEmail/mime_encoding.h"

#include <algorithm>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kWordStart = "=?utf-8?";
constexpr size_t kWordOverhead = 12;  // "=?utf-8?b?" and "?="

bool q_literal(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
           c == '+' || c == '-' || c == '/';
}

size_t q_length(unsigned char c) { return (q_literal(c) || c == ' ') ? 1 : 3; }

size_t b_length(size_t bytes) { return (bytes + 2) / 3 * 4; }

void append_base64(std::string& out, std::string_view bytes)
{
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        const char quad[4] = {kBase64[(v >> 18) & 63], kBase64[(v >> 12) & 63], kBase64[(v >> 6) & 63],
                              kBase64[v & 63]};
        out.append(quad, 4);
    }
    const size_t left = bytes.size() - i;
    if (left > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        const char quad[4] = {kBase64[(v >> 18) & 63], kBase64[(v >> 12) & 63],
                              left == 2 ? kBase64[(v >> 6) & 63] : '=', '='};
        out.append(quad, 4);
    }
}

std::string base64(std::string_view bytes)
{
    std::string out;
    out.reserve(b_length(bytes.size()));
    append_base64(out, bytes);
    return out;
}

// Length in bytes of the UTF-8 character that starts at `lead`; a stray byte
// counts as one character so that no input is dropped.
size_t utf8_length(std::string_view text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t n = 1;
    if (lead >= 0xF0)
        n = 4;
    else if (lead >= 0xE0)
        n = 3;
    else if (lead >= 0xC0)
        n = 2;
    if (at + n > text.size()) return 1;
    for (size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
    }
    return n;
}

std::string make_word(WordEncoding encoding, std::string_view chunk)
{
    std::string word(kWordStart);
    word += encoding == WordEncoding::B ? "b?" : "q?";
    word += encoding == WordEncoding::B ? base64(chunk) : q_encode(chunk);
    word += "?=";
    return word;
}

}  // namespace

std::string q_encode(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (q_literal(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '_';
        } else {
            out += '=';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

WordEncoding choose_word_encoding(std::string_view text)
{
    size_t q = 0;
    for (const char ch : text) q += q_length(static_cast<unsigned char>(ch));
    return b_length(text.size()) < q ? WordEncoding::B : WordEncoding::Q;
}

std::vector<std::string> encoded_words(std::string_view text, size_t first_room, size_t room)
{
    const WordEncoding encoding = choose_word_encoding(text);
    std::vector<std::string> words;
    size_t limit = std::min(first_room, kEncodedWordLimit);
    size_t chunk_start = 0;
    size_t chunk_bytes = 0;
    size_t chunk_q = 0;  // Q-encoded length of the chunk so far
    size_t at = 0;
    while (at < text.size()) {
        const size_t n = utf8_length(text, at);
        size_t char_q = 0;
        for (size_t k = 0; k < n; ++k) char_q += q_length(static_cast<unsigned char>(text[at + k]));
        const size_t grown = encoding == WordEncoding::B ? b_length(chunk_bytes + n) : chunk_q + char_q;
        if (chunk_bytes > 0 && kWordOverhead + grown > limit) {
            words.push_back(make_word(encoding, text.substr(chunk_start, chunk_bytes)));
            limit = std::min(room, kEncodedWordLimit);
            chunk_start = at;
            chunk_bytes = 0;
            chunk_q = 0;
        }
        chunk_bytes += n;
        chunk_q += char_q;
        at += n;
    }
    if (chunk_bytes > 0 || words.empty()) {
        words.push_back(make_word(encoding, text.substr(chunk_start, chunk_bytes)));
    }
    return words;
}

std::string fold_header(std::string_view name, const std::vector<std::string>& tokens)
{
    std::string line(name);
    line += ':';
    size_t column = line.size();
    bool first = true;
    for (const auto& token : tokens) {
        if (!first && column + 1 + token.size() > kHeaderLineLimit) {
            line += "\r\n ";
            column = 1;
        } else {
            line += ' ';
            column += 1;
        }
        line += token;
        column += token.size();
        first = false;
    }
    line += "\r\n";
    return line;
}

std::vector<std::string> mailbox_tokens(std::string_view header_name, std::string_view name, std::string_view address)
{
    if (name.empty()) return {std::string(address)};
    // "Name: " precedes the first word on its line.
    const size_t first_room = kHeaderLineLimit - header_name.size() - 2;
    auto tokens = encoded_words(name, first_room);
    tokens.push_back("<" + std::string(address) + ">");
    return tokens;
}

std::string filename_parameter(std::string_view file_name)
{
    const bool printable_ascii = std::all_of(file_name.begin(), file_name.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 0x20 && c < 0x7f;
    });
    if (printable_ascii) {
        std::string out = "filename=\"";
        for (const char ch : file_name) {
            if (ch == '\\' || ch == '"') out += '\\';
            out += ch;
        }
        out += '"';
        return out;
    }
    // A control character cannot stand in a quoted string (a CR or LF would
    // end the header), so such a name takes the percent-encoded form as well.
    std::string out = "filename*=utf-8''";
    for (const char ch : file_name) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '.' || c == '-' || c == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void append_base64_lines(std::string& out, std::string_view bytes)
{
    // 57 bytes make exactly one line of 76 base64 characters.
    constexpr size_t kBytesPerLine = 57;
    out.reserve(out.size() + b_length(bytes.size()) + (bytes.size() / kBytesPerLine + 1) * 2);
    for (size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
        append_base64(out, bytes.substr(at, kBytesPerLine));
        out += "\r\n";
    }
}
