#include "api/tougao_api/records/sent_ledger.h"

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/run/tougao_clock.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/atomic_file.h"
#include "utils/fileUtils/json_list_file.h"
#include "utils/fileUtils/keep_aside.h"
#include "utils/fileUtils/utf8_path.h"
#include "utils/local_time.h"
#include "utils/random_key.h"
#include "utils/text.h"

namespace {

// The ledger is read once and kept in memory; every change goes to disk
// before it counts. A change is a line appended to the journal, one fsync,
// where a rewrite of the list costs two (the file and its folder) and, for a
// long list (a run of thousands of editors, half a year of mails),
// megabytes; the journal is folded into the list every kJournalLinesPerFold
// lines. Only an empty ledger, and one whose list file is not there yet, is
// written whole.
constexpr size_t kRewriteUpTo = 0;
constexpr size_t kJournalLinesPerFold = 256;

std::string member_text(const Json& entry, const char* member)
{
    const auto it = entry.find(member);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const char* state_name(SentMailState state)
{
    switch (state) {
    case SentMailState::InFlight: return "in_flight";
    case SentMailState::Sent: return "sent";
    case SentMailState::Uncertain: return "uncertain";
    case SentMailState::NotSent: return "not_sent";
    }
    return "uncertain";
}

// An entry without a state was written when every entry was an accepted
// mail; one whose state reads as nothing known is treated as uncertain,
// which still keeps its editor from a second mail.
SentMailState state_named(const Json& name)
{
    if (name == "sent") return SentMailState::Sent;
    if (name == "in_flight") return SentMailState::InFlight;
    if (name == "not_sent") return SentMailState::NotSent;
    return SentMailState::Uncertain;
}

SentMailState state_of(const Json& entry)
{
    const auto it = entry.find("state");
    if (it == entry.end()) return SentMailState::Sent;
    return state_named(*it);
}

const char* outcome_name(SentMailOutcomeKind kind)
{
    switch (kind) {
    case SentMailOutcomeKind::Bounced: return "bounced";
    case SentMailOutcomeKind::Replied: return "replied";
    case SentMailOutcomeKind::AutoReplied: return "auto_replied";
    case SentMailOutcomeKind::None: break;
    }
    return "";
}

Json outcome_json(const SentMailOutcome& outcome)
{
    Json json = Json::object();
    json["state"] = outcome_name(outcome.kind);
    switch (outcome.kind) {
    case SentMailOutcomeKind::Bounced:
        json["reason"] = outcome.reason;
        json["dead_address"] = outcome.dead_address;
        break;
    case SentMailOutcomeKind::Replied:
        json["time"] = outcome.time;
        json["subject"] = outcome.subject;
        break;
    case SentMailOutcomeKind::AutoReplied: json["time"] = outcome.time; break;
    case SentMailOutcomeKind::None: break;
    }
    return json;
}

// An outcome that reads as nothing known is none: it changes no look-up.
SentMailOutcome outcome_of(const Json& entry)
{
    const auto it = entry.find("outcome");
    if (it == entry.end() || !it->is_object()) return {};
    SentMailOutcome outcome;
    const Json& state = (*it)["state"];
    if (state == "bounced") {
        outcome.kind = SentMailOutcomeKind::Bounced;
    } else if (state == "replied") {
        outcome.kind = SentMailOutcomeKind::Replied;
    } else if (state == "auto_replied") {
        outcome.kind = SentMailOutcomeKind::AutoReplied;
    } else {
        return {};
    }
    outcome.reason = member_text(*it, "reason");
    const auto dead = it->find("dead_address");
    outcome.dead_address = dead != it->end() && *dead == true;
    outcome.time = member_text(*it, "time");
    outcome.subject = member_text(*it, "subject");
    return outcome;
}

SentMail sent_mail_of(const Json& entry)
{
    const auto answered = entry.find("record_answered");
    return {entry.value("planid", Json()),
            entry.value("channelid", Json()),
            member_text(entry, "bianji_email"),
            member_text(entry, "works_name"),
            entry.value("record", Json()),
            member_text(entry, "pingtai"),
            member_text(entry, "bianji"),
            state_of(entry),
            answered != entry.end() && *answered == true,
            member_text(entry, "key"),
            member_text(entry, "message_id"),
            member_text(entry, "provider_message_id"),
            outcome_of(entry),
            member_text(entry, "subject")};
}

// An id as the look-ups compare it; empty for none, or for one out of range.
std::string id_key(const Json& id)
{
    try {
        return id.is_null() ? std::string() : id_text(id);
    } catch (const std::out_of_range&) {
        return {};
    }
}

// An address as same_mail_address compares it: without the blanks around it,
// ASCII letters in lower case. A look-up then compares it to each entry's as
// plain text, which matters in a ledger of thousands of entries.
std::string mailbox_key(const std::string& address)
{
    std::string key(trimmed(address));
    for (char& c : key) c = ascii_lower(c);
    return key;
}

// One entry as the ledger keeps it in memory: its exact JSON in short form,
// which the list file holds laid out, and what the look-ups need of it.
// Writing the list is then laying out texts, without a JSON value in sight.
struct KeptEntry {
    explicit KeptEntry(const Json& entry);

    std::string text;
    std::string planid;
    std::string channelid;
    std::string mailbox;  // bianji_email as same_mail_address compares it
    std::string sender;   // the record's "email", the author's mailbox, compared so too
    bool dead_address = false;
    std::string key;
    SentMailState state = SentMailState::Sent;
    bool record_answered = false;
    std::optional<TougaoTime> time;
    bool is_object = false;
};

KeptEntry::KeptEntry(const Json& entry) : text(list_entry_text(entry)), is_object(entry.is_object())
{
    if (!is_object) return;
    planid = id_key(entry.value("planid", Json()));
    channelid = id_key(entry.value("channelid", Json()));
    mailbox = mailbox_key(member_text(entry, "bianji_email"));
    key = member_text(entry, "key");
    const auto record = entry.find("record");
    if (record != entry.end() && record->is_object()) sender = mailbox_key(member_text(*record, "email"));
    const SentMailOutcome outcome = outcome_of(entry);
    dead_address = outcome.kind == SentMailOutcomeKind::Bounced && outcome.dead_address;
    state = state_of(entry);
    const auto answered = entry.find("record_answered");
    record_answered = answered != entry.end() && *answered == true;
    const std::string stamp = member_text(entry, "time");
    if (!stamp.empty()) time = parse_local_time(stamp);
}

Json entry_json(const KeptEntry& kept) { return Json::parse(kept.text); }

// Whether the ledger may forget `entry` once it is old: an accepted mail
// the service has on its records. Every other entry may stand for a mail
// nobody else remembers.
bool may_be_dropped(const KeptEntry& entry)
{
    return entry.is_object && entry.state == SentMailState::Sent && entry.record_answered;
}

// The entries worth keeping. An entry goes only when it may be dropped and
// is older than kSentLedgerKeep by the clock and by the newest entry both, so
// a clock set years ahead alone erases nothing. Its time counts as no
// earlier than the latest before it in the file, which was written before
// it: entries stamped while the clock ran years behind are as young as the
// entries around them. One whose time cannot be read is kept: forgetting a
// mail is the one mistake the ledger must not make. The clock is read only
// when some entry is old by the newest one.
void drop_old_entries(std::vector<KeptEntry>& entries)
{
    std::optional<TougaoTime> newest;
    for (const KeptEntry& entry : entries) {
        if (entry.time && (!newest || *entry.time > *newest)) newest = entry.time;
    }
    // Near the clock's earliest time the subtraction below would overflow.
    if (!newest || *newest < TougaoTime::min() + kSentLedgerKeep) return;
    const auto old_at = [&entries](TougaoTime limit) {
        std::vector<bool> old(entries.size(), false);
        std::optional<TougaoTime> latest;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const KeptEntry& entry = entries[i];
            if (entry.time && (!latest || *entry.time > *latest)) latest = entry.time;
            old[i] = entry.time && *latest < limit;
        }
        return old;
    };
    const std::vector<bool> old_by_newest = old_at(*newest - kSentLedgerKeep);
    bool any_droppable = false;
    for (std::size_t i = 0; i < entries.size(); ++i)
        any_droppable = any_droppable || (old_by_newest[i] && may_be_dropped(entries[i]));
    if (!any_droppable) return;
    const TougaoTime reference = std::min(tougao_now(), *newest);
    if (reference < TougaoTime::min() + kSentLedgerKeep) return;
    const std::vector<bool> aged = old_at(reference - kSentLedgerKeep);
    // An entry is kept while a later entry of its plan is more than
    // kSentLedgerKeep younger than it: the plan went on mailing after a jump
    // the clock may have made (a file begun while it ran years behind has
    // nothing earlier to date its entries by), and each entry keeps its
    // address from the plan's other channels. A long pause of a plan reads
    // the same, and keeping is the safe mistake.
    std::vector<bool> before_a_jump(entries.size(), false);
    {
        std::vector<std::optional<TougaoTime>> counted(entries.size());
        std::optional<TougaoTime> latest;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].time && (!latest || *entries[i].time > *latest)) latest = entries[i].time;
            if (entries[i].time) counted[i] = latest;
        }
        std::map<std::string, TougaoTime> newest_after;  // plan: the newest time after the entry
        for (std::size_t i = entries.size(); i-- > 0;) {
            const KeptEntry& entry = entries[i];
            if (!entry.is_object) continue;
            const auto later = newest_after.find(entry.planid);
            if (counted[i] && later != newest_after.end() && later->second - *counted[i] > kSentLedgerKeep)
                before_a_jump[i] = true;
            if (entry.time && (later == newest_after.end() || *entry.time > later->second))
                newest_after[entry.planid] = *entry.time;
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (aged[i] && may_be_dropped(entries[i]) && !before_a_jump[i]) continue;
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
}

