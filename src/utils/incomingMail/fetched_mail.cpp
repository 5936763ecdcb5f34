#include "utils/incomingMail/fetched_mail.h"

#include "utils/incomingMail/header_fields.h"

namespace {

// The body parts between the delimiters of `boundary` in `body`: what lies
// after each "--boundary" line up to the next delimiter line or the close
// delimiter. A body without its close delimiter ends at its last byte.
std::vector<std::string_view> multipart_bodies(std::string_view body, const std::string& boundary)
{
    std::vector<std::string_view> parts;
    const std::string delimiter = "--" + boundary;
    size_t part_start = std::string_view::npos;
    size_t at = 0;
    while (at <= body.size()) {
        size_t end = body.find('\n', at);
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, delimiter.size()) == delimiter) {
            const std::string_view rest = line.substr(delimiter.size());
            const bool close = rest.substr(0, 2) == "--";
            if (close || rest.find_first_not_of(" \t") == std::string_view::npos) {
                if (part_start != std::string_view::npos) {
                    // The line break before a delimiter belongs to the delimiter.
                    size_t part_end = at;
                    if (part_end > part_start && body[part_end - 1] == '\n') --part_end;
                    if (part_end > part_start && body[part_end - 1] == '\r') --part_end;
                    parts.push_back(body.substr(part_start, part_end - part_start));
                }
                if (close) return parts;
                part_start = end + 1 <= body.size() ? end + 1 : body.size();
            }
        }
        if (end == body.size()) break;
        at = end + 1;
    }
    if (part_start != std::string_view::npos && part_start < body.size()) parts.push_back(body.substr(part_start));
    return parts;
}

void collect_parts(std::string_view entity, int depth, std::vector<MailBodyPart>& out)
{
    if (out.size() >= kMaxMailParts) return;
    const size_t body_at = body_offset(entity);
    const MailHeader header = MailHeader::parse(entity.substr(0, body_at));
    const std::string type_value = header.raw_value("Content-Type").value_or("text/plain");
    const MediaType media = parse_media_type(type_value);
    const std::string_view body = entity.substr(body_at);
    const std::string boundary = media.parameter("boundary");
    if (media.type.rfind("multipart/", 0) == 0 && !boundary.empty() && depth < kMaxPartDepth) {
        for (std::string_view part : multipart_bodies(body, boundary)) {
            collect_parts(part, depth + 1, out);
            if (out.size() >= kMaxMailParts) return;
        }
        return;
    }
    out.push_back({type_value.substr(0, type_value.find(';')), media.parameter("charset"),
                   header.raw_value("Content-Transfer-Encoding").value_or(""), std::string(body)});
}

}  // namespace

FetchedMail read_whole_message(std::string_view message, std::uint32_t uid, WallTime internal_date)
{
    FetchedMail mail;
    mail.uid = uid;
    mail.internal_date = internal_date;
    mail.header = std::string(message.substr(0, body_offset(message)));
    collect_parts(message, 0, mail.parts);
    return mail;
}
