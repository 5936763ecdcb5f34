// Which mail sent from this mailbox an incoming mail is about, and how that
// was found. The caller describes its sent mails as plain facts and gets back
// the key of the one that matched; a mail that matches none gives nothing
// but the answer None, and the caller keeps nothing of it but its UID.
#pragma once

#include <string>
#include <vector>

#include "utils/incomingMail/incoming_mail.h"

struct SentMailFacts {
    std::string address;              // the editor's address the mail went to
    std::string message_id;           // the client's own Message-ID (angle brackets or not)
    std::string provider_message_id;  // the one read back from the Sent copy; empty when not known
    std::string subject;              // as sent, UTF-8
    WallTime sent_at{};
    std::string entry_key;  // the caller's, handed back as it is
};

enum class IncomingMatchKind {
    None,       // about no mail of the list
    Bounce,     // the mail came back
    AutoReply,  // a machine answered; never a reply
    Reply,      // the editor answered the mail
    Letter,     // the editor wrote after the mail, about something else (来信)
};

enum class MatchedBy {
    Nothing,
    MessageId,      // a bounce naming the returned mail's Message-ID
    Recipient,      // a bounce's Final-Recipient or Original-Recipient
    ReportAddress,  // another address in a bounce that the list holds
    Reference,      // In-Reply-To or References naming the mail
    Subject,        // from the editor, later, with the same subject once reply prefixes are gone
    Sender,         // from the editor, later, with another subject
};

struct IncomingMatch {
    IncomingMatchKind kind = IncomingMatchKind::None;
    MatchedBy by = MatchedBy::Nothing;
    std::string entry_key;
    // A bounce: what the report says of the entry's address (its own
    // recipient block, else the report's first).
    BounceReason reason = BounceReason::Unrecognised;
    std::string diagnostic;
    // A reply, letter or auto-reply: its subject (UTF-8) and arrival time.
    std::string subject;
    WallTime received_at{};
};

// Cheapest and surest first. A bounce: by the returned mail's Message-ID
// (ours or the provider's), else by its recipients, else by another address
// of the report; an address names the latest mail sent to it before the
// bounce came (give or take a quarter of an hour between two clocks). An auto-reply: by reference, else by its sender.
// A personal mail: by reference; else from an editor mailed before it came, a reply when the subjects are equal without
// reply prefixes, a letter otherwise. Addresses are compared without ASCII case, Message-IDs without angle brackets or
// ASCII case.
IncomingMatch match_incoming_mail(const IncomingMail& mail, const std::vector<SentMailFacts>& sent);
