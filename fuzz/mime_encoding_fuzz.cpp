// The MIME header encoders: RFC 2047 encoded words and their Q encoding,
// header folding, the From/To tokens, the RFC 2231 or quoted file-name
// parameter and base64 body lines, each read back by a reader of its own.
//
// Properties: every encoded word is well-formed (utf-8, lower-case b or q,
// phrase-safe Q characters, no blank) and at most 75 characters, holds
// whole characters, and the words decode to the text; the encoding is the
// shorter one; folded lines stay within 78 characters unless one token is
// longer, and unfold to the tokens; the file-name parameter is printable
// ASCII and reads back to the name; base64 lines are 76 characters and
// decode to the bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fuzz_check.h"
#include "support/mime_reader.h"
#include "utils/sendEmail/mime_encoding.h"

namespace {

bool q_safe(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '!' || c == '*' ||
           c == '+' || c == '-' || c == '/' || c == '=' || c == '_';
}

// Bytes of the UTF-8 character that starts at `at`, as the encoder counts
// it: a stray byte is one character.
size_t character_length(const std::string& text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (at + n > text.size()) return 1;
    for (size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
    }
    return n;
}

// True when `chunk` ends where a character of `text` ends, read from `start`.
bool ends_on_character(const std::string& text, size_t start, size_t length)
{
    size_t at = start;
    while (at < start + length) at += character_length(text, at);
    return at == start + length;
}

void check_words(const std::string& text, size_t first_room, size_t room)
{
    const std::vector<std::string> words = encoded_words(text, first_room, room);
    FUZZ_CHECK(!words.empty(), "no encoded word");
    const char letter = choose_word_encoding(text) == WordEncoding::B ? 'b' : 'q';
    std::string decoded;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        FUZZ_CHECK(w.rfind(std::string("=?utf-8?") + letter + "?", 0) == 0, "word " + shown(w));
        for (const char c : w.substr(10, w.size() - 12)) {
            FUZZ_CHECK(letter == 'b' || q_safe(c), "a Q word holds " + shown(std::string(1, c)));
        }
        const std::optional<std::string> chunk = decode_encoded_word(w);
        FUZZ_CHECK(chunk.has_value(), "a word that does not decode: " + shown(w));
        FUZZ_CHECK(ends_on_character(text, decoded.size(), chunk->size()), "a word splits a character");
        const size_t limit = std::min(i == 0 ? first_room : room, kEncodedWordLimit);
        // One character always goes into a word, however little room there
        // is; an empty text still gets one (empty) word.
        const bool one_character = chunk->empty() || character_length(text, decoded.size()) == chunk->size();
        FUZZ_CHECK(w.size() <= limit || (one_character && w.size() <= 24),
                   std::to_string(w.size()) + " characters in a word with room for " + std::to_string(limit));
        decoded += *chunk;
    }
    FUZZ_CHECK(decoded == text, "the words do not decode to the text");

    // The shorter encoding, Q when equal.
    const std::string q = q_encode(text);
    const size_t b_length = (text.size() + 2) / 3 * 4;
    FUZZ_CHECK((letter == 'b') == (b_length < q.size()), "not the shorter encoding");
    for (const char c : q) FUZZ_CHECK(q_safe(c), "q_encode wrote " + shown(std::string(1, c)));
}

void check_folding(const std::string& name, const std::vector<std::string>& tokens)
{
    const std::string folded = fold_header(name, tokens);
    FUZZ_CHECK(folded.size() >= 2 && folded.compare(folded.size() - 2, 2, "\r\n") == 0, "no CRLF at the end");
    std::string unfolded;
    size_t at = 0;
    bool first = true;
    while (at < folded.size()) {
        const size_t end = folded.find("\r\n", at);
        const std::string line = folded.substr(at, end - at);
        if (!first) FUZZ_CHECK(!line.empty() && line[0] == ' ', "a continuation line without a blank");
        if (line.size() > kHeaderLineLimit) {
            // Only a token that is itself too long may overrun its line.
            const size_t lead = first ? name.size() + 2 : 1;
            FUZZ_CHECK(line.size() > lead && line.find(' ', lead) == std::string::npos,
                       "a line of " + std::to_string(line.size()) + " that could have been folded");
        }
        unfolded += line;
        at = end + 2;
        first = false;
    }
    std::string joined = name + ":";
    for (const auto& token : tokens) joined += " " + token;
    FUZZ_CHECK(unfolded == joined, "folding changed the text");
}

