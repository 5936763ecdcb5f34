// The ledger of submission mails (sentledger.json in the data directory).
//
// The outbox makes sure the service hears of every mail that went out; the
// ledger makes sure this client remembers it, whatever the service answers or
// forgets. One entry per mail whose end may have reached a mail server:
// written as "in_flight" just before the message's final "." is sent, made
// "sent" the moment the server accepts it (before QUIT, in the same write
// as the outbox entry), taken out again when the server refuses it outright, and
// left "uncertain" when no verdict came (a time-out, a closed connection):
// the server may have the mail. The author settles an uncertain entry in the
// plan's history: "sent" when the mail stands in the mailbox's 已发送,
// "not_sent" when it does not. Every entry stays after the record has been
// posted. Before a turn mails an editor it looks here: a mail of the same
// plan to the same channel, or to the same address, in any state, means the
// editor is not mailed again automatically.
//
// The file is a JSON array in the store's form, oldest first:
//
//     [
//         {
//             "planid": 57,
//             "channelid": 301,
//             "bianji_email": "zhang@163.com",
//             "time": "2025-01-31 10:02:00",
//             "works_name": "春天的故事",
//             "record": {"cid": "…", "email": "…", "planid": 57, "channelid": 301},
//             "key": "5f0c3a9e1d2b4c67",
//             "state": "sent",
//             "record_answered": true,
//             "pingtai": "起点中文网",
//             "bianji": "张编辑",
//             "subject": "投稿：《春天的故事》",
//             "message_id": "<0c6f…@qq.com>",
//             "provider_message_id": "<tencent_…@qq.com>",
//             "outcome": {"state": "bounced", "reason": "…", "dead_address": true}
//         }
//     ]
//
// The last four members are for the mailbox watch and are left out until
// there is something to say: the subject and the Message-ID the mail carried
// (written with the in-flight entry, before the final "."), the one the provider gave it
// in its Sent copy, and what became of the mail at the editor's side:
// {"state": "bounced", "reason", "dead_address"}, {"state": "replied",
// "time", "subject"} or {"state": "auto_replied", "time"}. A build that does
// not know them keeps them as they are and reads the rest as before; their
// journal line ({"key": k, "set": {members}}) is one it passes over.
//
// The program reads the ledger once and keeps it in memory, reading it again
// when either file changed under it; every change is on disk before it
// counts.
//
// `planid` and `channelid` are kept as received and compared as decimal text
// (57 and "57" name the same plan). `time` is the local time of the entry.
// An accepted mail whose record the service answered is dropped when the
// file is loaded once it is more than kSentLedgerKeep older than both the
// clock and the newest entry, so the file does not grow without end; its
// time counts as no earlier than that of any entry before it in the file
// (written before it), so neither a clock set years ahead nor one that ran
// years behind erases an entry still due; nor does a later entry of its plan
// more than kSentLedgerKeep younger than it (a clock put right after a file
// begun while it ran behind), for it keeps its address from the plan's other
// channels. An entry in flight or uncertain,
// or one whose record the service has not answered, is never dropped: it is
// what keeps its editor from a second mail. `record` is the send record that
// went to the outbox, so the same record can be queued again while the
// service has not answered it with 200 (`record_answered`). Entries written
// before the states existed have none of the last five members: they count
// as "sent" with the record not answered. An entry without a plan (null
// `planid`) stands for an address only: it keeps that address from a mail of
// any plan (what was saved of a damaged ledger, see LedgerDamage).
//
// A damaged ledger is kept aside (json_list_file.h) and what can still be
// read of it is kept: the whole entries ahead of the damage, and every
// address the rest of its bytes names. A missing ledger counts as damaged
// when the data directory shows that mails went out (the outbox, the
// journal or a kept-aside ledger is there), and so does one emptied (this
// program writes an empty ledger as [], never as nothing, null or {}) and a
// link to a ledger that is gone. Until the author has answered what was found
// (go_on_after_ledger_damage), no look-up answers and no change is made, so
// no editor is mailed.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json.h"
#include "utils/result.h"

