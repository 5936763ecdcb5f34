// A mail that came into the author's mailbox, as the mailbox reader hands it
// over, through the classification and the matching: header fields, encoded
// words, charsets, transfer encodings, multipart bodies, delivery reports.
//
// Input: the whole message, any bytes.
//
// Properties: subjects and diagnostics are UTF-8, a diagnostic is at most
// kMaxDiagnosticBytes; a bounce has at least one recipient; addresses hold
// one "@" and only printable ASCII; the parts stay within their bound; an
// empty list of sent mails matches nothing; a sent mail named by the mail's
// own references (or by a bounce's original Message-ID) is the one matched,
// and in that way; a Sent copy pairs with the mail of its own Message-ID.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/fuzz_check.h"
#include "utils/incomingMail/fetched_mail.h"
#include "utils/incomingMail/incoming_mail.h"
#include "utils/incomingMail/sent_copy.h"
#include "utils/incomingMail/sent_mail_match.h"

namespace {

void check_address(const std::string& address)
{
    size_t at_signs = 0;
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        FUZZ_CHECK(u > 0x20 && u < 0x7f, "address " + shown(address));
        at_signs += c == '@' ? 1 : 0;
    }
    FUZZ_CHECK(at_signs == 1, "address " + shown(address));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quiet_diagnostic_log();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const WallTime arrived = WallTime(std::chrono::hours(500000));
    const FetchedMail fetched = read_whole_message(input, 42, arrived);
    FUZZ_CHECK(fetched.parts.size() <= kMaxMailParts, std::to_string(fetched.parts.size()) + " parts");
    FUZZ_CHECK(fetched.header.size() <= input.size(), "header longer than the mail");

    const IncomingMail mail = classify_incoming_mail(fetched);
    FUZZ_CHECK(mail.uid == 42 && mail.internal_date == arrived, "the UID or the arrival time changed");
    FUZZ_CHECK(is_utf8(mail.subject), "subject " + shown(mail.subject));
    if (!mail.from_address.empty()) check_address(mail.from_address);
    if (mail.kind == IncomingMailKind::Bounce) {
        FUZZ_CHECK(!mail.bounce.recipients.empty(), "a bounce without a recipient");
    }
    for (const BouncedRecipient& recipient : mail.bounce.recipients) {
        FUZZ_CHECK(is_utf8(recipient.diagnostic), "diagnostic " + shown(recipient.diagnostic));
        FUZZ_CHECK(recipient.diagnostic.size() <= kMaxDiagnosticBytes, "diagnostic too long");
        if (!recipient.final_recipient.empty()) check_address(recipient.final_recipient);
        if (!recipient.original_recipient.empty()) check_address(recipient.original_recipient);
    }
    for (const std::string& address : mail.bounce.report_addresses) check_address(address);

    FUZZ_CHECK(match_incoming_mail(mail, {}).kind == IncomingMatchKind::None, "matched an empty list");

    // A sent mail the mail names itself is the one it is about.
    const WallTime before = arrived - std::chrono::hours(1);
    if (mail.kind == IncomingMailKind::Bounce && !mail.bounce.original_message_ids.empty()) {
        const std::vector<SentMailFacts> sent = {
            {"nobody@example.invalid", "<" + mail.bounce.original_message_ids.front() + ">", "", "", before, "named"}};
        const IncomingMatch match = match_incoming_mail(mail, sent);
        FUZZ_CHECK(
            match.kind == IncomingMatchKind::Bounce && match.by == MatchedBy::MessageId && match.entry_key == "named",
            "a bounce naming a sent mail did not match it");
        FUZZ_CHECK(is_utf8(match.diagnostic) && match.subject.empty(), "what a bounce's match carries");
    }
    if ((mail.kind == IncomingMailKind::Personal || mail.kind == IncomingMailKind::AutoReply) &&
        !mail.referenced_ids.empty()) {
        const std::vector<SentMailFacts> sent = {
            {"nobody@example.invalid", "", mail.referenced_ids.back(), "", before, "named"}};
        const IncomingMatch match = match_incoming_mail(mail, sent);
        const IncomingMatchKind expected =
            mail.kind == IncomingMailKind::AutoReply ? IncomingMatchKind::AutoReply : IncomingMatchKind::Reply;
        FUZZ_CHECK(match.kind == expected && match.by == MatchedBy::Reference && match.entry_key == "named",
                   "a mail naming a sent mail did not match it");
        FUZZ_CHECK(match.subject == mail.subject && match.received_at == arrived, "what a reply's match carries");
    }

    const SentCopyIds copy = read_sent_copy(fetched.header);
    if (!copy.own_message_id.empty()) {
        const std::vector<SentMailFacts> sent = {{"a@b.c", "<x@y>", "", "", before, "other"},
                                                 {"a@b.c", copy.own_message_id, "", "", before, "own"}};
        const auto entry = entry_of_sent_copy(copy, sent);
        FUZZ_CHECK(entry == "own" || (entry == "other" && copy.own_message_id == "x@y"),
                   "the copy did not pair with its own mail");
    }
    return 0;
}
