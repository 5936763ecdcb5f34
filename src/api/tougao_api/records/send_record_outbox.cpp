#include "api/tougao_api/records/send_record_outbox.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/turn_checkpoints.h"
#include "api/tougao_api/service/request_bodies.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/json_list_file.h"
#include "utils/json_text.h"
#include "utils/random_key.h"

namespace {

// A lock the UI thread can stop waiting for. Built on a plain mutex and a
// condition variable: the thread sanitizer of the toolchain does not follow
// std::timed_mutex's timed lock, and would report every post as a bad unlock.
class PostingLock {
public:
    void lock()
    {
        std::unique_lock guard(mutex_);
        released_.wait(guard, [this] { return !held_; });
        held_ = true;
    }
    bool try_lock_until(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock guard(mutex_);
        if (!released_.wait_until(guard, deadline, [this] { return !held_; })) return false;
        held_ = true;
        return true;
    }
    void unlock()
    {
        {
            std::lock_guard guard(mutex_);
            held_ = false;
        }
        released_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

// One entry as the outbox keeps it in memory.
struct OutboxEntry {
    explicit OutboxEntry(const Json& entry) : text(list_entry_text(entry)), value(entry) {}
    std::string text;
    Json value;
};

struct OutboxState {
    // Held from a post's load to its removal, so two threads never post the
    // same entry at once. Never held while the window is called. Timed, so
    // that the UI thread can give up waiting for a worker's round.
    PostingLock posting;
    // Guarded by the store's lock.
    JsonListFile<OutboxEntry> file{app_file_manager, kPendingRecordsFile};
};

OutboxState& outbox()
{
    // Never destroyed: a worker may be posting while the process ends.
    static OutboxState* state = new OutboxState;
    return *state;
}

}  // namespace

void forget_outbox_in_memory()
{
    std::lock_guard lock(app_file_manager.lock());
    outbox().file.forget_loaded();
}

namespace {

std::string key_of(const Json& entry)
{
    if (!entry.is_object()) return {};
    const auto it = entry.find("key");
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool holds_key(const std::vector<Json>& entries, const std::string& key)
{
    return std::any_of(entries.begin(), entries.end(), [&](const Json& entry) { return key_of(entry) == key; });
}

// The entries as the file holds them; throws for a file that cannot be
// read. A damaged one has been kept aside and reads as empty. The caller
// holds the store's lock.
std::vector<OutboxEntry>& file_entries()
{
    const Result<std::vector<OutboxEntry>*> held = outbox().file.entries();
    if (!held) throw std::runtime_error(held.error());
    return **held;
}

// The pending entries: the file's, with the journal's changes made to them
// in order. Keys are never used twice, so an entry the file already holds
// is queued once, and one taken out never comes back. Throws for files
// that cannot be read; the caller holds the store's lock.
std::vector<Json> pending_with(const std::vector<OutboxChange>& changes)
{
    std::vector<Json> pending;
    for (const OutboxEntry& entry : file_entries()) pending.push_back(entry.value);
    for (const OutboxChange& change : changes) {
        if (change.queue.is_object() && !holds_key(pending, key_of(change.queue))) pending.push_back(change.queue);
        if (!change.dequeue.empty()) {
            std::erase_if(pending, [&](const Json& entry) { return key_of(entry) == change.dequeue; });
        }
    }
    return pending;
}

std::vector<Json> pending_now()
{
    const Result<std::vector<OutboxChange>> changes = outbox_changes_in_journal();
    if (!changes) throw std::runtime_error(changes.error());
    return pending_with(*changes);
}

// Writes `pending` as the file, whole.
Status write_file(const std::vector<Json>& pending)
{
    std::vector<OutboxEntry>& held = file_entries();
    held.clear();
    for (const Json& entry : pending) held.emplace_back(entry);
    return outbox().file.commit({});
}

// Adds `entry` to the pending entries, written into the file.
void queue_in_file(const Json& entry)
{
    std::vector<Json> pending = pending_now();
    pending.push_back(entry);
    if (const Status saved = write_file(pending); !saved) throw std::runtime_error(saved.error());
}

// After the journal took `key` out: the file no longer holds it either, so
// that a build that reads only the file never posts it again.
void take_out_of_file(const std::string& key)
{
    bool in_file = false;
    for (const OutboxEntry& entry : file_entries()) in_file = in_file || key_of(entry.value) == key;
    if (!in_file) return;
    if (const Status saved = write_file(pending_now()); !saved) {
        logger.error("删除待上报发送记录失败: " + log_text(saved.error()));
    }
}

std::optional<Json> find_entry(const std::string& key)
{
    std::lock_guard lock(app_file_manager.lock());
    for (const Json& entry : pending_now()) {
        if (key_of(entry) == key) return entry;
    }
    return std::nullopt;
}

// Takes the entry `key` out: a line of the journal, or the file written
// anew when the ledger has no journal to write.
void remove_entry(const std::string& key)
{
    try {
        std::lock_guard lock(app_file_manager.lock());
        const Status written = write_outbox_change(OutboxChange{{}, key});
        if (written) {
            take_out_of_file(key);
            return;
        }
        std::vector<Json> pending = pending_now();
        if (!holds_key(pending, key)) return;
        std::erase_if(pending, [&](const Json& entry) { return key_of(entry) == key; });
        if (const Status saved = write_file(pending); !saved) throw std::runtime_error(saved.error());
    } catch (const std::exception& e) {
        // The record stays and is posted once more later; the service then
        // sees it twice, which is the lesser harm.
        logger.error("删除待上报发送记录失败: " + log_text(e.what()));
    }
}

// The service answered `entry`'s record with 200: the ledger notes it, so a
// later hit on its channel does not queue it again (the service would count
// the mail twice), and the entry goes, in one write.
void settle_answered_entry(const Json& entry)
{
    const Json& record = entry.at("record");
    const std::string key = key_of(entry);
    if (!record.is_object() || !record.contains("planid") || !record.contains("channelid")) {
        remove_entry(key);
        return;
    }
    try {
        std::lock_guard lock(app_file_manager.lock());
        const Status noted = mark_record_answered(record["planid"], record["channelid"], OutboxChange{{}, key});
        if (noted) {
            take_out_of_file(key);
            return;
        }
        logger.debug("记录发送记录已上报失败: " + log_text(noted.error()));
    } catch (const std::exception& e) {
        logger.debug("记录发送记录已上报失败: " + log_text(e.what()));
    }
    remove_entry(key);
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

RecordPost post_record(const Json& record, const Deadline& deadline = std::nullopt)
{
    if (!deadline) return read_send_record_answer(ask_service(kSendRecordPath, record));
    return read_send_record_answer(ask_service(kSendRecordPath, record, time_left(*deadline)));
}

// Posts one entry and takes it out on any reply; the caller holds the
// posting lock.
RecordPost post_entry(const Json& entry, const Deadline& deadline = std::nullopt)
{
    const Json& record = entry.at("record");
    RecordPost post = post_record(record, deadline);
    if (post.kind == RecordPostKind::Failed) return post;
    reach_turn_checkpoint(TurnCheckpoint::RecordAnswered);
    if (post.kind == RecordPostKind::Accepted) {
        settle_answered_entry(entry);
    } else {
        remove_entry(key_of(entry));
    }
    reach_turn_checkpoint(TurnCheckpoint::RecordSettled);
    return post;
}

bool same_send(const Json& entry, const Json& record)
{
    if (!entry.is_object() || !entry.contains("record") || !entry["record"].is_object()) return false;
    const Json& pending = entry["record"];
    const auto same_id = [&](const char* member) {
        return pending.contains(member) && record.contains(member) &&
               id_text(pending[member]) == id_text(record[member]);
    };
    return same_id("planid") && same_id("channelid");
}

}  // namespace

RecordPost read_send_record_answer(const ServiceAnswer& answer)
{
    switch (answer.kind) {
    case ServiceAnswerKind::Success: return {RecordPostKind::Accepted, {}};
    case ServiceAnswerKind::Refused: return {RecordPostKind::Refused, answer.message};
    case ServiceAnswerKind::Failed: break;
    }
    return {RecordPostKind::Failed, answer.message};
}

Json new_outbox_entry(PendingRecord& entry)
{
    entry.key = random_key();
    Json stored = Json::object();
    stored["key"] = entry.key;
    stored["works_name"] = entry.works_name;
    stored["record"] = entry.record;
    return stored;
}

Status add_pending_record(PendingRecord& entry)
{
    try {
        std::lock_guard lock(app_file_manager.lock());
        queue_in_file(new_outbox_entry(entry));
        return {};
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Result<bool> add_pending_record_unless_pending(PendingRecord& entry)
{
    try {
        std::lock_guard lock(app_file_manager.lock());
        for (const Json& pending : pending_now()) {
            if (same_send(pending, entry.record)) return false;
        }
        queue_in_file(new_outbox_entry(entry));
        return true;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Result<std::vector<Json>> pending_record_entries()
{
    try {
        std::lock_guard lock(app_file_manager.lock());
        return pending_now();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Status write_outbox_before_journal_emptied(const std::vector<OutboxChange>& changes)
{
    try {
        std::lock_guard lock(app_file_manager.lock());
        // The ledger is in the middle of a write: its changes as given, not
        // read again.
        const std::vector<Json> pending = pending_with(changes);
        const std::vector<OutboxEntry>& held = file_entries();
        const bool same =
            pending.size() == held.size() &&
            std::equal(pending.begin(), pending.end(), held.begin(),
                       [](const Json& entry, const OutboxEntry& in_file) { return entry == in_file.value; });
        if (same) return {};
        return write_file(pending);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

RecordPost post_pending_record(const std::string& key)
{
    try {
        std::lock_guard posting(outbox().posting);
        const std::optional<Json> entry = find_entry(key);
        if (!entry) return {RecordPostKind::NotPending, {}};
        return post_entry(*entry);
    } catch (const std::exception& e) {
        return {RecordPostKind::Failed, e.what()};
    }
}

RecordPost post_send_record(const Json& record)
{
    try {
        return post_record(record);
    } catch (const std::exception& e) {
        return {RecordPostKind::Failed, e.what()};
    }
}

namespace {

// One round over the outbox, oldest first. With a deadline, the wait for the
// posting lock and every request come out of the time left, and the round
// ends when it is used up; what is left stays for the next round.
void post_round(const std::shared_ptr<TougaoHost>& host, const Deadline& deadline)
{
    // Activity lines are written after the posting lock is released: the
    // window may be waiting for this lock on the UI thread.
    std::vector<std::string> refusal_lines;
    try {
        // A tick with nothing to post writes nothing at all: the file is
        // read without a line of the store's, and only when it changed.
        std::vector<Json> pending;
        {
            std::lock_guard lock(app_file_manager.lock());
            pending = pending_now();
        }
        if (pending.empty()) return;
        // While a damaged ledger awaits the author's answer it can note no
        // answer of the service, and the outbox's records are what keeps
        // their editors from a second mail once the author goes on (a
        // record leaves the outbox on any reply): they wait for that answer.
        const Result<std::optional<LedgerDamage>> damage = ledger_damage_awaiting_answer();
        if (damage && *damage) {
            logger.debug("已投递记录待作者确认，发送记录暂不补报");
            return;
        }
        std::unique_lock posting(outbox().posting, std::defer_lock);
        if (!deadline) {
            posting.lock();
        } else if (!posting.try_lock_until(*deadline)) {
            logger.debug("补报发送记录正在进行中，留待下次补报");
            return;
        }
        // What came in while this round waited for the posting lock.
        {
            std::lock_guard lock(app_file_manager.lock());
            pending = pending_now();
        }
        for (const Json& entry : pending) {
            if (!entry.is_object() || !entry.contains("record") || key_of(entry).empty()) {
                logger.error("待上报发送记录无法读取，已跳过: " + log_text(json_compact(entry)));
                continue;
            }
            if (deadline && time_left(*deadline).count() <= 0) {
                logger.debug("补报发送记录用完了本次的时限，余下的下次再报");
                break;
            }
            logger.debug("补报发送记录-请求参数：" + log_text(json_compact(entry["record"])));
            const RecordPost post = post_entry(entry, deadline);
            if (post.kind == RecordPostKind::Accepted) {
                logger.debug("补报发送记录成功");
            } else if (post.kind == RecordPostKind::Refused) {
                logger.debug("补报发送记录失败: " + log_text(post.message));
                const std::string works_name = entry.contains("works_name") ? json_text(entry["works_name"]) : "";
                if (!works_name.empty()) {
                    refusal_lines.push_back("《" + works_name + "》投稿成功，更新投稿计划记录失败：" + post.message);
                }
            } else {
                logger.debug("补报发送记录未得到答复，下次再报: " + log_text(post.message));
                break;
            }
        }
    } catch (const std::exception& e) {
        logger.error("读取待上报发送记录失败: " + log_text(e.what()));
    }
    for (const std::string& line : refusal_lines) update_host_logs(host, line);
}

}  // namespace

void post_pending_records(const std::shared_ptr<TougaoHost>& host) { post_round(host, std::nullopt); }

void post_pending_records_within(const std::shared_ptr<TougaoHost>& host, std::chrono::milliseconds budget)
{
    post_round(host, std::chrono::steady_clock::now() + budget);
}
