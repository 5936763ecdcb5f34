/*
 * Builds an IncomingMail from a fetched mail. The sender, subject and IDs are filled in for every
 * kind; then the bounce test runs, and only a mail that fails it is checked for signs of an
 * auto-reply. What shows no such sign is Personal.
 */
#include "utils/incomingMail/incoming_mail.h"

#include "utils/incomingMail/bounce_report.h"
#include "utils/incomingMail/header_fields.h"
#include "utils/incomingMail/mail_words.h"
#include "utils/text.h"

namespace {

// The first sign found is returned, with the header fields tried before the wording of the
// subject.
AutoReplySign auto_reply_sign(const MailHeader& header, const std::string& subject)
{
    if (const auto value = header.raw_value("Auto-Submitted")) {
        const std::string_view token = trimmed(std::string_view(*value).substr(0, value->find(';')));
        // "no" does not settle the matter: the later signs are still tried.
        if (!token.empty() && !equal_ignoring_ascii_case(token, "no")) return AutoReplySign::AutoSubmitted;
    }
    if (header.raw_value("X-Autoreply")) return AutoReplySign::XAutoreply;
    if (header.raw_value("X-Autorespond")) return AutoReplySign::XAutorespond;
    if (const auto value = header.raw_value("Precedence")) {
        if (equal_ignoring_ascii_case(trimmed(*value), "auto_reply")) return AutoReplySign::Precedence;
    }
    if (has_auto_reply_subject(subject)) return AutoReplySign::Subject;
    return AutoReplySign::None;
}

std::vector<std::string> referenced_ids(const MailHeader& header)
{
    std::vector<std::string> ids = message_ids_in(header.raw_value("In-Reply-To").value_or(""));
    // References lists the thread oldest first; the newest is the likeliest match.
    const std::vector<std::string> references = message_ids_in(header.raw_value("References").value_or(""));
    // In-Reply-To "<c>" with References "<a> <b> <c>" gives c, b, a: c is already there and is not
    // added twice. The order matters, as the matcher takes the first ID that names a sent mail.
    for (auto it = references.rbegin(); it != references.rend(); ++it) {
        bool known = false;
        for (const std::string& id : ids) known = known || id == *it;
        if (!known) ids.push_back(*it);
    }
    return ids;
}

}  // namespace

IncomingMail classify_incoming_mail(const FetchedMail& mail)
{
    const MailHeader header = MailHeader::parse(mail.header);
    IncomingMail incoming;
    incoming.uid = mail.uid;
    incoming.internal_date = mail.internal_date;
    incoming.from_address = first_address(header.raw_value("From").value_or(""));
    incoming.subject = header.text("Subject");
    const std::vector<std::string> own_ids = message_ids_in(header.raw_value("Message-ID").value_or(""));
    if (!own_ids.empty()) incoming.message_id = own_ids.front();
    incoming.referenced_ids = referenced_ids(header);

    // Has to come before the auto-reply test, since a report marked Auto-Submitted would otherwise
    // end up as an auto-reply. A bounce returns early, and its auto_reply_sign stays None.
    if (looks_like_bounce(header, mail)) {
        incoming.bounce = read_bounce_report(header, mail);
        incoming.kind =
            reports_only_deliveries(incoming.bounce) ? IncomingMailKind::DeliveryNotice : IncomingMailKind::Bounce;
        return incoming;
    }
    incoming.auto_reply_sign = auto_reply_sign(header, incoming.subject);
    incoming.kind =
        incoming.auto_reply_sign == AutoReplySign::None ? IncomingMailKind::Personal : IncomingMailKind::AutoReply;
    return incoming;
}
