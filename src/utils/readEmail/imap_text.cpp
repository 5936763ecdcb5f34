#include "utils/readEmail/imap_text.h"

#include <cstdint>
#include <vector>

namespace {

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == ',') return 63;  // modified base64 has "," for "/"
    return -1;
}

void append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The UTF-16 of one shifted run, as UTF-8; nothing when it is malformed.
std::optional<std::string> decode_run(std::string_view run)
{
    std::vector<uint16_t> units;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : run) {
        const int v = base64_value(c);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 16) {
            count -= 16;
            units.push_back(static_cast<uint16_t>((bits >> count) & 0xFFFF));
        }
    }
    // Leftover bits are padding and must be zero.
    if (count >= 6 || (bits & ((1U << count) - 1)) != 0 || units.empty()) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if ((u >= 0xDC00 && u <= 0xDFFF) || (u >= 0x20 && u <= 0x7E)) {
            return std::nullopt;  // half a pair, or printable ASCII, which is never shifted
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> imap_quoted(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0 || byte == '\r' || byte == '\n' || byte > 0x7F) return std::nullopt;
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string decode_modified_utf7(std::string_view wire_name)
{
    std::string out;
    size_t at = 0;
    while (at < wire_name.size()) {
        const char c = wire_name[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) return std::string(wire_name);
        if (c != '&') {
            out += c;
            ++at;
            continue;
        }
        const size_t end = wire_name.find('-', at + 1);
        if (end == std::string_view::npos) return std::string(wire_name);
        if (end == at + 1) {
            out += '&';
        } else {
            const auto run = decode_run(wire_name.substr(at + 1, end - at - 1));
            if (!run) return std::string(wire_name);
            out += *run;
        }
        at = end + 1;
    }
    return out;
}
