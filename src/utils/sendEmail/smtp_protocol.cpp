/*
 * Turns received bytes into SMTP replies and a message into its DATA payload. Incoming bytes go
 * through feed(), which cuts them into lines; take_line() parses and decodes each one and hands
 * back a reply once its last line is in. The assembler and the payload both carry state between
 * calls, so a reply line or a CRLF may be split at any byte. A payload needs its pieces in order,
 * then one finish().
 */
#include "utils/sendEmail/smtp_protocol.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <cstring>

#include "utils/text.h"

// "250-SIZE 100" gives code 250, more set and text "SIZE 100"; a bare "250" gives empty text and
// ends the reply. The fourth character is dropped whatever it is.
ReplyLine parse_reply_line(std::string_view line)
{
    const auto digit = [&](size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
    if (!(digit(0) && digit(1) && digit(2))) {
        return {-1, false, std::string(line)};
    }
    ReplyLine parsed;
    parsed.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    parsed.more = line.size() > 3 && line[3] == '-';
    if (line.size() > 4) parsed.text = std::string(line.substr(4));
    return parsed;
}

std::string decode_reply_text(std::string_view bytes)
{
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // later call. Decoding runs when the result becomes a QString, so hasError() has to be asked
    // after that.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString as_utf8 = utf8.decode(view);
    if (!utf8.hasError()) return std::string(bytes);
    QStringDecoder gb18030("GB18030", QStringConverter::Flag::Stateless);
    if (gb18030.isValid()) {
        const QString as_gb = gb18030.decode(view);
        if (!gb18030.hasError()) return as_gb.toStdString();
    }
    // The UTF-8 decoder has already put U+FFFD in place of each bad sequence.
    return as_utf8.toStdString();
}

std::string SmtpReply::text() const
{
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

std::string SmtpReply::describe() const { return std::to_string(code) + " " + text(); }

size_t ReplyAssembler::held_bytes() const { return line_.size() + held_text_ + rest_.size(); }

std::optional<SmtpReply> ReplyAssembler::feed(std::string_view bytes)
{
    // Bytes left over from the previous reply come first. They were at most
    // one read's worth, so this does not grow without bound.
    std::string pending;
    if (!rest_.empty()) {
        pending = std::move(rest_);
        rest_.clear();
        pending.append(bytes);
        // The view now points into pending, which therefore has to outlive the loop. feed({})
        // comes this way too and returns a reply that already lies whole in rest_.
        bytes = pending;
    }
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t end = bytes.find('\n', at);
        const size_t stop = end == std::string_view::npos ? bytes.size() : end;
        // line_ never exceeds kMaxLineBytes, so this cannot wrap. With 4090 bytes held and 10 more
        // before the line end, 6 are kept and 4 dropped, yet `at` still moves past the whole line.
        const size_t room = kMaxLineBytes - line_.size();
        const size_t take = std::min(room, stop - at);
        line_.append(bytes.substr(at, take));
        if (take < stop - at) line_truncated_ = true;
        if (end == std::string_view::npos) return std::nullopt;
        at = end + 1;
        std::string_view line = line_;
        // A truncated line has lost its real end, so a '\r' at its tail would be content.
        if (!line_truncated_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto reply = take_line(line);
        line_.clear();
        line_truncated_ = false;
        if (reply) {
            rest_ = std::string(bytes.substr(at));
            return reply;
        }
    }
    return std::nullopt;
}

std::optional<SmtpReply> ReplyAssembler::take_line(std::string_view line)
{
    ReplyLine parsed = parse_reply_line(line);
    reply_.code = parsed.code;
    // Lines beyond the limit are still parsed for their code, so the reply ends at its real last
    // line.
    if (reply_.lines.size() < kMaxLines) {
        reply_.lines.push_back(decode_reply_text(parsed.text));
        held_text_ += reply_.lines.back().size();
    }
    if (parsed.more && parsed.code != -1) return std::nullopt;
    SmtpReply done = std::move(reply_);
    reply_ = SmtpReply{};
    held_text_ = 0;
    return done;
}

// For ".a\n.b" at the start of a message the result is "..a\n..b": each run is copied up to an
// opening dot, one dot is added, and the next run starts at the dot itself. The returned view
// points into `piece` or `scratch`, so both must stay unchanged until it is used.
std::string_view DataPayload::stuff(std::string_view piece, std::string& scratch)
{
    if (piece.empty()) return piece;
    // Only a dot can need stuffing: looking for dots, rather than walking
    // line by line, passes over nearly all of a mail in a few memchr calls.
    const char* data = piece.data();
    bool copied = false;
    size_t run_start = 0;
    size_t search = 0;
    while (search < piece.size()) {
        const void* hit = std::memchr(data + search, '.', piece.size() - search);
        if (hit == nullptr) break;
        const auto dot = static_cast<size_t>(static_cast<const char*>(hit) - data);
        const bool opens_line = dot == 0 ? line_start_ : data[dot - 1] == '\n';
        if (opens_line) {
            if (!copied) scratch.clear();
            copied = true;
            scratch.append(data + run_start, dot - run_start);
            scratch += '.';
            run_start = dot;  // the dot itself goes with the next run
        }
        search = dot + 1;
    }
    const char last = piece.back();
    // For a one-byte piece the byte before comes from the previous call, so "\r" followed by "\n"
    // still counts as CRLF.
    const char before_last = piece.size() >= 2 ? piece[piece.size() - 2] : last_;
    line_start_ = last == '\n';
    ends_with_crlf_ = before_last == '\r' && last == '\n';
    last_ = last;
    if (!copied) return piece;
    scratch.append(data + run_start, piece.size() - run_start);
    return scratch;
}

void DataPayload::append(std::string& out, std::string_view piece)
{
    std::string scratch;
    out.append(stuff(piece, scratch));
}

void DataPayload::finish(std::string& out)
{
    // last_ is still '\0' when the message was empty; then the closing dot line goes out alone.
    if (last_ != '\0' && !ends_with_crlf_) out += "\r\n";
    out += ".\r\n";
}

bool ehlo_announces(const std::vector<std::string>& ehlo_lines, std::string_view keyword)
{
    for (size_t i = 1; i < ehlo_lines.size(); ++i) {
        const std::string_view line = ehlo_lines[i];
        if (line.size() < keyword.size() || !equal_ignoring_ascii_case(line.substr(0, keyword.size()), keyword)) {
            continue;
        }
        // The keyword must end here: "SIZE" matches "SIZE 100" but not "SIZEX".
        if (line.size() == keyword.size() || line[keyword.size()] == ' ') return true;
    }
    return false;
}

namespace {

// `label` counts characters since the last dot, so "a..b", ".a" and "a." all fail on an empty
// label.
bool valid_domain(std::string_view name)
{
    if (name.empty() || name.size() > 253) return false;
    size_t label = 0;
    for (const char c : name) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok || ++label > 63) return false;
    }
    return label > 0;
}

}  // namespace

// "vm" with local domain "lan" gives "vm.lan"; with an empty local domain it gives the address
// literal.
std::string ehlo_domain(std::string_view host_name, std::string_view local_domain, std::string_view address_literal)
{
    if (!valid_domain(host_name)) return std::string(address_literal);
    if (host_name.find('.') != std::string_view::npos) return std::string(host_name);
    if (valid_domain(local_domain)) return std::string(host_name) + "." + std::string(local_domain);
    // A bare host name ("vm", "DESKTOP-4F2K") is no domain a server can check:
    // Postfix refuses it (and says so only at RCPT TO). RFC 5321 4.1.4 gives
    // the address literal for a client without a meaningful name.
    return std::string(address_literal);
}
