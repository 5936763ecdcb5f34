#include "api/tougao_api/sent_ledger.h"

#include <ctime>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "api/tougao_api/tougao_clock.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/json_list_file.h"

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

// An entry whose time cannot be read is kept: forgetting a mail is the one
// mistake the ledger must not make.
bool too_old(const Json& entry, TougaoTime now)
{
    if (!entry.is_object()) return false;
    const auto it = entry.find("time");
    if (it == entry.end() || !it->is_string()) return false;
    const std::optional<TougaoTime> when = parse_local_time(it->get<std::string>());
    return when && *when < now - kSentLedgerKeep;
}

// The entries younger than kSentLedgerKeep; throws for a file that cannot be
// read. A damaged one has been kept aside and reads as empty. The caller
// holds the store's lock when it writes them back.
Json load_entries()
{
    const JsonListLoad loaded = load_json_list(app_file_manager, kSentLedgerFile);
    if (!loaded.ok) throw std::runtime_error(loaded.error);
    // No entries, no ages to judge: the engine's clock is not asked.
    if (loaded.entries.empty()) return Json::array();
    const TougaoTime now = tougao_now();
    Json kept = Json::array();
    for (const Json& entry : loaded.entries) {
        if (!too_old(entry, now)) kept.push_back(entry);
    }
    return kept;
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

SentMail sent_mail_of(const Json& entry)
{
    return {entry.value("planid", Json()), entry.value("channelid", Json()), member_text(entry, "bianji_email"),
            member_text(entry, "works_name"), entry.value("record", Json())};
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

}  // namespace

Outcome add_sent_mail(const SentMail& mail)
{
    try {
        Json entry = Json::object();
        entry["planid"] = mail.planid;
        entry["channelid"] = mail.channelid;
        entry["bianji_email"] = mail.bianji_email;
        entry["time"] = format_local_time(tougao_now());
        entry["works_name"] = mail.works_name;
        entry["record"] = mail.record;

        std::lock_guard lock(app_file_manager.lock());
        Json entries = load_entries();
        entries.push_back(std::move(entry));
        save_entries(entries);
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
        for (const Json& entry : entries) {
            if (!entry.is_object() || !same_id(entry.value("planid", Json()), planid)) continue;
            if (same_id(entry.value("channelid", Json()), channelid) ||
                same_mail_address(member_text(entry, "bianji_email"), bianji_email)) {
                return {true, sent_mail_of(entry), {}};
            }
        }
        return {true, std::nullopt, {}};
    } catch (const std::exception& e) {
        return {false, std::nullopt, e.what()};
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
