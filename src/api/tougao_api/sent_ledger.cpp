#include "api/tougao_api/sent_ledger.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "api/tougao_api/tougao_clock.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/journal_file.h"
#include "utils/fileUtils/json_list_file.h"
#include "utils/fileUtils/utf8_path.h"
#include "utils/json_parse.h"
#include "utils/random_key.h"

namespace {

// The ledger is read once and kept in memory; every change goes to disk
// before it counts. While the list is short a change rewrites it whole; a
// long one (a run of thousands of editors, half a year of mails) would cost
// a rewrite of megabytes per mail, so beyond kRewriteUpTo entries a change
// is a line appended to the journal, and the journal is folded into the
// list every kJournalLinesPerFold lines.
constexpr size_t kRewriteUpTo = 200;
constexpr size_t kJournalLinesPerFold = 256;

// "2025-01-31 10:02:00" as a local time, without the locale machinery of a
// stream: the ledger may hold tens of thousands of times.
std::optional<TougaoTime> parse_local_time(const std::string& text)
{
    std::tm local{};
    const auto digits = [&](size_t at, size_t count, int& value) {
        value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int year = 0;
    int month = 0;
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':' || !digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, local.tm_mday) ||
        !digits(11, 2, local.tm_hour) || !digits(14, 2, local.tm_min) || !digits(17, 2, local.tm_sec)) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || local.tm_mday < 1 || local.tm_mday > 31 || local.tm_hour > 23 || local.tm_min > 59 ||
        local.tm_sec > 61) {
        return std::nullopt;
    }
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    // The clock counts nanoseconds in 64 bits, about 292 years either side
    // of 1970; converting a time outside that would overflow.
    using std::chrono::seconds;
    constexpr auto earliest = std::chrono::duration_cast<seconds>(TougaoTime::duration::min()).count() + 1;
    constexpr auto latest = std::chrono::duration_cast<seconds>(TougaoTime::duration::max()).count() - 1;
    if (t < earliest || t > latest) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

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
    }
    return "uncertain";
}

// An entry without a state was written when every entry was an accepted
// mail; one whose state reads as nothing known is treated as uncertain,
// which still keeps its editor from a second mail.
SentMailState state_of(const Json& entry)
{
    const auto it = entry.find("state");
    if (it == entry.end()) return SentMailState::Sent;
    if (*it == "sent") return SentMailState::Sent;
    if (*it == "in_flight") return SentMailState::InFlight;
    return SentMailState::Uncertain;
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
            member_text(entry, "key")};
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An id as the look-ups compare it; empty for none, or for one out of range.
std::string id_key(const Json& id)
{
    try {
        return id.is_null() ? std::string() : id_text(id);
    } catch (const std::out_of_range&) {
        return {};
    }
}

// One entry as the ledger keeps it in memory: its exact JSON, as it stands
// in the list file (indented by one level), and what the look-ups need of it.
// Writing the list is then joining texts, without a JSON value in sight.
struct KeptEntry {
    std::string text;
    std::string planid;
    std::string channelid;
    std::string bianji_email;
    std::string key;
    SentMailState state = SentMailState::Sent;
    bool record_answered = false;
    std::optional<TougaoTime> time;
    bool is_object = false;
};

KeptEntry kept_entry(const Json& entry)
{
    KeptEntry kept;
    const std::string block = entry.dump(4, ' ', false, Json::error_handler_t::replace);
    kept.text.reserve(block.size() + block.size() / 16 + 4);
    kept.text = "    ";
    for (const char c : block) {
        kept.text += c;
        if (c == '\n') kept.text += "    ";
    }
    kept.is_object = entry.is_object();
    if (!kept.is_object) return kept;
    kept.planid = id_key(entry.value("planid", Json()));
    kept.channelid = id_key(entry.value("channelid", Json()));
    kept.bianji_email = member_text(entry, "bianji_email");
    kept.key = member_text(entry, "key");
    kept.state = state_of(entry);
    const auto answered = entry.find("record_answered");
    kept.record_answered = answered != entry.end() && *answered == true;
    const std::string time = member_text(entry, "time");
    if (!time.empty()) kept.time = parse_local_time(time);
    return kept;
}

Json entry_json(const KeptEntry& kept) { return Json::parse(kept.text); }

// What a file looked like when the ledger last read or wrote it.
struct FileStamp {
    bool exists = false;
    off_t size = 0;
    long long mtime_ns = 0;
    ino_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {true, info.st_size, static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
            info.st_ino};
}

struct Ledger {
    bool loaded = false;
    std::string dir;  // the data directory the copy belongs to
    FileStamp list;
    FileStamp journal;
    std::uint64_t journal_whole_size = 0;
    size_t journal_lines = 0;
    std::vector<KeptEntry> entries;
};

// Guarded by the store's lock, which every load, save and change holds.
Ledger& ledger()
{
    // Never destroyed: a worker may record a mail while the process ends.
    static auto* kept = new Ledger;
    return *kept;
}

