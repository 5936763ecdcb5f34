/*
 * Turns mails fetched from a mailbox into changes of the records of mails sent from it, lines for
 * the host and notices for the author. The records are read once into a list that the whole batch
 * works on. Mails from a Sent folder are handled first, as they can fill in a Message-ID and
 * settle an uncertain delivery; the matching facts are then built anew, and the other mails are
 * classified and matched against them. A change is saved first and copied into the list only when
 * the save succeeded, so later mails of the batch see what was really stored.
 */
#include "api/tougao_api/mailbox/mailbox_mail_effects.h"

#include <exception>
#include <optional>

#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/records/unknown_outcome_resolution.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/incomingMail/incoming_mail.h"
#include "utils/incomingMail/sent_copy.h"
#include "utils/incomingMail/sent_mail_match.h"
#include "utils/local_time.h"

namespace {

// Ends a line the way PlannedMail's `where` does, so lines about a mail's later fate read like
// those of its sending.
std::string where(const SentMail& mail)
{
    return "，平台：" + mail.pingtai + "，编辑：" + mail.bianji + "，邮箱：" + mail.bianji_email;
}

std::string head(const SentMail& mail) { return "《" + mail.works_name + "》"; }

// The entries as plain facts for the matcher; an entry the author found was
// never sent stands for no mail.
std::vector<SentMailFacts> facts_of(const std::vector<DatedSentMail>& entries)
{
    std::vector<SentMailFacts> facts;
    facts.reserve(entries.size());
    for (const DatedSentMail& entry : entries) {
        if (entry.mail.state == SentMailState::NotSent) continue;
        SentMailFacts fact;
        fact.address = entry.mail.bianji_email;
        fact.message_id = entry.mail.message_id;
        fact.provider_message_id = entry.mail.provider_message_id;
        fact.subject = entry.mail.subject;
        // A time that cannot be parsed becomes the default WallTime; the entry stays in the list
        // and can still be offered to the matcher.
        fact.sent_at = parse_local_time(entry.time).value_or(WallTime{});
        fact.entry_key = entry.mail.key;
        facts.push_back(std::move(fact));
    }
    return facts;
}

// The pointer goes into `entries` itself, so that changes reach later mails; it holds only while
// nothing is added to or removed from the vector. Null when no entry has the key.
DatedSentMail* entry_keyed(std::vector<DatedSentMail>& entries, const std::string& key)
{
    for (DatedSentMail& entry : entries) {
        if (entry.mail.key == key) return &entry;
    }
    return nullptr;
}

// Replaces the whole outcome, not single fields. When the save fails, the entry in memory keeps
// its old outcome and the failure is only logged, so the caller goes on to write its line.
void save_outcome(SentMail& mail, const SentMailOutcome& outcome)
{
    const Status saved = set_sent_mail_outcome(mail.key, outcome);
    if (saved) {
        mail.outcome = outcome;
    } else {
        logger.error("保存投稿结果失败: " + log_text(saved.error()));
    }
}

// Two independent steps for a matched copy: keep the provider's Message-ID if the entry has none,
// then settle the entry if its outcome was unknown. A failed save in the first does not hold back
// the second.
void act_on_sent_copy(const MailboxMail& mail, std::vector<DatedSentMail>& entries,
                      const std::vector<SentMailFacts>& facts, const std::shared_ptr<TougaoHost>& host,
                      MailboxFindings& found)
{
    const SentCopyIds ids = read_sent_copy(mail.header_bytes);
    const std::optional<std::string> key = entry_of_sent_copy(ids, facts);
    if (!key) {
        ++found.unrelated;
        return;
    }
    DatedSentMail* entry = entry_keyed(entries, *key);
    if (entry == nullptr) return;
    ++found.sent_copies;
    if (!ids.provider_message_id.empty() && entry->mail.provider_message_id.empty()) {
        // The id is stored in angle brackets: abc@host is kept as <abc@host>.
        const std::string provider_id = "<" + ids.provider_message_id + ">";
        const Status saved = set_provider_message_id(*key, provider_id);
        if (saved) {
            entry->mail.provider_message_id = provider_id;
        } else {
            logger.error("保存已发送邮件的 Message-ID 失败: " + log_text(saved.error()));
        }
    }
    if (entry->mail.state != SentMailState::Uncertain) return;
    // The copy is the provider's own word that it took the mail.
    const Status settled = resolve_unknown_outcome(entry->mail.planid, *key, UnknownOutcomeAnswer::FoundInSentFolder);
    // On failure the entry stays Uncertain in memory too, so another copy in the same batch would
    // try again, and the host is not told that the mail was delivered.
    if (!settled) {
        logger.error("按已发送邮件确认投递结果失败: " + log_text(settled.error()));
        return;
    }
    entry->mail.state = SentMailState::Sent;
    update_host_logs(
        host, head(entry->mail) + "投递结果未知的邮件已在邮箱的「已发送」中找到，记为已投递" + where(entry->mail));
}

void act_on_match(const IncomingMatch& match, SentMail& mail, const std::shared_ptr<TougaoHost>& host,
                  MailboxFindings& found)
{
    switch (match.kind) {
    case IncomingMatchKind::Bounce:
        // Counted before the reason is looked at, so a temporary delay adds to the bounces as
        // well.
        ++found.bounces;
        if (match.reason == BounceReason::Temporary) {
            // The mail may still arrive: nothing changes.
            update_host_logs(host, head(mail) + "投稿邮件暂时未能送达，对方服务器仍在重试" + where(mail) + "，说明：" +
                                       match.diagnostic);
            return;
        }
        save_outcome(
            mail, {SentMailOutcomeKind::Bounced, match.diagnostic, match.reason == BounceReason::DeadAddress, {}, {}});
        update_host_logs(host, head(mail) + "投稿被退回" + where(mail) + "，原因：" + match.diagnostic);
        return;
    case IncomingMatchKind::Reply:
        ++found.replies;
        // Replaces any earlier outcome, as a final bounce does: with a bounce and then a reply in
        // one batch, the entry ends as Replied; in the other order, as Bounced.
        save_outcome(mail,
                     {SentMailOutcomeKind::Replied, {}, false, format_local_time(match.received_at), match.subject});
        update_host_logs(host, head(mail) + "收到编辑回复" + where(mail) + "，主题：" + match.subject);
        if (host) host->notify_author(mail.works_name, "收到编辑" + mail.bianji + "（" + mail.pingtai + "）的回复");
        return;
    case IncomingMatchKind::Letter:
        // A letter is shown and notified but saves no outcome, so an automatic reply after it can
        // still set one.
        ++found.letters;
        update_host_logs(host, head(mail) + "收到编辑来信" + where(mail) + "，主题：" + match.subject);
        if (host) host->notify_author(mail.works_name, "收到编辑" + mail.bianji + "（" + mail.pingtai + "）的来信");
        return;
    case IncomingMatchKind::AutoReply:
        ++found.auto_replies;
        // A reply or a bounce says more than a machine's answer.
        if (mail.outcome.kind == SentMailOutcomeKind::None) {
            save_outcome(mail, {SentMailOutcomeKind::AutoReplied, {}, false, format_local_time(match.received_at), {}});
        }
        update_host_logs(host, head(mail) + "收到自动回复" + where(mail));
        return;
    case IncomingMatchKind::None: ++found.unrelated; return;
    }
}

}  // namespace

