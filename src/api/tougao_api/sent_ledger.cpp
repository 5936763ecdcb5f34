#include "api/tougao_api/sent_ledger.h"

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "api/tougao_api/tougao_clock.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/json_list_file.h"
#include "utils/random_key.h"

namespace {

std::optional<TougaoTime> parse_local_time(const std::string& text)
{
    std::tm local{};
    std::istringstream in(text);
    in >> std::get_time(&local, "%Y-%m-%d %H:%M:%S");
    if (in.fail()) return std::nullopt;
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

std::optional<TougaoTime> entry_time(const Json& entry)
{
    if (!entry.is_object()) return std::nullopt;
    const auto it = entry.find("time");
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return parse_local_time(it->get<std::string>());
}

// The entries worth keeping. An entry goes only when it is older than
// kSentLedgerKeep by the clock and by the newest entry both, so a clock set
// years ahead alone erases nothing; one whose time cannot be read is kept:
// forgetting a mail is the one mistake the ledger must not make. The clock
// is read only when some entry is old by the newest one.
Json without_old_entries(const Json& entries)
{
    std::optional<TougaoTime> newest;
    std::optional<TougaoTime> oldest;
    for (const Json& entry : entries) {
        const auto when = entry_time(entry);
        if (when && (!newest || *when > *newest)) newest = when;
        if (when && (!oldest || *when < *oldest)) oldest = when;
    }
    // Near the clock's earliest time the subtraction below would overflow.
    if (!newest || *newest < TougaoTime::min() + kSentLedgerKeep || *oldest >= *newest - kSentLedgerKeep) {
        return entries;
    }
    const TougaoTime reference = std::min(tougao_now(), *newest);
    if (reference < TougaoTime::min() + kSentLedgerKeep) return entries;
    Json kept = Json::array();
    for (const Json& entry : entries) {
        const auto when = entry_time(entry);
        if (!when || *when >= reference - kSentLedgerKeep) kept.push_back(entry);
    }
    return kept;
}

// The entries worth keeping; throws for a file that cannot be read. A
// damaged one has been kept aside and reads as empty. The caller holds the
// store's lock when it writes them back.
Json load_entries()
{
    const JsonListLoad loaded = load_json_list(app_file_manager, kSentLedgerFile);
    if (!loaded.ok) throw std::runtime_error(loaded.error);
    return without_old_entries(loaded.entries);
}

void save_entries(const Json& entries)
{
    const Outcome saved = save_json_list(app_file_manager, entries, kSentLedgerFile);
    if (!saved.ok) throw std::runtime_error(saved.message);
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

bool same_id(const Json& a, const Json& b)
{
    const std::string left = id_text(a);
    return !left.empty() && left == id_text(b);
}

// Changes the entry `key` in one load and save; throws when it is gone.
template <typename Change>
Outcome change_entry(const std::string& key, Change change)
{
    try {
        std::lock_guard lock(app_file_manager.lock());
        Json entries = load_entries();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (!it->is_object() || member_text(*it, "key") != key) continue;
            change(entries, it);
            save_entries(entries);
            return {true, {}};
        }
        return {false, "no entry " + key + " in " + kSentLedgerFile};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

}  // namespace

Outcome add_sent_mail(SentMail& mail)
{
    try {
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

        std::lock_guard lock(app_file_manager.lock());
        Json entries = load_entries();
        entries.push_back(std::move(entry));
        save_entries(entries);
        return {true, {}};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

Outcome set_sent_mail_state(const std::string& key, SentMailState state)
{
    return change_entry(key, [state](Json&, Json::iterator entry) { (*entry)["state"] = state_name(state); });
}

Outcome remove_sent_mail(const std::string& key)
{
    return change_entry(key, [](Json& entries, Json::iterator entry) { entries.erase(entry); });
}

Outcome mark_record_answered(const Json& planid, const Json& channelid)
{
    try {
        std::lock_guard lock(app_file_manager.lock());
        Json entries = load_entries();
        bool changed = false;
        for (Json& entry : entries) {
            if (!entry.is_object() || state_of(entry) != SentMailState::Sent) continue;
            if (!same_id(entry.value("planid", Json()), planid) ||
                !same_id(entry.value("channelid", Json()), channelid)) {
                continue;
            }
            if (entry.value("record_answered", false) == true) continue;
            entry["record_answered"] = true;
            changed = true;
        }
        if (changed) save_entries(entries);
        return {true, {}};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

SentMailLookup find_sent_mail(const Json& planid, const Json& channelid, const std::string& bianji_email)
{
    try {
        Json entries;
        {
            std::lock_guard lock(app_file_manager.lock());
            entries = load_entries();
        }
        // The channel's own entry first: it is that mail's record that may
        // still have to reach the service.
        for (const Json& entry : entries) {
            if (!entry.is_object() || !same_id(entry.value("planid", Json()), planid)) continue;
            if (same_id(entry.value("channelid", Json()), channelid)) return {true, sent_mail_of(entry), true, {}};
        }
        for (const Json& entry : entries) {
            if (!entry.is_object() || !same_id(entry.value("planid", Json()), planid)) continue;
            if (same_mail_address(member_text(entry, "bianji_email"), bianji_email)) {
                return {true, sent_mail_of(entry), false, {}};
            }
        }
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
