/*
 * Takes a MIME message apart in steps that share no state and pass text by value. A header block
 * becomes fields plus a raw body, a multipart body becomes raw part strings, and each of those can
 * go through the header step again, so nesting is the caller's loop. Field values are found by
 * name and then handed to the decoder for their form: base64, encoded word, blank-separated tokens
 * or file-name parameter. Header and multipart reading report failure as a reason, the decoders as
 * an empty optional. Decoders return raw bytes and do not check that they form UTF-8.
 */
#include "support/mime_reader.h"

#include <algorithm>
#include <cctype>

namespace {

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Takes capital digits only, so "=e4" or "%e4" makes the calling decoder refuse the whole value
// while "=E4" yields 228.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast matters because std::tolower is undefined for negative values, which a plain
        // char holding a byte above 127 can have.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

ReadResult fail(std::string why) { return {false, std::move(why)}; }

}  // namespace

// On failure the entity keeps the fields read so far, so it is meaningful only when ok is true.
ReadResult read_entity(std::string_view text, MimeEntity& entity)
{
    entity = {};
    size_t at = 0;
    for (;;) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string_view::npos) return fail("the header has no end");
        // An empty line ends the header. Text that starts with CRLF therefore has no fields and
        // everything after it is body.
        if (end == at) {
            entity.body = std::string(text.substr(end + 2));
            return {true, {}};
        }
        const std::string_view line = text.substr(at, end - at);
        // The line has at least one byte here, since the empty one returned above. Only the CRLF
        // of a fold is dropped: "a" continued by " b" becomes "a b".
        if (line[0] == ' ' || line[0] == '\t') {
            if (entity.fields.empty()) return fail("a continuation line before any field");
            entity.fields.back().value += std::string(line);
        } else {
            // The first colon splits the line, so later ones stay in the value.
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos || colon == 0) return fail("a header line without a name");
            HeaderField field{std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))};
            // The one blank after the colon belongs to the syntax, not the value.
            if (!field.value.empty() && field.value[0] == ' ') field.value.erase(0, 1);
            entity.fields.push_back(std::move(field));
        }
        at = end + 2;
    }
}

// With repeated fields the first one in header order wins.
std::optional<std::string> field_value(const MimeEntity& entity, std::string_view name)
{
    for (const auto& field : entity.fields) {
        if (equal_ignoring_case(field.name, name)) return field.value;
    }
    return std::nullopt;
}

ReadResult read_parts(std::string_view body, std::string_view boundary, std::vector<std::string>& parts)
{
    parts.clear();
    const std::string first = "--" + std::string(boundary) + "\r\n";
    // The CRLF before a delimiter belongs to the delimiter, so a part does not end with it. With
    // boundary "b", the body "--b\r\nX\r\n--b--\r\n" gives the single part "X".
    const std::string next = "\r\n--" + std::string(boundary) + "\r\n";
    const std::string close = "\r\n--" + std::string(boundary) + "--\r\n";
    if (body.rfind(first, 0) != 0) return fail("the body does not open with the delimiter");
    size_t at = first.size();
    for (;;) {
        const size_t n = body.find(next, at);
        const size_t c = body.find(close, at);
        if (c == std::string_view::npos) return fail("no close delimiter");
        // Whichever delimiter comes first ends the part. They cannot match at the same place,
        // because after the boundary one needs CRLF and the other "--".
        if (n != std::string_view::npos && n < c) {
            parts.emplace_back(body.substr(at, n - at));
            at = n + next.size();
            continue;
        }
        parts.emplace_back(body.substr(at, c - at));
        if (c + close.size() != body.size()) return fail("text after the close delimiter");
        return {true, {}};
    }
}

std::optional<std::string> decode_base64(std::string_view text)
{
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    size_t padding = 0;
    size_t symbols = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Only a full CRLF pair is skipped; a lone CR or LF has no base64 value and is refused
        // below.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (c == '=') {
            ++padding;
            ++symbols;
            continue;
        }
        const int v = base64_value(c);
        if (v < 0 || padding > 0) return std::nullopt;
        ++symbols;
        // Bits already written may stay in the buffer's upper part; the 0xFF mask drops them. For
        // "TWE=", 19 and 22 make 1238, shifted right by 4 gives 77 ("M"); adding 4 leaves 10 bits,
        // whose top eight are 97 ("a").
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // Padding counts as symbols, so "TWE=" passes and "TWE" does not. Empty text decodes to an
    // empty string.
    if (symbols % 4 != 0 || padding > 2) return std::nullopt;
    return out;
}

