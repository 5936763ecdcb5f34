/*
 * Compares, trims and escapes text byte by byte, without the C locale, so results do not depend on
 * the user's settings. Both case-blind comparisons fold each byte through ascii_lower, which
 * leaves bytes of UTF-8 sequences alone. Nothing here keeps state between calls.
 */
#include "utils/text.h"

#include <algorithm>
#include <cerrno>

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    // The sizes are compared first: this form of std::equal takes b's length on trust and would
    // read past a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool contains_ignoring_ascii_case(std::string_view text, std::string_view part)
{
    const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
    return it != text.end();
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // Still a view into the caller's bytes, valid only as long as they are; all-blank text gives
    // an empty one.
    return text;
}

std::string escape_controls(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative, count as below 0x20
        // and be escaped.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7f) {
            out += ch;
            continue;
        }
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\x";
            // High half first: ESC, 0x1b, takes kHex[1] and kHex[11], giving \x1b.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string errno_text(int error_number)
{
    switch (error_number) {
    case ENOSPC: return "磁盘空间不足";
#ifdef EDQUOT
    case EDQUOT: return "超出了磁盘配额";
#endif
    case EACCES:
    case EPERM: return "没有权限";
    case EROFS: return "磁盘是只读的";
    case ENOENT: return "文件或文件夹不存在";
    case ENOTDIR: return "路径中有一项不是文件夹";
    case EISDIR: return "这是一个文件夹";
    case EEXIST: return "文件已存在";
    case EIO: return "磁盘读写出错";
    case EMFILE:
    case ENFILE: return "打开的文件过多";
    case ENAMETOOLONG: return "文件名过长";
    case ELOOP: return "路径中的符号链接过多";
    case EFBIG: return "文件过大";
    case ENOMEM: return "内存不足";
    case EBUSY: return "文件正被占用";
    case EINTR: return "操作被中断";
    case EXDEV: return "不能跨磁盘移动文件";
    default: return "系统错误 " + std::to_string(error_number);
    }
}