// What the ledger keeps beside its entries, guarded by the store's lock
// like them: the outbox's changes the journal holds, in the order written
// (read with the ledger's files, added to as lines are written, emptied
// with the journal), and whether the last read dropped old entries the list
// file still holds, so that the next change writes the list whole, as
// short as it now is.
struct LedgerBeside {
    std::vector<OutboxChange> outbox_changes;
    bool dropped_since_written = false;
};

LedgerBeside& beside()
{
    // Never destroyed, like the ledger itself.
    static auto* kept = new LedgerBeside;
    return *kept;
}

std::vector<OutboxChange>& journal_outbox_changes() { return beside().outbox_changes; }

void drop_old_entries_after_reading(std::vector<KeptEntry>& entries)
{
    const std::size_t read = entries.size();
    drop_old_entries(entries);
    beside().dropped_since_written = entries.size() < read;
}

// ---- changes, as made in memory and as written to the journal ---------------

void add_entry(std::vector<KeptEntry>& entries, const Json& entry)
{
    const KeptEntry kept(entry);
    if (!kept.key.empty()) {
        // Written twice (a fold cut short before the journal was emptied): once.
        for (const KeptEntry& held : entries) {
            if (held.key == kept.key) return;
        }
    }
    entries.push_back(kept);
}

bool set_state(std::vector<KeptEntry>& entries, const std::string& key, SentMailState state)
{
    for (KeptEntry& entry : entries) {
        if (!entry.is_object || entry.key != key) continue;
        Json json = entry_json(entry);
        json["state"] = state_name(state);
        entry = KeptEntry(json);
        return true;
    }
    return false;
}

