// What a mail that came into the author's inbox or junk folder is, read
// from its header and the few body parts a bounce needs: a bounce, an
// auto-reply, a delivery notice that refuses nothing, or a personal mail
// (which may be an editor's reply; match_incoming_mail decides).
//
// Nothing here keeps or logs a mail: a caller that finds it matches no
// mail sent from the mailbox keeps nothing of it but its UID.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/incomingMail/bounce_reason.h"
#include "utils/incomingMail/fetched_mail.h"

enum class IncomingMailKind {
    Bounce,          // a delivery report or notice that a mail was not delivered
    DeliveryNotice,  // a delivery report that only says a mail arrived
    AutoReply,       // written by a machine for a person away; never a reply
    Personal,        // anything else: maybe an editor's reply or letter
};

// One address a bounce is about, with what the report says of it.
struct BouncedRecipient {
    std::string final_recipient;     // the address alone; empty when the report names none
    std::string original_recipient;  // the same, as the sender gave it; often empty
    std::string action;              // lower case: "failed", "delayed"...
    std::string status;              // as given: 163 writes 5.0.0 whatever the reason
    // The diagnostic as the report gives it (UTF-8, blanks made single, at
    // most kMaxDiagnosticBytes): the Diagnostic-Code after its type, or
    // the line of a notice without a report that says why.
    std::string diagnostic;
    BounceReason reason = BounceReason::Unrecognised;
};

inline constexpr size_t kMaxDiagnosticBytes = 400;

struct BounceReport {
    bool delivery_status_report = false;       // an RFC 3464 report, not only a notice
    std::vector<BouncedRecipient> recipients;  // at least one for every bounce
    // The returned mail's Message-IDs, without angle brackets: 163's
    // X-CM-Original-Message-ID, the attached original's or its headers'.
    std::vector<std::string> original_message_ids;
    // Every other address the bounce holds: the returned original's To and
    // Cc, and those in the notice's text.
    std::vector<std::string> report_addresses;
};

enum class AutoReplySign { None, AutoSubmitted, XAutoreply, XAutorespond, Precedence, Subject };

struct IncomingMail {
    std::uint32_t uid = 0;
    WallTime internal_date{};
    IncomingMailKind kind = IncomingMailKind::Personal;
    std::string from_address;  // the address of From, as written
    std::string subject;       // decoded to UTF-8
    std::string message_id;    // without angle brackets
    // The mails it answers, without angle brackets: In-Reply-To's first,
    // then References' newest first.
    std::vector<std::string> referenced_ids;
    BounceReport bounce;  // for a Bounce or DeliveryNotice
    AutoReplySign auto_reply_sign = AutoReplySign::None;
};

// What `mail` is. Bounces are recognised first (a report is often marked
// Auto-Submitted too), then auto-replies. Never throws; any bytes give an
// answer.
IncomingMail classify_incoming_mail(const FetchedMail& mail);
