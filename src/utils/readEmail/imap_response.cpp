/*
 * Cuts a stream of IMAP bytes into whole responses, then turns a response into values or a status
 * line. The reader gathers bytes across calls and stores each response as text lines with the
 * literals that stood between them, so line i is followed by literal i and a complete response has
 * one line more than literals. The value parser walks that layout with a cursor, descending into
 * lists by recursion. Size bounds apply while bytes are being gathered, the nesting bound while
 * values are parsed.
 */
#include "utils/readEmail/imap_response.h"

#include <algorithm>
#include <charconv>

#include "utils/sendEmail/smtp_protocol.h"

namespace {

// The size a line announces with a final "{n}" or "{n+}", or nothing.
std::optional<std::string_view> literal_announcement(std::string_view line)
{
    if (line.empty() || line.back() != '}') return std::nullopt;
    const size_t open = line.rfind('{');
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view digits = line.substr(open + 1, line.size() - open - 2);
    if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
    // "BODY[] {12+}" yields "12". Eleven digits or more are no announcement at all, so such a line
    // ends like any other text.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return digits;
}

// ASCII only and independent of the locale: bytes of UTF-8 text pass through unchanged.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Walks the lines of a response and the literals between them.
class Cursor {
public:
    Cursor(const ImapResponse& response, size_t line, size_t pos) : r_(response), line_(line), pos_(pos) {}

    bool at_line_end() const { return pos_ >= r_.lines[line_].size(); }
    bool at_end() const { return line_ + 1 >= r_.lines.size() && at_line_end(); }
    char peek() const { return r_.lines[line_][pos_]; }
    void advance() { ++pos_; }
    void skip_spaces()
    {
        while (!at_line_end() && peek() == ' ') ++pos_;
    }
    // At the "{n}" that ends a line followed by a literal.
    bool at_literal() const
    {
        // A "{" counts only if a further line exists and this brace is the one that closes the
        // line. In "{a {3}" the cursor at the first brace sees a second one and answers false, so
        // "{a" is read as an atom.
        if (line_ + 1 >= r_.lines.size() || at_line_end() || peek() != '{') return false;
        const std::string_view rest = std::string_view(r_.lines[line_]).substr(pos_);
        return literal_announcement(rest).has_value() && rest.find('{', 1) == std::string_view::npos;
    }
    std::string take_literal()
    {
        // Taking the literal also moves to the start of the line after it, which is how a list can
        // go on across several lines.
        std::string bytes = r_.literals[line_];
        ++line_;
        pos_ = 0;
        return bytes;
    }

private:
    // Held by reference: the response must outlive the cursor.
    const ImapResponse& r_;
    size_t line_;
    size_t pos_;
};

bool is_atom_end(char c) { return c == ' ' || c == '(' || c == ')'; }

Status parse_value(Cursor& in, ImapValue& out, int depth);

Status parse_list(Cursor& in, ImapValue& out, int depth)
{
    // Bounds the recursion, since the server decides how deep the lists go. The outermost list has
    // depth 0, so with a limit of 3 three nested lists pass and a fourth fails.
    if (depth >= kMaxImapListDepth)
        return fail("lists nested more than " + std::to_string(kMaxImapListDepth) + " deep");
    out.kind = ImapValue::Kind::List;
    in.advance();  // "("
    for (;;) {
        in.skip_spaces();
        if (in.at_line_end() && !in.at_literal()) return fail("a list without its \")\"");
        if (in.peek() == ')') {
            in.advance();
            return {};
        }
        ImapValue item;
        if (Status parsed = parse_value(in, item, depth + 1); !parsed) return parsed;
        out.items.push_back(std::move(item));
    }
}

Status parse_quoted(Cursor& in, ImapValue& out)
{
    out.kind = ImapValue::Kind::String;
    in.advance();  // opening quote
    while (!in.at_line_end()) {
        char c = in.peek();
        in.advance();
        if (c == '"') return {};
        if (c == '\\') {
            if (in.at_line_end()) break;
            c = in.peek();
            in.advance();
        }
        out.text += c;
    }
    return fail("a quoted string without its closing quote");
}

Status parse_atom(Cursor& in, ImapValue& out)
{
    out.kind = ImapValue::Kind::Atom;
    // Inside brackets, spaces and parentheses belong to the atom: "BODY[HEADER.FIELDS (FROM)]"
    // stays one name instead of breaking at the space.
    int brackets = 0;
    while (!in.at_line_end()) {
        const char c = in.peek();
        if (brackets == 0 && is_atom_end(c)) break;
        if (c == '[') ++brackets;
        if (c == ']' && brackets > 0) --brackets;
        out.text += c;
        in.advance();
    }
    if (brackets > 0) return fail("a section without its \"]\"");
    if (out.text.empty()) return fail("an empty value");
    return {};
}

Status parse_value(Cursor& in, ImapValue& out, int depth)
{
    // Tested first, because parse_atom would otherwise take "{12}" as ordinary text. Callers skip
    // spaces and rule out the line's end before coming here, so peek() has a character to read.
    if (in.at_literal()) {
        out.kind = ImapValue::Kind::String;
        out.text = in.take_literal();
        return {};
    }
    const char c = in.peek();
    if (c == '(') return parse_list(in, out, depth);
    if (c == '"') return parse_quoted(in, out);
    if (c == ')') return fail("a \")\" without its \"(\"");
    return parse_atom(in, out);
}

}  // namespace