inline constexpr const char* kSentLedgerFile = "sentledger.json";
// The changes made since the list was last written whole, one JSON object a
// line, oldest first: {"add": entry}, {"key": k, "state": s}, {"remove": k},
// {"answered": {"planid": p, "channelid": c}}, {"key": k, "set": {members}}.
// Once the list file is there a change costs a line and one fsync, not a
// rewrite of the list and its folder; the journal is folded into the list
// every 256 lines.
//
// The journal also carries the outbox's changes (send_record_outbox.h), so
// that an accepted mail and its send record are one durable write, and so are
// the service's answer and the record's removal: {"key": k, "state": "sent",
// "queue": outbox entry}, {"answered": {…}, "dequeue": outbox key}, and alone
// {"queue": …} or {"dequeue": …}. A build that does not know "queue" and
// "dequeue" applies the ledger's part of each line as before and passes over
// the rest: it misses no mail, and a record whose entry says "sent" without
// "record_answered" it queues again itself when the channel comes up. The
// outbox's part stands in pendingrecords.json too once the journal is folded.
inline constexpr const char* kSentLedgerJournalFile = "sentledger.journal";
inline constexpr std::chrono::hours kSentLedgerKeep{180 * 24};

enum class SentMailState {
    InFlight,   // the final "." is being sent, or was when the program ended
    Sent,       // the server accepted the mail
    Uncertain,  // the "." left and no verdict came
    // The author looked in the mailbox's 已发送 and found the mail of unknown
    // outcome was never sent: the entry stays, so the history still shows
    // it, and no longer keeps its editor from being mailed. Written as
    // "not_sent", which a build that does not know it reads as uncertain:
    // it then keeps that editor from a mail, and reads the rest as before.
    NotSent,
};

// What became of an accepted mail at the editor's side, as the author's
// mailbox told it later.
enum class SentMailOutcomeKind {
    None,
    Bounced,      // a bounce came back; `reason` is its diagnostic
    Replied,      // the editor answered; `time` and `subject` are the reply's
    AutoReplied,  // a machine answered for the editor; never a reply
};

struct SentMailOutcome {
    SentMailOutcomeKind kind = SentMailOutcomeKind::None;
    std::string reason;         // a bounce's diagnostic, as the report gives it
    bool dead_address = false;  // a bounce said the address does not work
    std::string time;           // the reply's arrival, local time as the ledger writes times
    std::string subject;        // the reply's subject, UTF-8
    bool operator==(const SentMailOutcome&) const = default;
};

struct SentMail {
    Json planid;
    Json channelid;
    std::string bianji_email;
    std::string works_name;
    Json record;  // the send record body, as posted
    std::string pingtai;
    std::string bianji;
    SentMailState state = SentMailState::Sent;
    bool record_answered = false;
    std::string key;  // tells entries apart; set by add_sent_mail
    // The Message-ID the mail carries, with its angle brackets; empty for an
    // entry written before mails carried one of the client's own.
    std::string message_id;
    // The Message-ID the provider filed the mail under in Sent (QQ gives its
    // own); empty until the Sent copy was read.
    std::string provider_message_id;
    SentMailOutcome outcome;
    std::string subject;  // the mail's subject as sent, which a reply repeats; empty in older entries
};

// A change of the outbox written in the ledger's journal, alone or with a
// change of the ledger in the same line: an outbox entry to add (`queue`,
// as pendingrecords.json holds it), or the key of one to take out
// (`dequeue`).
// NOLINTNEXTLINE(bugprone-exception-escape): its implicit moves are those of Json, declared noexcept by nlohmann::json
struct OutboxChange {
    Json queue = nullptr;  // none
    std::string dequeue;   // empty for none
    bool empty() const { return queue.is_null() && dequeue.empty(); }
};

// Appends `mail` in its state, stamped with the engine's clock; its key is
// written back into `mail`.
Status add_sent_mail(SentMail& mail);

// Part of reset_process_state: the ledger kept in memory is dropped, so the
// next look reads the files.
void forget_ledger_in_memory();

// Moves the entry `key` to `state`, and makes `with` in the same write (an
// entry that is gone is a failure: it should have been there).
Status set_sent_mail_state(const std::string& key, SentMailState state, const OutboxChange& with = {});

// Takes the entry `key` out: its mail was refused outright.
Status remove_sent_mail(const std::string& key);

// Writes `change` alone as a line of the journal. Fails, writing nothing,
// when the ledger has neither its list nor its journal on disk (the outbox
// then writes its own file) or cannot be read. Allowed while a damaged
// ledger awaits the author's answer: it changes no entry.
Status write_outbox_change(const OutboxChange& change);