std::optional<std::string> decode_encoded_word(std::string_view word)
{
    const std::string_view start = "=?utf-8?";
    // The length test comes first because the later ones index into the word. The extra 4 bytes
    // are the encoding letter, its "?" and the closing "?=", so the shortest accepted word is 12
    // bytes with empty text.
    if (word.size() < start.size() + 4 || !equal_ignoring_case(word.substr(0, start.size()), start) ||
        word.substr(word.size() - 2) != "?=" || word[start.size() + 1] != '?') {
        return std::nullopt;
    }
    const char encoding = static_cast<char>(std::tolower(static_cast<unsigned char>(word[start.size()])));
    const std::string_view text = word.substr(start.size() + 2, word.size() - start.size() - 4);
    if (text.find('?') != std::string_view::npos || text.find(' ') != std::string_view::npos) return std::nullopt;
    if (encoding == 'b') return decode_base64(text);
    if (encoding != 'q') return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // In the Q form an underscore stands for a blank; a literal underscore has to arrive as
        // =5F.
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] == '=') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> split_blanks(std::string_view value)
{
    std::vector<std::string> tokens;
    size_t at = 0;
    // The test is <= so that a trailing blank still yields a last, empty token. "a  b" gives "a",
    // "" and "b", and an empty value gives one empty token, which makes stray blanks visible to
    // the caller.
    while (at <= value.size()) {
        const size_t end = value.find(' ', at);
        const size_t stop = end == std::string_view::npos ? value.size() : end;
        tokens.emplace_back(value.substr(at, stop - at));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return tokens;
}

namespace {

// An RFC 2231 extended value: ASCII letters, digits, _ . - ~ and %XX.
bool append_percent_decoded(std::string& out, std::string_view value)
{
    // Bytes are appended as they are decoded, so a refusal can leave part of the value in out; the
    // callers then discard it.
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '%') {
            if (i + 2 >= value.size()) return false;
            const int hi = hex_value(value[i + 1]);
            const int lo = hex_value(value[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '~') {
            out += c;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> decode_filename_parameter(std::string_view parameter)
{
    const std::string_view quoted = "filename=\"";
    const std::string_view extended = "filename*=utf-8''";
    const std::string_view first_section = "filename*0*=utf-8''";
    if (parameter.rfind(quoted, 0) == 0) {
        // The length test keeps the opening quote from also counting as the closing one.
        if (parameter.size() < quoted.size() + 1 || parameter.back() != '"') return std::nullopt;
        const std::string_view inside = parameter.substr(quoted.size(), parameter.size() - quoted.size() - 1);
        std::string out;
        for (size_t i = 0; i < inside.size(); ++i) {
            if (inside[i] == '\\') {
                // A backslash as the last inner byte means the final quote was itself escaped, so
                // the string never closed. Otherwise the index now points at the escaped
                // character, which is copied as it stands.
                if (++i == inside.size()) return std::nullopt;
            } else if (inside[i] == '"') {
                return std::nullopt;  // an unescaped quote would have ended the string
            }
            out += inside[i];
        }
        return out;
    }
    std::string out;
    if (parameter.rfind(extended, 0) == 0) {
        if (!append_percent_decoded(out, parameter.substr(extended.size()))) return std::nullopt;
        return out;
    }
    if (parameter.rfind(first_section, 0) == 0) {
        // Continuation sections "; "-separated, numbered from 0 in order.
        size_t at = 0;
        for (size_t n = 0; at < parameter.size(); ++n) {
            // A missing separator gives npos, the largest size_t, so min picks the end of the
            // parameter. The split is unambiguous because a raw ";" or blank is not allowed inside
            // a value.
            const size_t end = std::min(parameter.find("; ", at), parameter.size());
            const std::string_view section = parameter.substr(at, end - at);
            const std::string head = n == 0 ? std::string(first_section) : "filename*" + std::to_string(n) + "*=";
            if (section.rfind(head, 0) != 0) return std::nullopt;
            // All sections append to one byte string, so a character may be split between them:
            // %E4%BD in section 0 and %A0 in section 1 join into one three-byte character.
            if (!append_percent_decoded(out, section.substr(head.size()))) return std::nullopt;
            at = end == parameter.size() ? end : end + 2;
        }
        return out;
    }
    return std::nullopt;
}
