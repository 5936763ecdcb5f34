/*
 * Ends the run on the first failed check and gives the targets their text helpers. is_utf8 decides
 * validity by decoding each sequence to its code point; utf8_only repairs text by asking it about
 * one short slice at a time, and shown works on single bytes without regard to encoding.
 */
#include "support/fuzz_check.h"

#include <cstdio>
#include <cstdlib>

#include "extension/logger.h"

void fuzz_fail(const char* file, int line, const std::string& what)
{
    std::fprintf(stderr, "\n==== property failed at %s:%d\n%s\n", file, line, what.c_str());
    std::fflush(stderr);
    std::abort();
}

void quiet_diagnostic_log()
{
    static const bool done = [] {
        logger.set_stderr_muted_for_tests(true);
        return true;
    }();
    (void)done;
}

bool is_utf8(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t n = 0;
        unsigned min = 0;
        unsigned code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // i + n is the index of the sequence's last byte, so a sequence ending exactly at the end
        // of the text passes.
        if (i + n >= bytes.size()) return false;  // the sequence runs past the end
        for (size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            code = (code << 6) | (cc & 0x3F);
        }
        // The smallest value for each length catches overlong forms: C0 80 decodes to 0, below
        // 0x80. Lead bytes F5 to F7 get this far and fail on the upper limit.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

std::string utf8_only(std::string_view bytes)
{
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        // The longest well-formed sequence starting here, if any.
        size_t taken = 0;
        // Lengths are tried from one up, so the first match is a single character. A truncated E2
        // 82 before "A" matches at no length and becomes two replacement characters, one per byte.
        for (size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n) {
            if (is_utf8(bytes.substr(i, n))) {
                taken = n;
                break;
            }
        }
        if (taken == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, taken));
            i += taken;
        }
    }
    return out;
}

std::string shown(std::string_view bytes)
{
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // The backslash is escaped too, as \x5C, so a literal \x41 in the input cannot be mistaken
        // for an escaped byte.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}
