/*
 * Cuts raw header bytes into lines, joins folded lines into fields, and takes structured values
 * apart into media types, addresses and message IDs. MailHeader::parse builds the field list once;
 * raw_value and text only search it, and text adds the decoding. The value parsers know nothing of
 * MailHeader: they take a plain string view, such as one of what raw_value returned. Malformed
 * input gives fewer or empty results instead of an error.
 */
#include "utils/incomingMail/header_fields.h"

#include "utils/incomingMail/text_decoding.h"
#include "utils/text.h"

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The lines of `raw` without their CR LF or LF, up to the first empty one.
std::vector<std::string_view> header_lines(std::string_view raw)
{
    // The views point into the caller's bytes, so they may be used only while those bytes live.
    std::vector<std::string_view> lines;
    size_t at = 0;
    while (at < raw.size()) {
        size_t end = raw.find('\n', at);
        if (end == std::string_view::npos) end = raw.size();
        std::string_view line = raw.substr(at, end - at);
        // The CR has to go before the test for an empty line, or the "\r\n" that ends a CRLF
        // header would not stop the loop.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// A character that may stand in an address token: printable ASCII but the
// separators around addresses. The mails sent went to ASCII addresses only
// (a header cannot carry another), and text around an address in a notice
// is often Chinese without a blank before it.
bool address_char(char c)
{
    // Unsigned, so that every byte of a UTF-8 character is 0x80 or above and ends the token,
    // whether char is signed or not.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return false;
    static constexpr std::string_view kSeparators = "<>()[],;:\"'\\&";
    return kSeparators.find(c) == std::string_view::npos;
}

}  // namespace

MailHeader MailHeader::parse(std::string_view raw)
{
    MailHeader header;
    // Whether the last unfolded line gave a field. It keeps the continuation of a skipped line
    // from being added to the field before it, and back() from being called on an empty list.
    bool in_field = false;
    for (std::string_view line : header_lines(raw)) {
        // front() needs a character to read; header_lines never returns an empty line.
        if (is_blank(line.front())) {
            // Unfolding: the line break goes, the blank stays.
            if (in_field) {
                header.fields_.back().value += ' ';
                header.fields_.back().value += trimmed(line);
            }
            continue;
        }
        const size_t colon = line.find(':');
        // A line that starts with its colon would be a field without a name, so it is skipped too.
        in_field = colon != std::string_view::npos && colon > 0;
        if (!in_field) continue;
        header.fields_.push_back({std::string(trimmed(line.substr(0, colon))), std::string(line.substr(colon + 1))});
    }
    // Trimming waits until all continuations are joined: "Subject:" followed by " hello" has built
    // " hello" by now.
    for (MailHeaderField& field : header.fields_) field.value = std::string(trimmed(field.value));
    return header;
}

std::optional<std::string> MailHeader::raw_value(std::string_view name) const
{
    for (const MailHeaderField& field : fields_) {
        if (equal_ignoring_ascii_case(field.name, name)) return field.value;
    }
    return std::nullopt;
}

std::string MailHeader::text(std::string_view name) const
{
    const auto value = raw_value(name);
    return value ? decode_header_text(*value) : std::string();
}

// Stops at the same empty line as header_lines. In "A: b\r\n\r\nHi" the second line is a lone "\r"
// whose LF is at 7, so the result is 8, where "Hi" begins.
size_t body_offset(std::string_view message)
{
    size_t at = 0;
    while (at < message.size()) {
        size_t end = message.find('\n', at);
        if (end == std::string_view::npos) return message.size();
        const std::string_view line = message.substr(at, end - at);
        if (line.empty() || line == "\r") return end + 1;
        at = end + 1;
    }
    return message.size();
}

// The keys were stored in lower case and the lookup is exact, so `name` must be lower case. An
// absent parameter and an empty one look the same to the caller.
std::string MediaType::parameter(const std::string& name) const
{
    const auto it = parameters.find(name);
    return it == parameters.end() ? std::string() : it->second;
}

MediaType parse_media_type(std::string_view value)
{
    MediaType media;
    const size_t semicolon = value.find(';');
    // Without a semicolon the count is npos, and substr takes the whole value.
    media.type = lower(trimmed(value.substr(0, semicolon)));
    if (media.type.find('/') == std::string::npos) media.type = "text/plain";
    size_t at = semicolon == std::string_view::npos ? value.size() : semicolon + 1;
    while (at < value.size()) {
        while (at < value.size() && (is_blank(value[at]) || value[at] == ';')) ++at;
        const size_t equals = value.find('=', at);
        if (equals == std::string_view::npos) break;
        const std::string name = lower(trimmed(value.substr(at, equals - at)));
        at = equals + 1;
        while (at < value.size() && is_blank(value[at])) ++at;
        std::string parameter_value;
        if (at < value.size() && value[at] == '"') {
            ++at;
            while (at < value.size() && value[at] != '"') {
                // The character after a backslash is taken as it is, so an escaped quote does not
                // end the value.
                if (value[at] == '\\' && at + 1 < value.size()) ++at;
                parameter_value += value[at];
                ++at;
            }
            // If the value ended without a closing quote, this leaves `at` one past the size,
            // which the loop conditions allow for.
            ++at;  // the closing quote
        } else {
            const size_t end = value.find(';', at);
            parameter_value = std::string(trimmed(value.substr(at, end == std::string_view::npos ? end : end - at)));
            at = end == std::string_view::npos ? value.size() : end;
        }
        // The first of two parameters with the same name wins.
        if (!name.empty() && media.parameters.count(name) == 0) media.parameters[name] = parameter_value;
    }
    return media;
}

std::vector<std::string> addresses_in(std::string_view value)
{
    std::vector<std::string> found;
    size_t at = 0;
    while ((at = value.find('@', at)) != std::string_view::npos) {
        size_t start = at;
        while (start > 0 && address_char(value[start - 1])) --start;
        size_t end = at + 1;
        while (end < value.size() && address_char(value[end])) ++end;
        std::string_view token = value.substr(start, end - start);
        while (!token.empty() && token.back() == '.') token.remove_suffix(1);
        const size_t local = at - start;
        // Both sides of the @ need at least one character, and a second @ spoils the token:
        // "a@b@c" is dropped whole.
        if (local > 0 && token.size() > local + 1 && token.find('@', local + 1) == std::string_view::npos) {
            found.emplace_back(token);
        }
        // Going on after the token, not after the @, keeps a second @ in it from being tried on
        // its own.
        at = end;
    }
    return found;
}

// Copies the value with quoted strings and comments blanked out, then hands the copy to
// addresses_in. A quote or comment that is not closed hides everything after it.
std::vector<std::string> header_addresses(std::string_view value)
{
    // Quoted strings and comments become blanks; a comment may hold another.
    std::string bare;
    bare.reserve(value.size());
    bool quoted = false;
    int comment_depth = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if ((quoted || comment_depth > 0) && c == '\\') {
            ++i;  // the escaped character goes with its backslash
            continue;
        }
        if (quoted) {
            quoted = c != '"';
        } else if (comment_depth > 0) {
            // The depth of "(a (b) c)" goes 1, 2, 1, 0, so the inner bracket does not end the
            // comment.
            comment_depth += c == '(' ? 1 : (c == ')' ? -1 : 0);
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            comment_depth = 1;
        } else {
            bare += c;
            continue;
        }
        // A blank stands for what was removed, so that the text on either side does not fuse into
        // one address.
        bare += ' ';
    }
    return addresses_in(bare);
}

std::string first_address(std::string_view value)
{
    auto found = header_addresses(value);
    return found.empty() ? std::string() : found.front();
}

// IDs come back in the order they are written, which referenced_ids relies on to put the newest
// first.
std::vector<std::string> message_ids_in(std::string_view value)
{
    std::vector<std::string> ids;
    size_t at = 0;
    while ((at = value.find('<', at)) != std::string_view::npos) {
        const size_t end = value.find('>', at + 1);
        // An unclosed bracket ends the search; the IDs found before it are kept.
        if (end == std::string_view::npos) break;
        const std::string_view id = trimmed(value.substr(at + 1, end - at - 1));
        if (!id.empty()) ids.emplace_back(id);
        at = end + 1;
    }
    // A bare ID without its angle brackets, as some servers write it; a value
    // with brackets that hold no ID is no ID at all.
    if (ids.empty() && !trimmed(value).empty() && trimmed(value).find_first_of(" \t<>") == std::string_view::npos) {
        ids.emplace_back(trimmed(value));
    }
    return ids;
}