// The outbox's changes the journal holds, oldest first, with the ledger read
// again first when its files changed. The caller holds the store's lock.
Result<std::vector<OutboxChange>> outbox_changes_in_journal();

// An entry with the local time it was written at, as written.
struct DatedSentMail {
    SentMail mail;
    std::string time;
};

// Sets the entry's outcome. ok, or why not.
Status set_sent_mail_outcome(const std::string& key, const SentMailOutcome& outcome);

// Keeps the Message-ID the provider gave the mail of entry `key`. ok, or why not.
Status set_provider_message_id(const std::string& key, const std::string& provider_message_id);

// Every entry of a mail sent from the author's mailbox `sender` (the send
// record's "email"), of any plan, oldest first. Fails when the ledger cannot
// be read.
Result<std::vector<DatedSentMail>> sent_mails_from(const std::string& sender);

// The earliest entry of a mail from `sender` to `bianji_email`, of any plan,
// whose bounce said the address does not work and whose mark the author has
// not undone; nothing when there is none. Fails when the ledger cannot be read.
Result<std::optional<SentMail>> dead_address_entry(const std::string& sender, const std::string& bianji_email);

// The author undid the dead-address mark of `bianji_email`: every entry of a
// mail from `sender` to it keeps its bounce but no longer keeps the address
// from a mail. ok, or why not.
Status restore_dead_address(const std::string& sender, const std::string& bianji_email);

// Notes that the service answered the record of plan `planid` for channel
// `channelid` with 200, in that channel's entries whatever their state: a
// save that failed after the server accepted the mail may have left the
// entry in flight, to be made "sent" later. `with` is made in the same
// write, even when no entry changes.
Status mark_record_answered(const Json& planid, const Json& channelid, const OutboxChange& with = {});

// Every entry of plan `planid`, oldest first. Fails when the ledger cannot
// be read.
Result<std::vector<DatedSentMail>> sent_mails_of_plan(const Json& planid);

struct SentMailHit {
    std::optional<SentMail> found;  // the earliest matching entry
    bool same_channel = false;      // `found` is of this very channel, not only of the address
};

// The entry of plan `planid` for channel `channelid`, or else for the address
// `bianji_email`; an entry the author found was never sent is no match. An
// empty address matches nothing. Fails when the ledger
// cannot be read.
Result<SentMailHit> find_sent_mail(const Json& planid, const Json& channelid, const std::string& bianji_email);

// Two mailbox addresses name the same mailbox when they are equal after
// blanks around them are removed and ASCII letters are folded to lower case.
// The local part is folded too: the providers the client mails to treat it
// without regard to case, and a wrong "same" costs one missing mail where a
// wrong "different" costs a second one.
bool same_mail_address(const std::string& a, const std::string& b);

// What was found of a ledger that could not be read as it should.
struct LedgerDamage {
    bool missing = false;                // no ledger, though `traces` show mails went out
    bool emptied = false;                // as `missing`, but the file is there and holds nothing ("", null, {})
    std::vector<std::string> traces;     // those files: the outbox, the journal, kept-aside ledgers
    std::string kept_path;               // the damaged ledger kept aside, or the newest kept copy read instead
    std::size_t entries_kept = 0;        // entries that could still be read (a journal's among them)
    std::vector<std::string> addresses;  // mailboxes the unreadable rest of the bytes names
};

// The damage found in the ledger while the author has not answered it yet;
// nothing when the ledger is sound. Fails when the ledger cannot be read.
Result<std::optional<LedgerDamage>> ledger_damage_awaiting_answer();

// The author chose to go on after a damaged ledger: the ledger is written
// whole from what was kept, with an entry for each address the damaged bytes
// name (an uncertain mail of any plan) and one for each send record of
// `outbox_records` (the records the outbox holds: an accepted mail of that
// plan and channel) that no entry stands for. From then on the ledger is in
// use again. ok, or why not (the damage then still awaits an answer).
Status go_on_after_ledger_damage(const std::vector<Json>& outbox_records);

// The mailbox addresses named in `bytes` (text that may be cut short or
// damaged), each once, in the order found.
std::vector<std::string> mail_addresses_in(std::string_view bytes);
