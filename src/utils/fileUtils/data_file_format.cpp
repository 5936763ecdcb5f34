#include "utils/fileUtils/data_file_format.h"

#include <utility>

#include "utils/json_parse.h"
#include "utils/utf8.h"

namespace {

// Formatting line breaks are the only raw '\n' in a dump: inside texts they
// are escaped, so this never touches a value's own characters.
std::string with_platform_line_breaks(std::string text)
{
#ifdef _WIN32
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
#else
    return text;
#endif
}

// Reading in text mode turns the platform's line breaks back into '\n'.
std::string with_plain_line_breaks(std::string text)
{
#ifdef _WIN32
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
#else
    return text;
#endif
}

std::string not_utf8_message(std::size_t offset)
{
    return "文件内容不是有效的 UTF-8 文本（第 " + std::to_string(offset) + " 字节）";
}

}  // namespace

std::string json_file_bytes(const Json& value)
{
    if (value.is_null()) return "{}";
    return with_platform_line_breaks(value.dump(4, ' ', false, Json::error_handler_t::strict));
}

Result<Json> decode_json_file(const std::string& bytes)
{
    // The JSON reader would skip a byte-order mark; our files never carry one,
    // so a file that does was not written by us and is refused.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return fail("文件开头有多余的 UTF-8 字节顺序标记");
    if (const auto bad = first_invalid_utf8(bytes)) return fail(not_utf8_message(*bad));
    return parse_json(bytes);
}

std::string text_file_bytes(const std::string& text) { return with_platform_line_breaks(text); }

std::string text_file_bytes(std::string&& text) { return with_platform_line_breaks(std::move(text)); }

Result<Json> decode_text_file(const std::string& bytes)
{
    if (const auto bad = first_invalid_utf8(bytes)) return fail(not_utf8_message(*bad));
    return Json(with_plain_line_breaks(bytes));
}