std::filesystem::path data_file(const char* name)
{
    return path_from_utf8(app_file_manager.user_data_dir()) / path_from_utf8(name);
}

// The entries worth keeping. An entry goes only when it is older than
// kSentLedgerKeep by the clock and by the newest entry both, so a clock set
// years ahead alone erases nothing; one whose time cannot be read is kept:
// forgetting a mail is the one mistake the ledger must not make. The clock
// is read only when some entry is old by the newest one.
void drop_old_entries(std::vector<KeptEntry>& entries)
{
    std::optional<TougaoTime> newest;
    std::optional<TougaoTime> oldest;
    for (const KeptEntry& entry : entries) {
        if (entry.time && (!newest || *entry.time > *newest)) newest = entry.time;
        if (entry.time && (!oldest || *entry.time < *oldest)) oldest = entry.time;
    }
    // Near the clock's earliest time the subtraction below would overflow.
    if (!newest || *newest < TougaoTime::min() + kSentLedgerKeep || *oldest >= *newest - kSentLedgerKeep) return;
    const TougaoTime reference = std::min(tougao_now(), *newest);
    if (reference < TougaoTime::min() + kSentLedgerKeep) return;
    std::erase_if(entries,
                  [&](const KeptEntry& entry) { return entry.time && *entry.time < reference - kSentLedgerKeep; });
}

// ---- changes, as made in memory and as written to the journal ---------------

void add_entry(std::vector<KeptEntry>& entries, const Json& entry)
{
    const KeptEntry kept = kept_entry(entry);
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
        entry = kept_entry(json);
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
        if (!entry.is_object || entry.state != SentMailState::Sent || entry.record_answered) continue;
        if (entry.planid.empty() || entry.planid != planid || entry.channelid != channelid) continue;
        Json json = entry_json(entry);
        json["record_answered"] = true;
        entry = kept_entry(json);
        changed = true;
    }
    return changed;
}

// Replays one journal line; a line that reads as nothing known is logged
// and passed over.
void replay(std::vector<KeptEntry>& entries, const std::string& line)
{
    const JsonParse parsed = parse_json(line);
    const Json& change = parsed.value;
    if (!parsed.ok || !change.is_object()) {
        logger.error("已投递记录日志有一行无法读取，已跳过: " + log_text(line.substr(0, 200)));
        return;
    }
    if (change.contains("add")) {
        add_entry(entries, change["add"]);
    } else if (change.contains("key") && change.contains("state")) {
        const std::string state = member_text(change, "state");
        set_state(entries, member_text(change, "key"),
                  state == "sent" ? SentMailState::Sent
                                  : (state == "in_flight" ? SentMailState::InFlight : SentMailState::Uncertain));
    } else if (change.contains("remove")) {
        remove_entry(entries, member_text(change, "remove"));
    } else if (change.contains("answered")) {
        const Json& ids = change["answered"];
        if (ids.is_object())
            set_answered(entries, id_key(ids.value("planid", Json())), id_key(ids.value("channelid", Json())));
    }
}

// ---- the copy in memory and the two files ----------------------------------------

// Reads the list and the journal again when either changed since the ledger
// last touched them (or at first use); throws when one cannot be read. A
// damaged list has been kept aside and reads as empty.
void bring_up_to_date()
{
    Ledger& kept = ledger();
    const std::string dir = app_file_manager.user_data_dir();
    const std::filesystem::path list_path = data_file(kSentLedgerFile);
    const std::filesystem::path journal_path = data_file(kSentLedgerJournalFile);
    if (kept.loaded && kept.dir == dir && kept.list == stamp_of(list_path) && kept.journal == stamp_of(journal_path)) {
        return;
    }
    kept.loaded = false;
    const JsonListLoad loaded = load_json_list(app_file_manager, kSentLedgerFile);
    if (!loaded.ok) throw std::runtime_error(loaded.error);
    const JournalRead journal = read_journal(journal_path);
    if (!journal.ok) throw std::runtime_error(journal.error);

    std::vector<KeptEntry> entries;
    entries.reserve(loaded.entries.size() + journal.lines.size());
    for (const Json& entry : loaded.entries) entries.push_back(kept_entry(entry));
    for (const std::string& line : journal.lines) replay(entries, line);
    drop_old_entries(entries);

    kept.entries = std::move(entries);
    kept.dir = dir;
    kept.list = stamp_of(list_path);
    kept.journal = stamp_of(journal_path);
    kept.journal_whole_size = journal.whole_size;
    kept.journal_lines = journal.lines.size();
    kept.loaded = true;
}

