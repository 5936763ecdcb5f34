// The header of a mail, read from its raw bytes: the fields in order, each
// unfolded, looked up by name without regard to letter case.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct MailHeaderField {
    std::string name;
    std::string value;  // unfolded and trimmed, still encoded
};

class MailHeader {
public:
    // The fields of `raw` (CRLF or LF line ends) up to its first empty
    // line. A line that starts with a blank continues the field before it;
    // a line without a colon is no field and is skipped.
    static MailHeader parse(std::string_view raw);

    const std::vector<MailHeaderField>& fields() const { return fields_; }

    // The value of the first field named `name`, or nothing.
    std::optional<std::string> raw_value(std::string_view name) const;
    // The same, decoded to UTF-8 (encoded words, 8-bit text); empty when absent.
    std::string text(std::string_view name) const;

private:
    std::vector<MailHeaderField> fields_;
};

// Where the header of a whole message ends: the offset of its body, after
// the first empty line (the whole text when there is none).
size_t body_offset(std::string_view message);

// A Content-Type value: the media type in lower case and its parameters,
// named in lower case, their values unquoted.
struct MediaType {
    std::string type;  // "multipart/report"; "text/plain" when none was given
    std::map<std::string, std::string> parameters;

    std::string parameter(const std::string& name) const;
};

MediaType parse_media_type(std::string_view value);

// The addresses in an address header or a DSN address field: each
// "local@domain" token, without angle brackets, display names or comments.
std::vector<std::string> addresses_in(std::string_view value);

// The addresses of an address header (From, To, Cc): those of
// addresses_in once quoted display names and comments are taken out, so
// that `"zhang@example.com" <other@example.net>` gives only the address
// the mail really came from.
std::vector<std::string> header_addresses(std::string_view value);

// The first of header_addresses(value), or empty.
std::string first_address(std::string_view value);

// Message-IDs in a Message-ID, In-Reply-To or References value: the text
// between each pair of angle brackets (without them), or the whole trimmed
// value when it has none.
std::vector<std::string> message_ids_in(std::string_view value);
