#include "api/tougao_api/records/sent_mail_guard.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "api/tougao_api/run/turn_checkpoints.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/json_text.h"
#include "utils/sendEmail/smtp_route.h"

namespace {

struct Claims {
    std::mutex mutex;
    std::set<std::string> held;
};

Claims& claims()
{
    // Never destroyed: an ending worker may release its claim while the process ends.
    static auto* c = new Claims;
    return *c;
}

// Accepted mails whose ledger state or outbox record could not be saved.
struct Unsaved {
    std::mutex mutex;
    std::vector<std::string> sent_keys;
    std::vector<PendingRecord> records;
};

Unsaved& unsaved()
{
    // Never destroyed: a worker may be saving while the process ends.
    static auto* u = new Unsaved;
    return *u;
}

struct VerdictWatch {
    std::mutex mutex;
    std::condition_variable settled;
    int awaited = 0;
    // The mails behind `awaited`, each with the worker thread that sends it:
    // the same thread begins and ends its wait.
    std::vector<std::pair<std::thread::id, AwaitedVerdict>> mails;
};

VerdictWatch& verdict_watch()
{
    // Never destroyed: the worker may settle a verdict while the process ends.
    static auto* watch = new VerdictWatch;
    return *watch;
}

void begin_awaiting_verdict(const SentMail& mail)
{
    // The sender waits for the verdict from the moment its "." has left,
    // which is now, give or take the ledger's save.
    AwaitedVerdict awaited{mail.works_name, mail.pingtai, mail.bianji, mail.bianji_email,
                           std::chrono::steady_clock::now() + verdict_timeout()};
    std::lock_guard lock(verdict_watch().mutex);
    ++verdict_watch().awaited;
    verdict_watch().mails.emplace_back(std::this_thread::get_id(), std::move(awaited));
}

void requeue_unanswered_record(const SentMail& earlier, const std::string& works_name)
{
    if (!earlier.record.is_object()) {
        logger.error("已投递记录缺少发送记录，无法补报：" + log_text(id_text(earlier.planid)) + "/" +
                     log_text(id_text(earlier.channelid)));
        return;
    }
    PendingRecord pending{{}, earlier.works_name.empty() ? works_name : earlier.works_name, earlier.record};
    const Result<bool> added = add_pending_record_unless_pending(pending);
    if (!added) {
        logger.error("保存待上报发送记录失败: " + log_text(added.error()));
    } else if (*added) {
        logger.debug("已投递记录重新放入待上报记录：" + log_text(json_compact(earlier.record)));
    }
}

}  // namespace

void forget_sent_mail_guard_state()
{
    {
        std::lock_guard lock(claims().mutex);
        claims().held.clear();
    }
    {
        std::lock_guard lock(unsaved().mutex);
        unsaved().sent_keys.clear();
        unsaved().records.clear();
    }
    std::lock_guard lock(verdict_watch().mutex);
    verdict_watch().awaited = 0;
    verdict_watch().mails.clear();
    verdict_watch().settled.notify_all();
}

bool has_channel_id(const Json& channel)
{
    const auto it = channel.find("id");
    if (it == channel.end() || it->is_null()) return false;
    try {
        return !id_text(*it).empty();
    } catch (const std::out_of_range&) {
        return true;  // there is one; channel_id_out_of_range says what is wrong with it
    }
}

bool channel_id_out_of_range(const Json& channel)
{
    const auto it = channel.find("id");
    if (it == channel.end()) return false;
    try {
        (void)id_text(*it);
        return false;
    } catch (const std::out_of_range&) {
        return true;
    }
}

std::optional<EarlierMail> look_up_earlier_mail(const Json& planid, const Json& channelid,
                                                const std::string& bianji_email, const std::string& works_name)
{
    const Result<SentMailHit> lookup = find_sent_mail(planid, channelid, bianji_email);
    if (!lookup) throw std::runtime_error("读取已投递记录失败: " + lookup.error());
    if (!lookup->found) return std::nullopt;
    // Only this channel's own accepted mail has a record of this channel for
    // the service; a mail of unknown outcome is never reported.
    const SentMail& earlier = *lookup->found;
    if (lookup->same_channel && earlier.state == SentMailState::Sent && !earlier.record_answered) {
        requeue_unanswered_record(earlier, works_name);
    }
    return EarlierMail{earlier, lookup->same_channel};
}

Status record_mail_in_flight(SentMail& mail)
{
    mail.state = SentMailState::InFlight;
    begin_awaiting_verdict(mail);
    Status saved = add_sent_mail(mail);
    if (!saved) {
        finish_awaiting_verdict();
        return saved;
    }
    reach_turn_checkpoint(TurnCheckpoint::MailInFlight);
    return saved;
}