// Sets the members of `members` (an object) in the entry `key`.
bool set_members(std::vector<KeptEntry>& entries, const std::string& key, const Json& members)
{
    if (!members.is_object()) return false;
    for (KeptEntry& entry : entries) {
        if (!entry.is_object || entry.key != key) continue;
        Json json = entry_json(entry);
        for (const auto& [name, value] : members.items()) json[name] = value;
        entry = KeptEntry(json);
        return true;
    }
    return false;
}

bool remove_entry(std::vector<KeptEntry>& entries, const std::string& key)
{
    return std::erase_if(entries, [&](const KeptEntry& entry) { return entry.is_object && entry.key == key; }) > 0;
}

bool set_answered(std::vector<KeptEntry>& entries, const std::string& planid, const std::string& channelid)
{
    bool changed = false;
    for (KeptEntry& entry : entries) {
        // In any state: the "sent" state of an accepted mail may not have
        // reached the disk yet, and it must not post its record again then.
        if (!entry.is_object || entry.record_answered) continue;
        if (entry.planid.empty() || entry.planid != planid || entry.channelid != channelid) continue;
        Json json = entry_json(entry);
        json["record_answered"] = true;
        entry = KeptEntry(json);
        changed = true;
    }
    return changed;
}

// The outbox's part of a journal line, if it has one.
OutboxChange outbox_change_of(const Json& change)
{
    OutboxChange found;
    const auto queued = change.find("queue");
    if (queued != change.end() && queued->is_object()) found.queue = *queued;
    found.dequeue = member_text(change, "dequeue");
    return found;
}

