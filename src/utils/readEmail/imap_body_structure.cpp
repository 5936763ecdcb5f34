#include "utils/readEmail/imap_body_structure.h"

#include <charconv>

#include "utils/text.h"

namespace {

std::string lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string child_section(const std::string& parent, size_t index)
{
    const std::string number = std::to_string(index + 1);
    return parent.empty() ? number : parent + "." + number;
}

std::string parameter(const ImapValue& params, const std::string& name)
{
    if (params.kind != ImapValue::Kind::List) return {};
    for (size_t i = 0; i + 1 < params.items.size(); i += 2) {
        if (equal_ignoring_ascii_case(params.items[i].string_or_empty(), name)) {
            return params.items[i + 1].string_or_empty();
        }
    }
    return {};
}

bool add_part(const ImapValue& value, const std::string& section, bool top, std::vector<MailPartInfo>& parts, int depth)
{
    if (value.kind != ImapValue::Kind::List || value.items.empty() || depth > kMaxImapListDepth) return false;
    if (value.items.front().kind == ImapValue::Kind::List) {
        // A multipart: its children, then the subtype.
        size_t children = 0;
        while (children < value.items.size() && value.items[children].kind == ImapValue::Kind::List) ++children;
        if (children == value.items.size()) return false;
        MailPartInfo multipart;
        multipart.section = section;
        multipart.media_type = "multipart/" + lower(value.items[children].string_or_empty());
        parts.push_back(multipart);
        for (size_t i = 0; i < children; ++i) {
            if (!add_part(value.items[i], child_section(section, i), false, parts, depth + 1)) return false;
        }
        return true;
    }
    if (value.items.size() < 7) return false;
    MailPartInfo part;
    part.section = top ? "1" : section;
    part.media_type = lower(value.items[0].string_or_empty()) + "/" + lower(value.items[1].string_or_empty());
    part.charset = lower(parameter(value.items[2], "charset"));
    part.encoding = lower(value.items[5].string_or_empty());
    const std::string size = value.items[6].string_or_empty();
    uint64_t bytes = 0;
    if (std::from_chars(size.data(), size.data() + size.size(), bytes).ec == std::errc()) part.size = bytes;
    parts.push_back(part);
    return true;
}

}  // namespace

std::optional<std::vector<MailPartInfo>> parse_body_structure(const ImapValue& value)
{
    std::vector<MailPartInfo> parts;
    if (!add_part(value, "", true, parts, 0)) return std::nullopt;
    return parts;
}