AcceptedMailSaved record_accepted_mail(const SentMail& mail, PendingRecord& pending)
{
    AcceptedMailSaved saved;
    // An outbox that cannot be read could not post the record from the
    // journal either: the ledger alone then, and the record is posted
    // directly.
    const Result<std::vector<Json>> outbox_readable = pending_record_entries();
    if (!outbox_readable) {
        const Status ledger = set_sent_mail_state(mail.key, SentMailState::Sent);
        saved.ledger = static_cast<bool>(ledger);
        if (!ledger) logger.error("保存已投递记录失败: " + log_text(ledger.error()));
        logger.error("保存待上报发送记录失败: " + log_text(outbox_readable.error()));
        saved.error = ledger ? outbox_readable.error() : ledger.error();
    } else {
        // Both in one line of the ledger's journal: once it holds the mail
        // as sent, no later start mails that editor again, and the outbox
        // posts its record.
        const Status both =
            set_sent_mail_state(mail.key, SentMailState::Sent, OutboxChange{new_outbox_entry(pending), {}});
        saved.ledger = static_cast<bool>(both);
        saved.outbox = saved.ledger;
        if (!both) {
            logger.error("保存已投递记录失败: " + log_text(both.error()));
            saved.error = both.error();
            // The outbox alone, as its own file, so that the service still
            // hears of the mail (a ledger awaiting the author's answer takes
            // no change, say).
            const Status outbox = add_pending_record(pending);
            saved.outbox = static_cast<bool>(outbox);
            if (!outbox) logger.error("保存待上报发送记录失败: " + log_text(outbox.error()));
        }
    }
    if (!saved.ledger || !saved.outbox) {
        std::lock_guard lock(unsaved().mutex);
        if (!saved.ledger) unsaved().sent_keys.push_back(mail.key);
        if (!saved.outbox) unsaved().records.push_back(pending);
    }
    reach_turn_checkpoint(TurnCheckpoint::MailRecorded);
    return saved;
}

Status forget_refused_mail(const SentMail& mail)
{
    Status removed = remove_sent_mail(mail.key);
    if (!removed) logger.error("删除未投出邮件的已投递记录失败: " + log_text(removed.error()));
    return removed;
}

Status record_unknown_outcome(const SentMail& mail)
{
    // Still "in flight" on disk when this fails, which blocks the editor the same way.
    Status saved = set_sent_mail_state(mail.key, SentMailState::Uncertain);
    if (!saved) logger.error("保存投递结果未知的记录失败: " + log_text(saved.error()));
    return saved;
}

void note_record_answered(const SentMail& mail)
{
    // Without the note a later hit queues the record again; nothing worse.
    const Status saved = mark_record_answered(mail.planid, mail.channelid);
    if (!saved) logger.debug("记录发送记录已上报失败: " + log_text(saved.error()));
    std::lock_guard lock(unsaved().mutex);
    auto& records = unsaved().records;
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->record == mail.record) {
            records.erase(it);
            break;
        }
    }
}

Status flush_unsaved_mail_records()
{
    std::lock_guard lock(unsaved().mutex);
    auto& keys = unsaved().sent_keys;
    while (!keys.empty()) {
        if (Status saved = set_sent_mail_state(keys.front(), SentMailState::Sent); !saved) return saved;
        keys.erase(keys.begin());
    }
    auto& records = unsaved().records;
    while (!records.empty()) {
        PendingRecord pending = records.front();
        if (const Result<bool> added = add_pending_record_unless_pending(pending); !added) return fail(added.error());
        records.erase(records.begin());
    }
    return {};
}

bool verdict_awaited()
{
    std::lock_guard lock(verdict_watch().mutex);
    return verdict_watch().awaited > 0;
}

void finish_awaiting_verdict()
{
    {
        std::lock_guard lock(verdict_watch().mutex);
        VerdictWatch& watch = verdict_watch();
        if (watch.awaited > 0) --watch.awaited;
        auto mine = std::find_if(watch.mails.begin(), watch.mails.end(),
                                 [](const auto& m) { return m.first == std::this_thread::get_id(); });
        if (mine == watch.mails.end()) mine = watch.mails.begin();
        if (mine != watch.mails.end()) watch.mails.erase(mine);
    }
    verdict_watch().settled.notify_all();
}

std::vector<AwaitedVerdict> awaited_verdicts()
{
    std::lock_guard lock(verdict_watch().mutex);
    std::vector<AwaitedVerdict> mails;
    for (const auto& [thread, mail] : verdict_watch().mails) mails.push_back(mail);
    return mails;
}

bool wait_for_verdict(std::chrono::milliseconds limit)
{
    std::unique_lock lock(verdict_watch().mutex);
    return verdict_watch().settled.wait_for(lock, limit, [] { return verdict_watch().awaited == 0; });
}

SendClaim::~SendClaim()
{
    std::lock_guard lock(claims().mutex);
    claims().held.erase(key_);
}

std::unique_ptr<SendClaim> claim_send(const Json& planid, const Json& channelid)
{
    std::string key = id_text(planid) + "/" + id_text(channelid);
    std::lock_guard lock(claims().mutex);
    if (!claims().held.insert(key).second) return nullptr;
    return std::make_unique<SendClaim>(std::move(key));
}