void check_mailbox(const std::string& header, const std::string& name, const std::string& address)
{
    const std::vector<std::string> tokens = mailbox_tokens(header, name, address);
    if (name.empty()) {
        FUZZ_CHECK(tokens == std::vector<std::string>{address}, "an empty name is not the bare address");
        return;
    }
    FUZZ_CHECK(tokens.size() >= 2 && tokens.back() == "<" + address + ">", "the address is not in brackets");
    std::string decoded;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const auto chunk = decode_encoded_word(tokens[i]);
        FUZZ_CHECK(chunk.has_value(), "a name token that is no encoded word: " + shown(tokens[i]));
        decoded += *chunk;
    }
    FUZZ_CHECK(decoded == name, "the name does not read back");
}

void check_file_name(const std::string& file_name)
{
    const std::string parameter = filename_parameter(file_name);
    for (const char c : parameter) {
        const auto u = static_cast<unsigned char>(c);
        FUZZ_CHECK(u >= 0x20 && u < 0x7f, "the parameter holds " + shown(std::string(1, c)));
    }
    const std::optional<std::string> back = decode_filename_parameter(parameter);
    FUZZ_CHECK(back == file_name, "the file name does not read back from " + shown(parameter));

    // The disposition's tokens: one piece within 998 octets a line, else
    // continuation sections on short lines that read back as the name.
    const std::vector<std::string> tokens = attachment_disposition(file_name);
    FUZZ_CHECK(tokens.size() >= 2 && tokens[0] == "attachment;", "the disposition does not start with attachment;");
    std::string joined;
    for (size_t i = 1; i < tokens.size(); ++i) {
        FUZZ_CHECK(1 + tokens[i].size() <= (tokens.size() == 2 ? 998u : 78u), "a line too long: " + shown(tokens[i]));
        if (i > 1) joined += ' ';
        joined += tokens[i];
    }
    FUZZ_CHECK(tokens.size() > 2 || tokens[1] == parameter, "a short parameter split: " + shown(parameter));
    FUZZ_CHECK(decode_filename_parameter(joined) == file_name, "the sections do not read back: " + shown(joined));
}

void check_base64_lines(const std::string& bytes)
{
    std::string out = "x";  // appended to what is there
    append_base64_lines(out, bytes);
    FUZZ_CHECK(out[0] == 'x', "append_base64_lines overwrote");
    const std::string lines = out.substr(1);
    size_t at = 0;
    while (at < lines.size()) {
        const size_t end = lines.find("\r\n", at);
        FUZZ_CHECK(end != std::string::npos, "a base64 line without CRLF");
        const size_t length = end - at;
        FUZZ_CHECK(length == 76 || (end + 2 == lines.size() && length > 0 && length <= 76),
                   "a base64 line of " + std::to_string(length));
        at = end + 2;
    }
    FUZZ_CHECK(decode_base64(lines) == bytes, "base64 does not decode to the bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    const size_t first_room = provider.ConsumeIntegralInRange<size_t>(0, 120);
    const size_t room = provider.ConsumeIntegralInRange<size_t>(0, 120);
    const std::string text = provider.ConsumeRandomLengthString(2000);
    const std::string address = provider.ConsumeRandomLengthString(100);
    const std::string header = provider.ConsumeBool() ? "From" : "To";
    std::vector<std::string> tokens;
    while (tokens.size() < 12 && provider.remaining_bytes() > 0 && provider.ConsumeBool()) {
        std::string token = provider.ConsumeRandomLengthString(120);
        // Tokens are encoded words, addresses and parameters: never a
        // blank or line break of their own, never empty.
        std::erase_if(token, [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
        if (!token.empty()) tokens.push_back(token);
    }
    const std::string rest = provider.ConsumeRemainingBytesAsString();

    check_words(text, first_room, room);
    check_folding(header, tokens);
    check_mailbox(header, text, address);
    check_file_name(text);
    check_base64_lines(rest);
    return 0;
}