// `change` with the outbox's part of `with` added to it.
Json with_outbox_change(Json change, const OutboxChange& with)
{
    if (!with.queue.is_null()) change["queue"] = with.queue;
    if (!with.dequeue.empty()) change["dequeue"] = with.dequeue;
    return change;
}

// Applies one change of the journal again; a change that reads as nothing
// known is passed over.
void replay(std::vector<KeptEntry>& entries, const Json& change)
{
    if (OutboxChange outbox = outbox_change_of(change); !outbox.empty()) {
        journal_outbox_changes().push_back(std::move(outbox));
    }
    if (change.contains("add")) {
        add_entry(entries, change["add"]);
    } else if (change.contains("key") && change.contains("state")) {
        set_state(entries, member_text(change, "key"), state_named(change["state"]));
    } else if (change.contains("key") && change.contains("set")) {
        set_members(entries, member_text(change, "key"), change["set"]);
    } else if (change.contains("remove")) {
        remove_entry(entries, member_text(change, "remove"));
    } else if (change.contains("answered")) {
        const Json& ids = change["answered"];
        if (ids.is_object())
            set_answered(entries, id_key(ids.value("planid", Json())), id_key(ids.value("channelid", Json())));
    }
}

// ---- a ledger that is damaged or missing -------------------------------------

// What the last read of the ledger found wrong with it, until the author
// answers. Guarded by the store's lock, like the entries.
std::optional<LedgerDamage>& found_damage()
{
    // Never destroyed, like the ledger itself.
    static auto* damage = new std::optional<LedgerDamage>;
    return *damage;
}

constexpr const char* kAwaitingAnswer = "已投递记录文件 sentledger.json 损坏或缺失，等待作者选择是否继续投稿";

// The files of the data directory that show mails went out before, and the
// newest kept-aside ledger among them (empty when there is none).
struct Traces {
    std::vector<std::string> names;
    std::string newest_kept;
    std::vector<std::string> kept_paths;  // every kept-aside ledger, newest last
};

Traces traces_of_earlier_mails()
{
    namespace fs = std::filesystem;
    Traces traces;
    const fs::path dir = path_from_utf8(app_file_manager.user_data_dir());
    std::vector<std::string> kept;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = utf8_from_path(it->path().filename());
        if (name == kPendingRecordsFile || name == kSentLedgerJournalFile) traces.names.push_back(name);
        if (is_kept_aside_copy_of(name, kSentLedgerFile)) kept.push_back(name);
    }
    std::sort(traces.names.begin(), traces.names.end());
    // The names say when: the newest sorts last, "-2" after the plain name.
    std::sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    if (!kept.empty()) traces.newest_kept = utf8_from_path(dir / path_from_utf8(kept.back()));
    for (const std::string& name : kept) {
        traces.names.push_back(name);
        traces.kept_paths.push_back(utf8_from_path(dir / path_from_utf8(name)));
    }
    return traces;
}

// Takes what can be read of damaged ledger bytes into `entries` and `damage`.
void keep_what_can_be_read(std::vector<KeptEntry>& entries, LedgerDamage& damage, const std::vector<Json>& readable,
                           std::string_view unreadable_rest)
{
    for (const Json& entry : readable) add_entry(entries, entry);
    damage.addresses = mail_addresses_in(unreadable_rest);
}

// Adds the addresses every other kept-aside ledger names to `damage`: the
// copies are named by a clock that may have been wrong, so the newest by
// name need not be the last one kept, and an address only an older copy
// still names must keep its editor from a second mail too.
void add_addresses_of_kept_copies(LedgerDamage& damage, const std::string& read_already)
{
    for (const std::string& path : traces_of_earlier_mails().kept_paths) {
        if (path == read_already) continue;
        const Result<std::string> bytes = read_whole_file(path_from_utf8(path));
        if (!bytes) continue;
        for (std::string& address : mail_addresses_in(*bytes)) {
            const bool known = std::any_of(damage.addresses.begin(), damage.addresses.end(),
                                           [&](const std::string& a) { return same_mail_address(a, address); });
            if (!known) damage.addresses.push_back(std::move(address));
        }
    }
}

