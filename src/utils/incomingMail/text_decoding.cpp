#include "utils/incomingMail/text_decoding.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <array>

#include "utils/text.h"
#include "utils/utf8.h"

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool is_chinese_national_set(const std::string& name)
{
    static constexpr std::array<std::string_view, 9> kNames = {"gb2312", "gbk",         "gb18030", "x-gbk",   "cp936",
                                                               "ms936",  "windows-936", "euc-cn",  "csgb2312"};
    for (std::string_view known : kNames) {
        if (name == known) return true;
    }
    return false;
}

std::string with_decoder(std::string_view bytes, const char* name)
{
    QStringDecoder decoder(name, QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) return {};
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return text.toStdString();
}

std::string utf8_with_replacement(std::string_view bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    return QString(decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())))).toStdString();
}

std::string gb18030(std::string_view bytes)
{
    std::string text = with_decoder(bytes, "GB18030");
    // A Qt without ICU has no GB18030: the bytes then read as UTF-8 with
    // replacements rather than vanish.
    return text.empty() && !bytes.empty() ? utf8_with_replacement(bytes) : text;
}

std::string utf8_else_gb18030(std::string_view bytes)
{
    if (!first_invalid_utf8(bytes)) return std::string(bytes);
    return gb18030(bytes);
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The Q encoding of RFC 2047: quoted-printable with "_" for a space.
std::string decode_q_word(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

struct EncodedWord {
    std::string charset;  // lower case, without an RFC 2231 language
    std::string bytes;    // decoded from B or Q
    size_t end = 0;       // offset just past the closing "?="
};

// The encoded word starting at `at` ("=?"), or nothing when the text there
// is not one.
bool read_encoded_word(std::string_view value, size_t at, EncodedWord& word)
{
    if (value.compare(at, 2, "=?") != 0) return false;
    const size_t charset_end = value.find('?', at + 2);
    if (charset_end == std::string_view::npos || charset_end + 2 >= value.size()) return false;
    if (value[charset_end + 2] != '?') return false;
    const char encoding = ascii_lower(value[charset_end + 1]);
    if (encoding != 'b' && encoding != 'q') return false;
    const size_t text_start = charset_end + 3;
    const size_t text_end = value.find("?=", text_start);
    if (text_end == std::string_view::npos) return false;
    const std::string_view text = value.substr(text_start, text_end - text_start);
    // An encoded word holds no blank; a "?=" further on belongs to another.
    if (text.find_first_of(" \t\r\n") != std::string_view::npos) return false;
    std::string charset = lower(value.substr(at + 2, charset_end - at - 2));
    if (const size_t star = charset.find('*'); star != std::string::npos) charset.resize(star);
    if (charset.empty()) return false;
    word.charset = std::move(charset);
    word.bytes = encoding == 'b' ? decode_base64_text(text) : decode_q_word(text);
    word.end = text_end + 2;
    return true;
}

bool only_blanks(std::string_view text)
{
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
}

}  // namespace

std::string decode_charset(std::string_view bytes, std::string_view charset)
{
    const std::string name = lower(trimmed(charset));
    if (name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii") {
        return utf8_else_gb18030(bytes);
    }
    if (is_chinese_national_set(name)) return gb18030(bytes);
    QStringDecoder decoder(name.c_str(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) return utf8_else_gb18030(bytes);
    return QString(decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())))).toStdString();
}

std::string decode_base64_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned int bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        const int value = base64_value(c);
        if (value < 0) continue;
        bits = (bits << 6) | static_cast<unsigned int>(value);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xff);
            out += static_cast<char>((bits >> 8) & 0xff);
            out += static_cast<char>(bits & 0xff);
            bits = 0;
            count = 0;
        }
    }
    if (count == 2) {
        out += static_cast<char>((bits >> 4) & 0xff);
    } else if (count == 3) {
        out += static_cast<char>((bits >> 10) & 0xff);
        out += static_cast<char>((bits >> 2) & 0xff);
    }
    return out;
}

std::string decode_quoted_printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '=') {
            out += c;
            continue;
        }
        // A soft line break: "=" then blanks the sender may have left, then the line's end.
        size_t after = i + 1;
        while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
        if (after < text.size() && (text[after] == '\r' || text[after] == '\n')) {
            if (text[after] == '\r' && after + 1 < text.size() && text[after + 1] == '\n') ++after;
            i = after;
            continue;
        }
        if (after == text.size()) {
            i = after;
            continue;
        }
        if (i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
            continue;
        }
        out += c;
    }
    return out;
}

std::string decode_transfer_encoding(std::string_view bytes, std::string_view encoding)
{
    const std::string name = lower(trimmed(encoding));
    if (name == "base64") return decode_base64_text(bytes);
    if (name == "quoted-printable") return decode_quoted_printable(bytes);
    return std::string(bytes);
}

std::string decode_header_text(std::string_view value)
{
    std::string out;
    std::string raw;  // the text since the last encoded word, not yet decoded
    // Consecutive encoded words of one charset are decoded together: a
    // sender may split one character's bytes over two words.
    bool have_words = false;
    std::string words_charset;
    std::string words_bytes;
    const auto flush_words = [&] {
        if (have_words) out += decode_charset(words_bytes, words_charset);
        have_words = false;
        words_bytes.clear();
    };
    size_t i = 0;
    while (i < value.size()) {
        EncodedWord word;
        if (value[i] == '=' && read_encoded_word(value, i, word)) {
            if (have_words && only_blanks(raw)) {
                // Blanks between two encoded words are no text of their own.
                if (words_charset != word.charset) flush_words();
            } else {
                flush_words();
                out += utf8_else_gb18030(raw);
            }
            raw.clear();
            if (!have_words) {
                words_charset = word.charset;
                have_words = true;
            }
            words_bytes += word.bytes;
            i = word.end;
            continue;
        }
        raw += value[i];
        ++i;
    }
    flush_words();
    out += utf8_else_gb18030(raw);
    return out;
}