FetchedMail fetched_mail_of(const MailboxMail& mail)
{
    FetchedMail fetched;
    fetched.uid = mail.uid;
    // A mail without an internal date gets the default WallTime, not the current time.
    fetched.internal_date = mail.internal_date.value_or(WallTime{});
    fetched.header = mail.header_bytes;
    fetched.parts.reserve(mail.parts.size());
    for (const MailboxPart& part : mail.parts) {
        fetched.parts.push_back({part.media_type, part.charset, part.encoding, part.bytes});
    }
    return fetched;
}

MailboxFindings act_on_mailbox_mails(const std::string& mailbox, const std::vector<MailboxMail>& mails,
                                     const std::shared_ptr<TougaoHost>& host)
{
    MailboxFindings found;
    if (mails.empty()) return found;
    try {
        Result<std::vector<DatedSentMail>> read = sent_mails_from(mailbox);
        if (!read) {
            // Without the records nothing can be matched, so no mail is acted on and the counts
            // stay zero.
            logger.error("读取已投递记录失败，本次不处理邮箱中的新邮件: " + log_text(read.error()));
            return found;
        }
        std::vector<DatedSentMail> entries = std::move(*read);
        std::vector<SentMailFacts> facts = facts_of(entries);
        // The Sent copies first: they give the provider's Message-IDs, which
        // the replies of the same look name (QQ rewrites ours).
        for (const MailboxMail& mail : mails) {
            if (mail.role == FolderRole::Sent) act_on_sent_copy(mail, entries, facts, host, found);
        }
        // The facts are copies, so ids stored by the first pass are not in them yet. An entry that
        // just gained <abc@host> offers it to the matcher only after this rebuild.
        facts = facts_of(entries);
        for (const MailboxMail& mail : mails) {
            if (mail.role == FolderRole::Sent) continue;
            const IncomingMatch match = match_incoming_mail(classify_incoming_mail(fetched_mail_of(mail)), facts);
            DatedSentMail* entry =
                match.kind == IncomingMatchKind::None ? nullptr : entry_keyed(entries, match.entry_key);
            // Also covers a match whose key is in no entry, so each mail handled here to its end
            // adds to exactly one count.
            if (entry == nullptr) {
                ++found.unrelated;
                continue;
            }
            act_on_match(match, entry->mail, host, found);
        }
    } catch (const std::exception& e) {
        // An exception ends the batch: the mails after it are not handled, while outcomes already
        // saved stay. The counts returned are those reached so far.
        logger.error("处理邮箱中的新邮件失败: " + log_text(e.what()));
    }
    return found;
}