// Runs on the list file's entries each time the ledger is read: notes what
// is wrong with it, if anything, and keeps what can be read.
void look_at_list(std::vector<KeptEntry>& entries, const JsonList& list)
{
    // The journal's lines come next, the outbox's changes among them.
    journal_outbox_changes().clear();
    std::optional<LedgerDamage>& damage = found_damage();
    damage.reset();
    if (list.kept_aside) {
        LedgerDamage found;
        found.kept_path = *list.kept_aside;
        keep_what_can_be_read(entries, found, list.readable, list.unreadable_rest);
        add_addresses_of_kept_copies(found, found.kept_path);
        damage = std::move(found);
        return;
    }
    if (!list.missing && !list.empty) return;
    const Traces traces = traces_of_earlier_mails();
    if (traces.names.empty()) return;  // no mail ever went out from here
    LedgerDamage found;
    found.missing = list.missing;
    found.emptied = list.empty;
    found.traces = traces.names;
    if (!traces.newest_kept.empty()) {
        found.kept_path = traces.newest_kept;
        const Result<std::string> bytes = read_whole_file(path_from_utf8(traces.newest_kept));
        if (bytes) {
            std::size_t end = 0;
            const std::vector<Json> readable = readable_list_entries(*bytes, end);
            keep_what_can_be_read(entries, found, readable, std::string_view(*bytes).substr(end));
        } else {
            logger.error("读取另存的已投递记录 " + log_text(traces.newest_kept) + " 失败: " + log_text(bytes.error()));
        }
    }
    add_addresses_of_kept_copies(found, traces.newest_kept);
    damage = std::move(found);
}

// An entry that keeps `address` from a mail of any plan: the outcome of
// whatever mail the damaged bytes stood for is unknown.
Json address_entry(const std::string& address)
{
    Json entry = Json::object();
    entry["planid"] = nullptr;
    entry["channelid"] = nullptr;
    entry["bianji_email"] = address;
    entry["time"] = format_local_time(tougao_now());
    entry["works_name"] = "";
    entry["record"] = nullptr;
    entry["key"] = random_key();
    entry["state"] = state_name(SentMailState::Uncertain);
    entry["record_answered"] = false;
    entry["pingtai"] = "";
    entry["bianji"] = "";
    return entry;
}

// An entry for the accepted mail a send record of the outbox stands for.
Json outbox_entry(const Json& record)
{
    Json entry = Json::object();
    entry["planid"] = record.value("planid", Json());
    entry["channelid"] = record.value("channelid", Json());
    entry["bianji_email"] = "";
    entry["time"] = format_local_time(tougao_now());
    entry["works_name"] = "";
    entry["record"] = record;
    entry["key"] = random_key();
    entry["state"] = state_name(SentMailState::Sent);
    entry["record_answered"] = false;
    entry["pingtai"] = "";
    entry["bianji"] = "";
    return entry;
}

// ---- the list in memory and its two files ---------------------------------

// Guarded by the store's lock, which every look-up and change holds.
JsonListFile<KeptEntry>& ledger_file()
{
    // Never destroyed: a worker may record a mail while the process ends.
    static auto* file = new JsonListFile<KeptEntry>(
        app_file_manager, kSentLedgerFile, JsonListJournal{kSentLedgerJournalFile, kRewriteUpTo, kJournalLinesPerFold},
        replay, drop_old_entries_after_reading, look_at_list, [] {
            // The outbox's changes go into its own file before the journal
            // that holds them is emptied.
            Status written = write_outbox_before_journal_emptied(journal_outbox_changes());
            if (written) journal_outbox_changes().clear();
            return written;
        });
    return *file;
}

}  // namespace

void forget_ledger_in_memory()
{
    std::lock_guard lock(app_file_manager.lock());
    ledger_file().forget_loaded();
    // Found again from the files at the next read, as a fresh process would.
    found_damage().reset();
    beside() = LedgerBeside{};
}

