// The byte-level rules of an IMAP4rev1 exchange (RFC 3501), kept apart from
// the socket: server responses cut from the byte stream, literals included,
// and the values inside them.
//
// A response is one line, or a line ending in a literal's announcement
// "{n}" followed by n bytes and the rest of the response, as often as the
// server likes. Everything the reader holds is bounded: a line keeps at most
// kMaxLineBytes, a literal may announce at most kMaxLiteralBytes, a whole
// response at most kMaxResponseBytes. A server that goes past a bound has
// broken the exchange: the reader fails and stays failed, since the rest of
// the stream can no longer be cut into responses with any confidence.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"

// One response as received: its lines without their line ends, and after
// each line but the last the literal that line announced.
struct ImapResponse {
    std::vector<std::string> lines;
    std::vector<std::string> literals;  // literals[i] follows lines[i]

    // "*" for untagged data, "+" for a continuation request, else the tag.
    std::string tag() const;
    // The first line, for messages. Never holds a literal's bytes.
    const std::string& first_line() const { return lines.front(); }
};

class ImapResponseReader {
public:
    static constexpr size_t kMaxLineBytes = size_t{64} * 1024;
    static constexpr size_t kMaxLiteralBytes = size_t{1024} * 1024;
    static constexpr size_t kMaxResponseBytes = size_t{2} * 1024 * 1024;

    // Takes bytes in; returns a response once it is complete. Bytes after
    // its end are kept for the next one: feed({}) returns it when it is
    // already complete.
    std::optional<ImapResponse> feed(std::string_view bytes);

    // Why the stream broke; empty while it is whole. Once set, feed()
    // returns nothing more.
    const std::string& error() const { return error_; }
    // Bytes held for a response not yet complete, or not yet asked for.
    size_t held_bytes() const;

private:
    std::optional<ImapResponse> take_complete();
    bool finish_line(const std::string& line);

    std::string pending_;  // bytes received and not yet taken apart
    ImapResponse response_;
    size_t response_bytes_ = 0;
    std::optional<size_t> literal_left_;  // reading a literal of this many more bytes
    std::string error_;
};

// A value inside a response: an atom (NIL included, as the atom "NIL"), a
// string (quoted or literal, its bytes as they are), or a parenthesised list.
struct ImapValue {
    enum class Kind { Atom, String, List };
    Kind kind = Kind::Atom;
    std::string text;
    std::vector<ImapValue> items;

    bool is_nil() const { return kind == Kind::Atom && text == "NIL"; }
    bool is_atom(std::string_view name) const;  // compared without ASCII case
    // A string's bytes, an atom's text; empty for NIL and lists.
    std::string string_or_empty() const;
};

// The values of a response after the first `skip` words of its first line
// (e.g. 2 for "* 12 FETCH ..."), or why they do not parse. Atoms may hold a
// bracketed section with spaces: "BODY[HEADER.FIELDS (FROM TO)]<0>" is one.
// Lists nest at most kMaxDepth deep.
inline constexpr int kMaxImapListDepth = 32;
Result<std::vector<ImapValue>> parse_imap_values(const ImapResponse& response, size_t skip);

// A status response: "tag OK|NO|BAD|BYE|PREAUTH [code] text".
struct ImapStatusLine {
    std::string tag;
    std::string status;  // upper-case
    std::string code;    // the bracketed code without brackets, as sent
    std::string text;    // the human-readable text after it, decoded to UTF-8
};
// The response read as a status response; nothing when it is not one.
std::optional<ImapStatusLine> parse_status_line(const ImapResponse& response);

// The first word of `text` upper-cased and the rest, e.g. "UIDVALIDITY 7".
std::pair<std::string, std::string> split_code(std::string_view code);

// ASCII upper case.
std::string imap_upper(std::string_view text);
