/*
 * Finds the sent mail that an incoming one is about by trying clues from the surest to the weakest
 * and stopping at the first that fits. match_incoming_mail chooses the path by kind: match_bounce
 * for bounces, match_answer for auto-replies and personal mails. Both try message IDs first and
 * fall back on addresses through latest_to. The entries found are pointers into the caller's list,
 * used only until the result is filled in.
 */
#include "utils/incomingMail/sent_mail_match.h"

#include <chrono>

#include "utils/incomingMail/mail_words.h"
#include "utils/text.h"

namespace {

std::string_view bare_id(std::string_view id)
{
    id = trimmed(id);
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = trimmed(id.substr(1, id.size() - 2));
    return id;
}

bool same_id(std::string_view a, std::string_view b)
{
    const std::string_view x = bare_id(a);
    // An empty ID matches nothing. Without this test, an entry whose provider ID is not known
    // would match any empty ID.
    return !x.empty() && equal_ignoring_ascii_case(x, bare_id(b));
}

bool same_address(std::string_view a, std::string_view b)
{
    const std::string_view x = trimmed(a);
    return !x.empty() && equal_ignoring_ascii_case(x, trimmed(b));
}

// The entry one of `ids` names (ours or the provider's ID), or nothing.
const SentMailFacts* by_message_id(const std::vector<std::string>& ids, const std::vector<SentMailFacts>& sent)
{
    // The order of `ids` outranks that of `sent`: an earlier ID that names any entry wins, so
    // callers put the likeliest first.
    for (const std::string& id : ids) {
        for (const SentMailFacts& entry : sent) {
            if (same_id(id, entry.message_id) || same_id(id, entry.provider_message_id)) return &entry;
        }
    }
    return nullptr;
}

// The latest entry to `address` sent at or before `when` that `accept` takes.
template <class Accept>
const SentMailFacts* latest_to(std::string_view address, WallTime when, const std::vector<SentMailFacts>& sent,
                               Accept accept)
{
    const SentMailFacts* best = nullptr;
    for (const SentMailFacts& entry : sent) {
        if (!same_address(address, entry.address) || !accept(entry)) continue;
        // Of two entries sent at the same moment, the one earlier in the list is kept.
        if (entry.sent_at <= when && (best == nullptr || entry.sent_at > best->sent_at)) best = &entry;
    }
    return best;
}

const SentMailFacts* latest_to(std::string_view address, WallTime when, const std::vector<SentMailFacts>& sent)
{
    return latest_to(address, when, sent, [](const SentMailFacts&) { return true; });
}

// A bounce comes minutes after its mail, but the server's clock that
// stamps its arrival and the one that stamped the mail's sending may
// disagree by this much. A bounce from well before any mail to the address
// is about a mail sent some other way.
constexpr auto kBounceClockAllowance = std::chrono::minutes(15);

// Takes the reason and diagnostic from the block about the entry's address, as one report may
// cover several recipients with different outcomes.
IncomingMatch bounce_match(const IncomingMail& mail, const SentMailFacts& entry, MatchedBy by)
{
    IncomingMatch match;
    match.kind = IncomingMatchKind::Bounce;
    match.by = by;
    match.entry_key = entry.entry_key;
    const auto& recipients = mail.bounce.recipients;
    // The first block stands in when none names the address, as can happen when the entry was
    // found by message ID.
    const BouncedRecipient* about = recipients.empty() ? nullptr : &recipients.front();
    for (const BouncedRecipient& recipient : recipients) {
        if (same_address(recipient.final_recipient, entry.address) ||
            same_address(recipient.original_recipient, entry.address)) {
            about = &recipient;
            break;
        }
    }
    if (about != nullptr) {
        match.reason = about->reason;
        match.diagnostic = about->diagnostic;
    }
    return match;
}

IncomingMatch match_bounce(const IncomingMail& mail, const std::vector<SentMailFacts>& sent)
{
    if (const SentMailFacts* entry = by_message_id(mail.bounce.original_message_ids, sent)) {
        return bounce_match(mail, *entry, MatchedBy::MessageId);
    }
    // Blocks are taken in the order of the report, and within one the final recipient comes before
    // the original one.
    for (const BouncedRecipient& recipient : mail.bounce.recipients) {
        for (const std::string* address : {&recipient.final_recipient, &recipient.original_recipient}) {
            if (address->empty()) continue;
            // With a bounce that arrived at 10:00, a mail stamped 10:10 still counts and one
            // stamped 10:16 does not.
            if (const SentMailFacts* entry = latest_to(*address, mail.internal_date + kBounceClockAllowance, sent)) {
                return bounce_match(mail, *entry, MatchedBy::Recipient);
            }
        }
    }
    // The weakest clue: these addresses come from the notice's text or the returned mail, and none
    // has a recipient block that led to an entry.
    for (const std::string& address : mail.bounce.report_addresses) {
        if (const SentMailFacts* entry = latest_to(address, mail.internal_date + kBounceClockAllowance, sent)) {
            return bounce_match(mail, *entry, MatchedBy::ReportAddress);
        }
    }
    return {};
}

IncomingMatch answer_match(const IncomingMail& mail, const SentMailFacts& entry, IncomingMatchKind kind, MatchedBy by)
{
    IncomingMatch match;
    match.kind = kind;
    match.by = by;
    match.entry_key = entry.entry_key;
    match.subject = mail.subject;
    match.received_at = mail.internal_date;
    return match;
}

IncomingMatch match_answer(const IncomingMail& mail, const std::vector<SentMailFacts>& sent)
{
    const bool automatic = mail.kind == IncomingMailKind::AutoReply;
    if (const SentMailFacts* entry = by_message_id(mail.referenced_ids, sent)) {
        return answer_match(mail, *entry, automatic ? IncomingMatchKind::AutoReply : IncomingMatchKind::Reply,
                            MatchedBy::Reference);
    }
    // Without a sender only a reference could have matched.
    if (mail.from_address.empty()) return {};
    // Only a mail that came after the editor was mailed is about that mail.
    if (automatic) {
        // No clock allowance here, unlike for bounces: an entry stamped even a second after the
        // mail arrived is left out.
        const SentMailFacts* entry = latest_to(mail.from_address, mail.internal_date, sent);
        return entry != nullptr ? answer_match(mail, *entry, IncomingMatchKind::AutoReply, MatchedBy::Sender)
                                : IncomingMatch{};
    }
    const std::string subject = subject_without_reply_prefixes(mail.subject);
    // The subject narrows the search before the date does, so an older mail with this subject is
    // chosen over a newer one with another.
    const SentMailFacts* same_subject =
        latest_to(mail.from_address, mail.internal_date, sent, [&subject](const SentMailFacts& entry) {
            // Two empty subjects do not count as equal, or a mail without one would pass as a
            // reply to any sent mail without one. The comparison minds letter case.
            return !subject.empty() && subject_without_reply_prefixes(entry.subject) == subject;
        });
    if (same_subject != nullptr) return answer_match(mail, *same_subject, IncomingMatchKind::Reply, MatchedBy::Subject);
    // No subject agreed, so the mail is tied to the latest one sent to this address, as a letter
    // and not a reply.
    if (const SentMailFacts* entry = latest_to(mail.from_address, mail.internal_date, sent)) {
        return answer_match(mail, *entry, IncomingMatchKind::Letter, MatchedBy::Sender);
    }
    return {};
}

}  // namespace

IncomingMatch match_incoming_mail(const IncomingMail& mail, const std::vector<SentMailFacts>& sent)
{
    switch (mail.kind) {
    case IncomingMailKind::Bounce: return match_bounce(mail, sent);
    // A notice that only reports deliveries is never tied to an entry, even when it names one.
    case IncomingMailKind::DeliveryNotice: return {};
    case IncomingMailKind::AutoReply:
    case IncomingMailKind::Personal: return match_answer(mail, sent);
    }
    // Reached only if `kind` holds a value outside the enumeration.
    return {};
}
