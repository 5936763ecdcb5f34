// The copy of a sent mail the provider filed in the Sent folder: it pairs
// the client's own Message-ID with the one the provider gave the mail (QQ
// puts its own in Message-ID and keeps the client's in X-OQ-MSGID; 163
// keeps the client's).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/incomingMail/sent_mail_match.h"

struct SentCopyIds {
    std::string own_message_id;       // the client's, without angle brackets; empty when the copy has none
    std::string provider_message_id;  // what replies will name; empty when the copy has none
};

// The two IDs of a Sent copy from its raw header.
SentCopyIds read_sent_copy(std::string_view raw_header);

// The key of the entry the copy is of: the one whose own Message-ID is the
// copy's. Only the client's own ID counts, so a copy can never be taken for
// another mail to the same editor.
std::optional<std::string> entry_of_sent_copy(const SentCopyIds& copy, const std::vector<SentMailFacts>& sent);
