// The byte-level rules of an SMTP exchange (RFC 5321), kept apart from the
// socket: reply lines and multi-line replies, the text of replies, the DATA
// payload and the name the client greets with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One reply line without its line end. A line that does not begin with three
// digits has code -1 and ends the reply; its text is then the whole line.
struct ReplyLine {
    int code = -1;
    bool more = false;  // "250-..." announces another line
    std::string text;   // after "250 " or "250-", as received
};
ReplyLine parse_reply_line(std::string_view line);

// Reply text as UTF-8: taken as it is when it is valid UTF-8, else decoded
// from GB18030 (QQ Mail answers a failed login in GBK), else with U+FFFD for
// every bad byte. No invalid UTF-8 leaves this function.
std::string decode_reply_text(std::string_view bytes);

struct SmtpReply {
    int code = -1;                   // the code of the last line
    std::vector<std::string> lines;  // decoded text of each line

    std::string text() const;      // the lines joined by "\n"
    std::string describe() const;  // "{code} {text}", e.g. "535 Error: authentication failed"
};

// Collects received bytes into replies. Memory stays bounded whatever the
// server sends: a line keeps its first kMaxLineBytes bytes and a reply its
// first kMaxLines lines; the rest is read and dropped.
class ReplyAssembler {
public:
    static constexpr size_t kMaxLineBytes = 4096;  // RFC 5321 allows 512
    static constexpr size_t kMaxLines = 200;

    // Takes bytes in; returns the reply once its last line is complete.
    // Bytes after the end of a reply are kept for the next one.
    std::optional<SmtpReply> feed(std::string_view bytes);

    // Bytes held for a reply not yet complete.
    size_t held_bytes() const;

private:
    std::optional<SmtpReply> take_line(std::string_view line);

    std::string line_;
    bool line_truncated_ = false;
    SmtpReply reply_;
    size_t held_text_ = 0;
    std::string rest_;  // bytes that arrived after a complete reply
};

// The DATA payload, made piece by piece so that a large message is never
// copied whole: every line that begins with "." gets one more "." (RFC 5321
// 4.5.2); finish() adds a CRLF when the message did not end with one, and the
// closing ".\r\n".
class DataPayload {
public:
    // The bytes to send for the next `piece` of the message: `piece` itself
    // when no dot in it opens a line (base64 bodies never hold a dot), else a
    // copy made in `scratch` with those dots doubled.
    std::string_view stuff(std::string_view piece, std::string& scratch);
    // The same bytes, appended to `out`.
    void append(std::string& out, std::string_view piece);
    void finish(std::string& out);

private:
    bool line_start_ = true;
    bool ends_with_crlf_ = false;
    char last_ = '\0';
};

// The name for EHLO/HELO: the host's fully qualified name, that is the host
// name when it is already a dotted domain, else the host name with the local
// domain appended when there is one. A host without such a name (a bare name,
// or one that is not a valid domain name: empty, non-ASCII, underscores...)
// gives `address_literal`, e.g. "[192.0.2.1]", never a bare host name.
// Whether the lines of an EHLO reply (the first is the greeting, skipped)
// announce the extension `keyword` (e.g. "SIZE" or "SIZE 35882577"), in any
// letter case.
bool ehlo_announces(const std::vector<std::string>& ehlo_lines, std::string_view keyword);

std::string ehlo_domain(std::string_view host_name, std::string_view local_domain, std::string_view address_literal);