// Writes the whole list and empties the journal; throws when the list
// cannot be written. A journal that cannot be emptied is only replayed once
// more at the next read, which its changes allow.
void write_whole_list()
{
    Ledger& kept = ledger();
    // As the store writes a list: "[]", or the entries one level in.
    std::string list = kept.entries.empty() ? "[]" : "[\n";
    for (size_t i = 0; i < kept.entries.size(); ++i) {
        if (i > 0) list += ",\n";
        list += kept.entries[i].text;
    }
    if (!kept.entries.empty()) list += "\n]";
    const Outcome saved = app_file_manager.save_params_to_data(Json(std::move(list)), kSentLedgerFile, true);
    if (!saved.ok) throw std::runtime_error(saved.message);
    const std::filesystem::path journal_path = data_file(kSentLedgerJournalFile);
    if (kept.journal_whole_size > 0 || stamp_of(journal_path).exists) {
        std::error_code ec;
        std::filesystem::remove(journal_path, ec);
        if (ec) logger.error("清空已投递记录日志失败: " + log_text(ec.message()));
    }
    kept.list = stamp_of(data_file(kSentLedgerFile));
    kept.journal = stamp_of(journal_path);
    kept.journal_whole_size = 0;
    kept.journal_lines = 0;
}

// Puts the change just made in memory (`change`) on disk; throws when it
// could not be written, leaving the copy in memory to be read again.
void write_change(const Json& change)
{
    Ledger& kept = ledger();
    try {
        if (kept.entries.size() <= kRewriteUpTo) {
            write_whole_list();
            return;
        }
        const std::filesystem::path journal_path = data_file(kSentLedgerJournalFile);
        const std::string line = change.dump(-1, ' ', false, Json::error_handler_t::replace);
        const std::string error = append_journal_line(journal_path, kept.journal_whole_size, line);
        if (!error.empty()) throw std::runtime_error(error);
        kept.journal_whole_size += line.size() + 1;
        kept.journal = stamp_of(journal_path);
        if (++kept.journal_lines >= kJournalLinesPerFold) {
            try {
                write_whole_list();
            } catch (const std::exception& e) {
                // The change itself is in the journal; the fold waits for the next one.
                logger.error("整理已投递记录失败: " + log_text(e.what()));
                kept.loaded = false;
            }
        }
    } catch (...) {
        kept.loaded = false;
        throw;
    }
}

// Runs `change` on the copy in memory and writes it; ok, or why not.
template <typename Change>
Outcome change_ledger(Change change)
{
    try {
        std::lock_guard lock(app_file_manager.lock());
        bring_up_to_date();
        return change(ledger().entries);
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

}  // namespace

Outcome add_sent_mail(SentMail& mail)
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
    return change_ledger([&](std::vector<KeptEntry>& entries) -> Outcome {
        add_entry(entries, entry);
        write_change(Json{{"add", entry}});
        return {true, {}};
    });
}

Outcome set_sent_mail_state(const std::string& key, SentMailState state)
{
    return change_ledger([&](std::vector<KeptEntry>& entries) -> Outcome {
        if (!set_state(entries, key, state)) return {false, "no entry " + key + " in " + kSentLedgerFile};
        write_change(Json{{"key", key}, {"state", state_name(state)}});
        return {true, {}};
    });
}

Outcome remove_sent_mail(const std::string& key)
{
    return change_ledger([&](std::vector<KeptEntry>& entries) -> Outcome {
        if (!remove_entry(entries, key)) return {false, "no entry " + key + " in " + kSentLedgerFile};
        write_change(Json{{"remove", key}});
        return {true, {}};
    });
}

Outcome mark_record_answered(const Json& planid, const Json& channelid)
{
    return change_ledger([&](std::vector<KeptEntry>& entries) -> Outcome {
        if (set_answered(entries, id_key(planid), id_key(channelid))) {
            write_change(Json{{"answered", {{"planid", planid}, {"channelid", channelid}}}});
        }
        return {true, {}};
    });
}

SentMailLookup find_sent_mail(const Json& planid, const Json& channelid, const std::string& bianji_email)
{
    try {
        const std::string plan = id_key(planid);
        const std::string channel = id_key(channelid);
        std::optional<std::string> by_channel;
        std::optional<std::string> by_address;
        {
            std::lock_guard lock(app_file_manager.lock());
            bring_up_to_date();
            for (const KeptEntry& entry : ledger().entries) {
                if (!entry.is_object || plan.empty() || entry.planid != plan) continue;
                // The channel's own entry first: it is that mail's record
                // that may still have to reach the service.
                if (!by_channel && !channel.empty() && entry.channelid == channel) by_channel = entry.text;
                if (!by_address && same_mail_address(entry.bianji_email, bianji_email)) by_address = entry.text;
            }
        }
        if (by_channel) return {true, sent_mail_of(Json::parse(*by_channel)), true, {}};
        if (by_address) return {true, sent_mail_of(Json::parse(*by_address)), false, {}};
        return {true, std::nullopt, false, {}};
    } catch (const std::exception& e) {
        return {false, std::nullopt, false, e.what()};
    }
}

bool same_mail_address(const std::string& a, const std::string& b)
{
    const std::string_view left = trimmed(a);
    const std::string_view right = trimmed(b);
    if (left.empty() || left.size() != right.size()) return false;
    for (size_t i = 0; i < left.size(); ++i) {
        if (ascii_lower(left[i]) != ascii_lower(right[i])) return false;
    }
    return true;
}
