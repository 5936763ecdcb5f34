#include "utils/sendEmail/mime_encoding.h"

#include <algorithm>
#include <cstring>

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

// Two base64 characters for each 12-bit value, so three input bytes take two
// look-ups instead of four. 8 KiB, made at compile time.
struct Base64Pairs {
    char chars[2 * 4096] = {};
    constexpr Base64Pairs()
    {
        for (size_t v = 0; v < 4096; ++v) {
            chars[2 * v] = kBase64[v >> 6];
            chars[2 * v + 1] = kBase64[v & 63];
        }
    }
};
constexpr Base64Pairs kBase64Pairs;

// Encodes `groups` whole groups of three bytes from `from` at `to`; returns
// the end of what it wrote.
char* encode_groups(const unsigned char* from, size_t groups, char* to)
{
    for (size_t g = 0; g < groups; ++g, from += 3, to += 4) {
        const size_t v = (size_t{from[0]} << 16) | (size_t{from[1]} << 8) | size_t{from[2]};
        std::memcpy(to, &kBase64Pairs.chars[2 * (v >> 12)], 2);
        std::memcpy(to + 2, &kBase64Pairs.chars[2 * (v & 0xfff)], 2);
    }
    return to;
}

// Encodes the last one or two bytes of an input with "=" padding.
char* encode_rest(const unsigned char* from, size_t left, char* to)
{
    unsigned v = unsigned{from[0]} << 16;
    if (left == 2) v |= unsigned{from[1]} << 8;
    to[0] = kBase64[(v >> 18) & 63];
    to[1] = kBase64[(v >> 12) & 63];
    to[2] = left == 2 ? kBase64[(v >> 6) & 63] : '=';
    to[3] = '=';
    return to + 4;
}

// Encodes `bytes` at `to`, which has room for b_length(bytes.size()).
char* encode_base64(std::string_view bytes, char* to)
{
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t groups = bytes.size() / 3;
    to = encode_groups(from, groups, to);
    if (const size_t left = bytes.size() % 3; left > 0) to = encode_rest(from + groups * 3, left, to);
    return to;
}

std::string base64(std::string_view bytes)
{
    std::string out(b_length(bytes.size()), '\0');
    encode_base64(bytes, out.data());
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

namespace {

// RFC 2231 extended value: every byte other than ASCII letters, digits and
// _ . - ~ as % and two upper-case hexadecimal digits.
void append_percent_encoded(std::string& out, std::string_view bytes)
{
    for (const char ch : bytes) {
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
}

// The bytes of the UTF-8 character that starts at `at` (one byte for a byte
// that starts none), so that no section of a continued name splits one.
size_t character_length(std::string_view text, size_t at)
{
    const auto c = static_cast<unsigned char>(text[at]);
    size_t n = 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
    }
    if (at + n > text.size()) return 1;
    for (size_t i = 1; i < n; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
    }
    return n;
}

// The name in RFC 2231 continuation sections, filename*0*=utf-8''...;
// filename*1*=...; and so on, each on a folded line of at most 78
// characters and holding whole characters.
std::vector<std::string> filename_sections(std::string_view file_name)
{
    std::vector<std::string> sections;
    std::string value;
    size_t at = 0;
    while (at < file_name.size() || sections.empty()) {
        std::string section = "filename*" + std::to_string(sections.size()) + "*=";
        if (sections.empty()) section += "utf-8''";
        // A blank before the section and a ";" after it share its line.
        const size_t room = kHeaderLineLimit - 2 - section.size();
        value.clear();
        while (at < file_name.size()) {
            const size_t n = character_length(file_name, at);
            const size_t before = value.size();
            append_percent_encoded(value, file_name.substr(at, n));
            if (value.size() > room && before > 0) {
                value.resize(before);
                break;
            }
            at += n;
        }
        sections.push_back(section + value);
    }
    for (size_t i = 0; i + 1 < sections.size(); ++i) sections[i] += ';';
    return sections;
}

}  // namespace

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
    append_percent_encoded(out, file_name);
    return out;
}

std::vector<std::string> attachment_disposition(std::string_view file_name)
{
    std::string parameter = filename_parameter(file_name);
    // The parameter stands on a folded line of its own after a blank. Up to
    // the 998 octets a line may hold (RFC 5322 2.1.1) it stays in one piece.
    if (1 + parameter.size() <= kHeaderLineHardLimit) return {"attachment;", std::move(parameter)};
    std::vector<std::string> tokens{"attachment;"};
    for (std::string& section : filename_sections(file_name)) tokens.push_back(std::move(section));
    return tokens;
}

void append_base64_lines(std::string& out, std::string_view bytes)
{
    // 57 bytes make exactly one line of 76 base64 characters. The whole text
    // is sized first and written in place: the body of a 1 MiB work file is
    // encoded in one pass, without growing the string line by line.
    constexpr size_t kBytesPerLine = 57;
    constexpr size_t kLineBytes = 76 + 2;
    const size_t whole_lines = bytes.size() / kBytesPerLine;
    const size_t rest = bytes.size() % kBytesPerLine;
    const size_t start = out.size();
    out.resize(start + whole_lines * kLineBytes + (rest > 0 ? b_length(rest) + 2 : 0));
    char* to = out.data() + start;
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t line = 0; line < whole_lines; ++line, from += kBytesPerLine) {
        to = encode_groups(from, kBytesPerLine / 3, to);
        *to++ = '\r';
        *to++ = '\n';
    }
    if (rest > 0) {
        to = encode_base64(bytes.substr(whole_lines * kBytesPerLine), to);
        *to++ = '\r';
        *to++ = '\n';
    }
}
