// A mail as the mailbox reader fetched it, before anything is made of it:
// its UID, the server's arrival time, the raw header and the body parts
// that were fetched (a bounce's notice, report and returned original).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/local_time.h"

struct MailBodyPart {
    std::string content_type;       // the media type as the server gave it, any case: "Message/delivery-status"
    std::string charset;            // its charset parameter; may be empty
    std::string transfer_encoding;  // "base64", "quoted-printable", "7bit"...; may be empty
    std::string bytes;              // the part's body, still transfer-encoded
};

struct FetchedMail {
    std::uint32_t uid = 0;
    // The server's arrival time (INTERNALDATE): what "before this mail"
    // compares with. A sender cannot set it, unlike the Date header.
    WallTime internal_date{};
    std::string header;  // the raw header bytes
    std::vector<MailBodyPart> parts;
};

// A whole message (RFC 5322 text, CRLF or LF lines) cut into a FetchedMail:
// its header, and the leaf parts of its MIME tree in order. A message/rfc822
// or text/rfc822-headers part is kept whole as one leaf. At most
// kMaxMailParts parts and kMaxPartDepth levels of nesting are read; what lies
// beyond is left out. Reads what a test fixture or a fetched BODY[] holds.
inline constexpr size_t kMaxMailParts = 32;
inline constexpr int kMaxPartDepth = 8;
FetchedMail read_whole_message(std::string_view message, std::uint32_t uid, WallTime internal_date);
