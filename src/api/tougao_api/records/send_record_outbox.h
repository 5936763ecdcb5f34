// The outbox of send records (pendingrecords.json in the data directory).
//
// A mail that went out must reach the service's records, or the next start
// mails the same editor again. So the turn appends the send record here right
// after the mail is sent, before it is posted, and only a reply of the
// service (code 200, or a refusal with its msg) takes it out again. A post
// that gets no reply (transport failure, HTTP error, unreadable reply) keeps
// it, and the worker's next tick, or the next start, posts it again.
//
// The file is a JSON array in the store's form, oldest first:
//
//     [
//         {
//             "key": "5f0c3a9e1d2b4c67",
//             "works_name": "春天的故事",
//             "record": {"cid": "…", "email": "…", "planid": 57, "channelid": 301}
//         }
//     ]
//
// `record` is the body posted, exactly as the turn built it; `works_name`
// lets a later refusal name the work; `key` tells entries apart.
//
// The outbox's changes that come with a change of the ledger (an accepted
// mail's record, queued as its entry becomes "sent"; a record answered with
// 200, taken out as its entry notes the answer) are written in the same line
// of the ledger's journal (sent_ledger.h), one fsync for both. The pending
// records are this file's entries with the journal's changes made to them;
// the file takes them in whenever the journal is emptied. A record taken
// out that the file itself holds is also written out of the file, so a
// build that reads only the file never posts it again; one queued alone
// (queued again after a hit, or after a failed save) is written into the
// file.
//
// Posts are made one at a time across the process (the worker's tick and the
// UI thread's start may both post), so one record is never posted twice at
// once; nothing here calls the window while it holds its locks.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/tougao_host.h"
#include "api/tougao_api/service/service_request.h"
#include "utils/json.h"
#include "utils/result.h"

inline constexpr const char* kPendingRecordsFile = "pendingrecords.json";

struct PendingRecord {
    std::string key;  // set by add_pending_record
    std::string works_name;
    Json record;
};

// Appends `entry` with a fresh key (written back into `entry`).
Status add_pending_record(PendingRecord& entry);

// `entry` as the outbox holds it, with a fresh key (written back into
// `entry`), for a write that queues it together with a change of the ledger.
Json new_outbox_entry(PendingRecord& entry);

// The pending entries, oldest first, as the outbox holds them: the file's,
// with the changes the ledger's journal holds. A damaged file has been kept
// aside and counts as empty.
Result<std::vector<Json>> pending_record_entries();

// Part of emptying the ledger's journal, whose outbox changes are
// `changes`: the pending entries written into the file, when those changed
// them. Holds the store's lock.
Status write_outbox_before_journal_emptied(const std::vector<OutboxChange>& changes);

// Part of reset_process_state: the outbox kept in memory is dropped, so the
// next look reads the file.
void forget_outbox_in_memory();

// Appends `entry` like add_pending_record unless a record of the same plan and
// channel is pending already; answers whether it was added.
Result<bool> add_pending_record_unless_pending(PendingRecord& entry);

enum class RecordPostKind {
    Accepted,    // code 200: the entry is gone
    Refused,     // code other than 200, with msg: the entry is gone
    Failed,      // no usable reply: the entry stays
    NotPending,  // someone else has already posted it
};

struct RecordPost {
    RecordPostKind kind = RecordPostKind::Failed;
    std::string message;  // Refused: the service's msg; Failed: the failure's text
};

// What the service's answer to a send record means for the outbox.
RecordPost read_send_record_answer(const ServiceAnswer& answer);

// Posts the entry with `key` if it is still pending; logs nothing of its own.
RecordPost post_pending_record(const std::string& key);

// Posts a record that is not in the outbox (when it could not be stored).
RecordPost post_send_record(const Json& record);

// Posts every pending entry, oldest first. A record posted again is a mail
// the user has already been told about, so this stays quiet:
//   before each post   DEBUG "补报发送记录-请求参数：{record}"
//   code 200           DEBUG "补报发送记录成功"
//   refusal            DEBUG "补报发送记录失败: {msg}", and in the activity log
//                      "《{works_name}》投稿成功，更新投稿计划记录失败：{msg}"
//                      when the entry names its work
//   no reply           DEBUG "补报发送记录未得到答复，下次再报: {e}"
// An empty or absent outbox writes nothing, not even the store's lines. The
// first post without a reply ends the round, so a service that is down costs
// one time-out, not one per entry.
void post_pending_records(const std::shared_ptr<TougaoHost>& host);

// The same round within `budget` in all, for a caller that must not wait
// long (the UI thread): the wait for a round already under way and every
// request's time-out come out of it. When it is used up the round ends; the
// entries not answered stay for the worker's next tick.
void post_pending_records_within(const std::shared_ptr<TougaoHost>& host, std::chrono::milliseconds budget);