std::string ImapResponse::tag() const
{
    const std::string& line = lines.front();
    return line.substr(0, line.find(' '));
}

// A literal counts in full once announced: after the 23 bytes of "* 1 FETCH (BODY[] {100}" this
// gives 123, though none of the 100 has arrived.
size_t ImapResponseReader::held_bytes() const { return pending_.size() + response_bytes_; }

// Hands out at most one response per call. Bytes behind it stay in pending_, so a caller drains
// them by calling again, with empty input if need be, until nothing comes back. Once error_ is
// set, input is ignored.
std::optional<ImapResponse> ImapResponseReader::feed(std::string_view bytes)
{
    if (!error_.empty()) return std::nullopt;
    pending_.append(bytes);
    size_t at = 0;
    std::optional<ImapResponse> done;
    while (!done && error_.empty() && at < pending_.size()) {
        // Literal bytes are taken by count, before any search for a line break, because they may
        // contain line breaks themselves. The response goes on with a new line after the last
        // byte.
        if (literal_left_) {
            const size_t n = std::min(*literal_left_, pending_.size() - at);
            response_.literals.back().append(pending_, at, n);
            at += n;
            *literal_left_ -= n;
            if (*literal_left_ == 0) {
                literal_left_.reset();
                response_.lines.emplace_back();
            }
            continue;
        }
        const size_t end = pending_.find('\n', at);
        if (end == std::string::npos) {
            const size_t started = response_.lines.empty() ? 0 : response_.lines.back().size();
            // An unfinished line is measured too; otherwise a server that never sends a line break
            // could make pending_ grow without end.
            if (pending_.size() - at + started > kMaxLineBytes) {
                error_ = "a line of more than " + std::to_string(kMaxLineBytes) + " bytes";
            }
            break;
        }
        std::string line = pending_.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (finish_line(line)) done = take_complete();
    }
    pending_.erase(0, at);
    if (!error_.empty()) {
        pending_.clear();
        response_ = {};
        response_bytes_ = 0;
        return std::nullopt;
    }
    return done;
}

// True when the line completes the response, false when a literal follows, the line was blank or
// error_ was set.
bool ImapResponseReader::finish_line(const std::string& line)
{
    if (response_.lines.empty()) response_.lines.emplace_back();
    std::string& current = response_.lines.back();
    current += line;
    if (current.size() > kMaxLineBytes) {
        error_ = "a line of more than " + std::to_string(kMaxLineBytes) + " bytes";
        return false;
    }
    response_bytes_ += line.size();
    const auto announced = literal_announcement(current);
    // An empty line before a response is skipped, and the next line fills the same slot. An empty
    // line after a literal is a real end.
    if (!announced) return !(response_.lines.size() == 1 && current.empty());
    size_t size = 0;
    const auto parsed = std::from_chars(announced->data(), announced->data() + announced->size(), size);
    // The literal's own bound comes first, which keeps the sum below from overflowing.
    if (parsed.ec != std::errc() || size > kMaxLiteralBytes) {
        error_ = "a literal of " + std::string(*announced) + " bytes, more than " + std::to_string(kMaxLiteralBytes);
        return false;
    }
    if (response_bytes_ + size > kMaxResponseBytes) {
        error_ = "a response of more than " + std::to_string(kMaxResponseBytes) + " bytes";
        return false;
    }
    response_bytes_ += size;
    response_.literals.emplace_back();
    // No bytes will arrive to trigger the switch in feed(), so the next line is opened here.
    if (size == 0) {
        response_.lines.emplace_back();
    } else {
        literal_left_ = size;
    }
    return false;
}