namespace {

// The entries as the files hold them, unless the ledger awaits the author's
// answer to damage. The caller holds the store's lock.
Result<std::vector<KeptEntry>*> usable_entries()
{
    Result<std::vector<KeptEntry>*> entries = ledger_file().entries();
    if (!entries) return entries;
    if (found_damage()) return fail(kAwaitingAnswer);
    return entries;
}

// Runs `change` on the entries in memory, which then commits what it
// changed.
template <typename Change>
Status change_ledger(Change change)
{
    try {
        std::lock_guard lock(app_file_manager.lock());
        const Result<std::vector<KeptEntry>*> entries = usable_entries();
        if (!entries) return fail(entries.error());
        return change(**entries);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

// Puts the change just made on disk, with the outbox's change `with` in the
// same line. The outbox's change counts from now on, so that a fold of the
// journal in this very write puts it into the outbox's file; should the
// write fail, the files are read again, and it with them.
Status committed(const Json& change, const OutboxChange& with = {})
{
    if (!with.empty()) journal_outbox_changes().push_back(with);
    if (!beside().dropped_since_written) return ledger_file().commit(with_outbox_change(change, with));
    Status written = ledger_file().rewrite();
    if (written) beside().dropped_since_written = false;
    return written;
}

Status no_entry(const std::string& key) { return fail("no entry " + key + " in " + kSentLedgerFile); }

}  // namespace

Status add_sent_mail(SentMail& mail)
{
    mail.key = random_key();
    Json entry = Json::object();
    entry["planid"] = mail.planid;
    entry["channelid"] = mail.channelid;
    entry["bianji_email"] = mail.bianji_email;
    entry["time"] = format_local_time(tougao_now());
    entry["works_name"] = mail.works_name;
    entry["record"] = mail.record;
    entry["key"] = mail.key;
    entry["state"] = state_name(mail.state);
    entry["record_answered"] = mail.record_answered;
    entry["pingtai"] = mail.pingtai;
    entry["bianji"] = mail.bianji;
    if (!mail.subject.empty()) entry["subject"] = mail.subject;
    if (!mail.message_id.empty()) entry["message_id"] = mail.message_id;
    if (!mail.provider_message_id.empty()) entry["provider_message_id"] = mail.provider_message_id;
    if (mail.outcome.kind != SentMailOutcomeKind::None) entry["outcome"] = outcome_json(mail.outcome);
    return change_ledger([&](std::vector<KeptEntry>& entries) -> Status {
        add_entry(entries, entry);
        return committed(Json{{"add", entry}});
    });
}

Status set_sent_mail_state(const std::string& key, SentMailState state, const OutboxChange& with)
{
    return change_ledger([&](std::vector<KeptEntry>& entries) -> Status {
        if (!set_state(entries, key, state)) return no_entry(key);
        return committed(Json{{"key", key}, {"state", state_name(state)}}, with);
    });
}

Status write_outbox_change(const OutboxChange& change)
{
    if (change.empty()) return {};
    try {
        std::lock_guard lock(app_file_manager.lock());
        // Not usable_entries: this changes no entry, and a damaged ledger's
        // journal may hold the very record being taken out.
        const Result<std::vector<KeptEntry>*> entries = ledger_file().entries();
        if (!entries) return fail(entries.error());
        journal_outbox_changes().push_back(change);
        Status written = ledger_file().append_only(with_outbox_change(Json::object(), change));
        // Nothing written: the change does not count.
        if (!written) journal_outbox_changes().pop_back();
        return written;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Result<std::vector<OutboxChange>> outbox_changes_in_journal()
{
    try {
        std::lock_guard lock(app_file_manager.lock());
        const Result<std::vector<KeptEntry>*> entries = ledger_file().entries();
        if (!entries) return fail(entries.error());
        return journal_outbox_changes();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

namespace {

Status set_sent_mail_members(const std::string& key, const Json& members)
{
    return change_ledger([&](std::vector<KeptEntry>& entries) -> Status {
        if (!set_members(entries, key, members)) return no_entry(key);
        return committed(Json{{"key", key}, {"set", members}});
    });
}

// The entries whose text `pick` chooses, parsed outside the store's lock.
template <typename Pick>
Result<std::vector<DatedSentMail>> entries_picked(Pick pick)
{
    try {
        std::vector<std::string> texts;
        {
            std::lock_guard lock(app_file_manager.lock());
            const Result<std::vector<KeptEntry>*> entries = usable_entries();
            if (!entries) return fail(entries.error());
            for (const KeptEntry& entry : **entries) {
                if (entry.is_object && pick(entry)) texts.push_back(entry.text);
            }
        }
        std::vector<DatedSentMail> mails;
        mails.reserve(texts.size());
        for (const std::string& text : texts) {
            const Json entry = Json::parse(text);
            mails.push_back({sent_mail_of(entry), member_text(entry, "time")});
        }
        return mails;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace

Status set_sent_mail_outcome(const std::string& key, const SentMailOutcome& outcome)
{
    return set_sent_mail_members(key, Json{{"outcome", outcome_json(outcome)}});
}

Status set_provider_message_id(const std::string& key, const std::string& provider_message_id)
{
    return set_sent_mail_members(key, Json{{"provider_message_id", provider_message_id}});
}

Result<std::vector<DatedSentMail>> sent_mails_from(const std::string& sender)
{
    const std::string mailbox = mailbox_key(sender);
    if (mailbox.empty()) return std::vector<DatedSentMail>{};
    return entries_picked([&](const KeptEntry& entry) { return entry.sender == mailbox; });
}

Result<std::optional<SentMail>> dead_address_entry(const std::string& sender, const std::string& bianji_email)
{
    const std::string from = mailbox_key(sender);
    const std::string to = mailbox_key(bianji_email);
    if (from.empty() || to.empty()) return std::optional<SentMail>{};
    Result<std::vector<DatedSentMail>> dead = entries_picked(
        [&](const KeptEntry& entry) { return entry.dead_address && entry.sender == from && entry.mailbox == to; });
    if (!dead) return fail(dead.error());
    if (dead->empty()) return std::optional<SentMail>{};
    return std::optional<SentMail>{dead->front().mail};
}

Status restore_dead_address(const std::string& sender, const std::string& bianji_email)
{
    const std::string from = mailbox_key(sender);
    const std::string to = mailbox_key(bianji_email);
    const Result<std::vector<DatedSentMail>> dead = entries_picked(
        [&](const KeptEntry& entry) { return entry.dead_address && entry.sender == from && entry.mailbox == to; });
    if (!dead) return fail(dead.error());
    for (const DatedSentMail& entry : *dead) {
        SentMailOutcome outcome = entry.mail.outcome;
        outcome.dead_address = false;
        Status saved = set_sent_mail_outcome(entry.mail.key, outcome);
        if (!saved) return saved;
    }
    return {};
}

Status remove_sent_mail(const std::string& key)
{
    return change_ledger([&](std::vector<KeptEntry>& entries) -> Status {
        if (!remove_entry(entries, key)) return no_entry(key);
        return committed(Json{{"remove", key}});
    });
}

Status mark_record_answered(const Json& planid, const Json& channelid, const OutboxChange& with)
{
    return change_ledger([&](std::vector<KeptEntry>& entries) -> Status {
        if (!set_answered(entries, id_key(planid), id_key(channelid)) && with.empty()) return {};
        return committed(Json{{"answered", {{"planid", planid}, {"channelid", channelid}}}}, with);
    });
}

Result<SentMailHit> find_sent_mail(const Json& planid, const Json& channelid, const std::string& bianji_email)
{
    try {
        const std::string plan = id_key(planid);
        const std::string channel = id_key(channelid);
        const std::string mailbox = mailbox_key(bianji_email);
        std::optional<std::string> by_channel;
        std::optional<std::string> by_address;
        {
            std::lock_guard lock(app_file_manager.lock());
            const Result<std::vector<KeptEntry>*> entries = usable_entries();
            if (!entries) return fail(entries.error());
            for (const KeptEntry& entry : **entries) {
                // An entry without a plan keeps its address from every plan.
                const bool any_plan = entry.planid.empty();
                if (!entry.is_object || plan.empty() || (!any_plan && entry.planid != plan)) continue;
                if (entry.state == SentMailState::NotSent) continue;
                // The channel's own entry first: it is that mail's record
                // that may still have to reach the service.
                if (!by_channel && !any_plan && !channel.empty() && entry.channelid == channel) by_channel = entry.text;
                if (!by_address && !entry.mailbox.empty() && entry.mailbox == mailbox) by_address = entry.text;
            }
        }
        if (by_channel) return SentMailHit{sent_mail_of(Json::parse(*by_channel)), true};
        if (by_address) return SentMailHit{sent_mail_of(Json::parse(*by_address)), false};
        return SentMailHit{};
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Result<std::vector<DatedSentMail>> sent_mails_of_plan(const Json& planid)
{
    try {
        const std::string plan = id_key(planid);
        std::vector<std::string> texts;
        {
            std::lock_guard lock(app_file_manager.lock());
            const Result<std::vector<KeptEntry>*> entries = ledger_file().entries();
            if (!entries) return fail(entries.error());
            for (const KeptEntry& entry : **entries) {
                if (entry.is_object && !plan.empty() && entry.planid == plan) texts.push_back(entry.text);
            }
        }
        // Parsed outside the lock: a worker waits for it before each mail.
        std::vector<DatedSentMail> mails;
        mails.reserve(texts.size());
        for (const std::string& text : texts) {
            const Json entry = Json::parse(text);
            mails.push_back({sent_mail_of(entry), member_text(entry, "time")});
        }
        return mails;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Result<std::optional<LedgerDamage>> ledger_damage_awaiting_answer()
{
    try {
        std::lock_guard lock(app_file_manager.lock());
        const Result<std::vector<KeptEntry>*> entries = ledger_file().entries();
        if (!entries) return fail(entries.error());
        std::optional<LedgerDamage> damage = found_damage();
        if (damage) {
            damage->entries_kept = static_cast<std::size_t>(std::count_if(
                (*entries)->begin(), (*entries)->end(), [](const KeptEntry& entry) { return entry.is_object; }));
        }
        return damage;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Status go_on_after_ledger_damage(const std::vector<Json>& outbox_records)
{
    try {
        std::lock_guard lock(app_file_manager.lock());
        const Result<std::vector<KeptEntry>*> read = ledger_file().entries();
        if (!read) return fail(read.error());
        if (!found_damage()) return {};
        std::vector<KeptEntry>& entries = **read;
        for (const std::string& address : found_damage()->addresses) {
            const std::string mailbox = mailbox_key(address);
            const bool named = std::any_of(entries.begin(), entries.end(), [&](const KeptEntry& entry) {
                return entry.is_object && entry.planid.empty() && entry.mailbox == mailbox;
            });
            if (!named) add_entry(entries, address_entry(address));
        }
        for (const Json& record : outbox_records) {
            if (!record.is_object()) continue;
            const std::string plan = id_key(record.value("planid", Json()));
            const std::string channel = id_key(record.value("channelid", Json()));
            if (plan.empty() || channel.empty()) continue;
            const bool named = std::any_of(entries.begin(), entries.end(), [&](const KeptEntry& entry) {
                return entry.is_object && entry.planid == plan && entry.channelid == channel;
            });
            if (!named) add_entry(entries, outbox_entry(record));
        }
        // Whole, never as a journal line: the list file being there again is
        // what tells the next start that the answer was given.
        if (Status written = ledger_file().rewrite(); !written) return written;
        found_damage().reset();
        return {};
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

std::vector<std::string> mail_addresses_in(std::string_view bytes)
{
    const auto in_local_part = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '%' || c == '+' || c == '-';
    };
    const auto in_domain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    };
    std::vector<std::string> found;
    std::vector<std::string> keys;
    for (std::size_t at = bytes.find('@'); at != std::string_view::npos; at = bytes.find('@', at + 1)) {
        std::size_t begin = at;
        while (begin > 0 && in_local_part(bytes[begin - 1])) --begin;
        std::size_t end = at + 1;
        while (end < bytes.size() && in_domain(bytes[end])) ++end;
        while (end > at + 1 && (bytes[end - 1] == '.' || bytes[end - 1] == '-')) --end;
        const std::string_view domain = bytes.substr(at + 1, end - at - 1);
        if (begin == at || domain.empty() || domain.find('.') == std::string_view::npos || domain.front() == '.') {
            continue;
        }
        std::string address(bytes.substr(begin, end - begin));
        std::string key = mailbox_key(address);
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(std::move(key));
        found.push_back(std::move(address));
    }
    return found;
}

bool same_mail_address(const std::string& a, const std::string& b)
{
    // The look-ups compare the keys the entries keep; this is the same rule.
    const std::string key = mailbox_key(a);
    return !key.empty() && key == mailbox_key(b);
}
