// The MIME structure of a mail as FETCH BODYSTRUCTURE gives it (RFC 3501
// 7.4.2), flattened into its parts with their section numbers, so that a
// part can be fetched alone with BODY.PEEK[section].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/readEmail/imap_response.h"

struct MailPartInfo {
    // "1", "2.1"…; "" for the top of a multipart mail. A mail of one part has
    // the part "1" (its body).
    std::string section;
    std::string media_type;  // lower case, e.g. "message/delivery-status", "multipart/report"
    std::string charset;     // lower case; empty when not given
    std::string encoding;    // lower case, e.g. "base64"; empty for a multipart
    uint64_t size = 0;       // the encoded body's bytes, as the server counts them
};

// The parts in order, each multipart before its children; a message/rfc822
// part is one part (its own parts are not listed). Nothing when `value` is
// not a body structure.
std::optional<std::vector<MailPartInfo>> parse_body_structure(const ImapValue& value);