std::optional<ImapResponse> ImapResponseReader::take_complete()
{
    ImapResponse done = std::move(response_);
    response_ = {};
    response_bytes_ = 0;
    return done;
}

bool ImapValue::is_atom(std::string_view name) const
{
    return kind == Kind::Atom && imap_upper(text) == imap_upper(name);
}

std::string ImapValue::string_or_empty() const
{
    if (kind == Kind::List || is_nil()) return {};
    return text;
}

Result<std::vector<ImapValue>> parse_imap_values(const ImapResponse& response, size_t skip)
{
    const std::string& first = response.lines.front();
    size_t pos = 0;
    // Skips words by single spaces: with skip 2, "* LIST (\Sent)" starts at the parenthesis. Too
    // few words leave nothing to parse on that line.
    for (size_t i = 0; i < skip; ++i) {
        const size_t space = first.find(' ', pos);
        if (space == std::string::npos) {
            pos = first.size();
            break;
        }
        pos = space + 1;
    }
    Cursor in(response, 0, pos);
    std::vector<ImapValue> values;
    for (;;) {
        in.skip_spaces();
        if (in.at_end()) return values;
        // Reached when an atom such as "X{3}" has swallowed the announcement, leaving the cursor
        // at a line's end with more lines to come.
        if (in.at_line_end() && !in.at_literal()) return fail("a literal where none was announced");
        ImapValue value;
        if (Status parsed = parse_value(in, value, 0); !parsed) return fail(parsed.error());
        values.push_back(std::move(value));
    }
}

std::optional<ImapStatusLine> parse_status_line(const ImapResponse& response)
{
    const std::string& line = response.first_line();
    const size_t first_space = line.find(' ');
    if (first_space == std::string::npos) return std::nullopt;
    size_t status_end = line.find(' ', first_space + 1);
    if (status_end == std::string::npos) status_end = line.size();
    ImapStatusLine status;
    status.tag = line.substr(0, first_space);
    status.status = imap_upper(std::string_view(line).substr(first_space + 1, status_end - first_space - 1));
    // Data such as "* 3 EXISTS" has "3" in this place and so is no status line.
    if (status.status != "OK" && status.status != "NO" && status.status != "BAD" && status.status != "BYE" &&
        status.status != "PREAUTH") {
        return std::nullopt;
    }
    // "A1 OK" has no text; without the clamp the position would lie one past the line's end.
    size_t text_at = std::min(status_end + 1, line.size());
    // "A1 NO [ALERT] Try later" gives code "ALERT" and text "Try later". Without a closing
    // bracket, everything stays in the text.
    if (text_at < line.size() && line[text_at] == '[') {
        const size_t close = line.find(']', text_at);
        if (close != std::string::npos) {
            status.code = line.substr(text_at + 1, close - text_at - 1);
            text_at = close + 1;
            if (text_at < line.size() && line[text_at] == ' ') ++text_at;
        }
    }
    status.text = decode_reply_text(std::string_view(line).substr(std::min(text_at, line.size())));
    return status;
}

// Only the name is put in upper case: "uidnext 12" gives "UIDNEXT" and "12". Arguments keep their
// case and inner spaces.
std::pair<std::string, std::string> split_code(std::string_view code)
{
    const size_t space = code.find(' ');
    if (space == std::string_view::npos) return {imap_upper(code), {}};
    return {imap_upper(code.substr(0, space)), std::string(code.substr(space + 1))};
}

std::string imap_upper(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), ascii_upper);
    return upper;
}
