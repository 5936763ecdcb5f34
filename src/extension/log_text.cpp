/*
 * Copies text byte by byte, replacing control bytes with visible escapes.
 */
#include "extension/log_text.h"

std::string log_text(std::string_view outside)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(outside.size());
    for (const char ch : outside) {
        // Unsigned, since UTF-8 bytes would be negative where char is signed and so get escaped.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7f) {
            text += ch;
            continue;
        }
        switch (c) {
        case '\r': text += "\\r"; break;
        case '\n': text += "\\n"; break;
        case '\t': text += "\\t"; break;
        default:
            text += "\\x";
            // High digit first: 0x1b gives 1, then b.
            text += kHex[c >> 4];
            text += kHex[c & 15];
        }
    }
    return text;
}
