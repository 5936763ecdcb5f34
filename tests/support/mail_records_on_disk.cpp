/*
 * Rebuilds the ledger and the outbox as lists in memory from the raw files, by two sets of rules
 * that share the same helpers. list_file gives the starting array, whatever state the file is in,
 * and the changes from journal_changes are then made to it from the oldest line to the newest,
 * since a later line may refer to an entry an earlier one added. Entries are matched by their text
 * "key". Nothing is written back to disk.
 */
#include "support/mail_records_on_disk.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Nothing means the file could not be opened. An empty file gives an empty string instead, which
// list_file does not treat as a missing file.
std::optional<std::string> bytes_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::optional<Json> parsed(const std::string& text)
{
    try {
        return Json::parse(text);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// A list file as the released build loads it: missing or of no data ("",
// null, {}, []) is the empty list; anything else that is not a list is
// damage.
Json list_file(const fs::path& path, bool& damaged)
{
    damaged = false;
    const std::optional<std::string> bytes = bytes_of(path);
    if (!bytes) return Json::array();
    const std::optional<Json> value = parsed(*bytes);
    if (value && value->is_array()) return *value;
    if (value && (value->is_null() || (value->is_string() && value->get<std::string>().empty()) ||
                  (value->is_object() && value->empty())))
        return Json::array();
    // Text that does not parse lands here, as does a number or an object with members such as
    // {"a":1}. The caller still gets an array it can replay the journal onto.
    damaged = true;
    return Json::array();
}

// The whole lines of the journal that parse as JSON objects.
std::vector<Json> journal_changes(const fs::path& path)
{
    std::vector<Json> changes;
    const std::optional<std::string> bytes = bytes_of(path);
    if (!bytes) return changes;
    std::size_t start = 0;
    // Only text closed by a newline counts, so a last line cut short is left out: a whole {} line
    // followed by {"ad gives one change. A line that does not parse is skipped and those after it
    // still count.
    for (std::size_t end = bytes->find('\n'); end != std::string::npos; end = bytes->find('\n', start)) {
        const std::optional<Json> change = parsed(bytes->substr(start, end - start));
        if (change && change->is_object()) changes.push_back(*change);
        start = end + 1;
    }
    return changes;
}

std::string text_member(const Json& object, const char* name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An id on which id_text throws counts as no id, the same as null.
std::string id_of(const Json& id)
{
    try {
        return id.is_null() ? std::string() : id_text(id);
    } catch (const std::exception&) {
        return {};
    }
}

// The first match wins. An entry without a text key compares as "", so an empty key finds such an
// entry. The pointer leads into the array and must not be used after a push_back.
Json* entry_with_key(Json& entries, const std::string& key)
{
    for (Json& entry : entries)
        if (entry.is_object() && text_member(entry, "key") == key) return &entry;
    return nullptr;
}

// One journal line by the released build's replay.
void replay_as_released(Json& entries, const Json& change)
{
    if (change.contains("add")) {
        const Json& entry = change["add"];
        const std::string key = entry.is_object() ? text_member(entry, "key") : std::string();
        // A second add of the same key changes nothing. Entries without a key are exempt, or the
        // second of them would be taken for a repeat of the first.
        if (!key.empty() && entry_with_key(entries, key) != nullptr) return;
        entries.push_back(entry);
    } else if (change.contains("key") && change.contains("state")) {
        if (Json* entry = entry_with_key(entries, text_member(change, "key"))) {
            const Json& state = change["state"];
            // Read back as the released build names its states.
            (*entry)["state"] = state == "sent" || state == "in_flight" || state == "not_sent" ? state : "uncertain";
        }
    } else if (change.contains("key") && change.contains("set")) {
        Json* entry = entry_with_key(entries, text_member(change, "key"));
        // Merges member by member: {"a":2} set on {"a":1,"b":1} gives {"a":2,"b":1}.
        if (entry != nullptr && change["set"].is_object())
            for (const auto& [name, value] : change["set"].items()) (*entry)[name] = value;
    } else if (change.contains("remove")) {
        const std::string key = text_member(change, "remove");
        Json kept = Json::array();
        for (Json& entry : entries)
            if (!entry.is_object() || text_member(entry, "key") != key) kept.push_back(std::move(entry));
        entries = std::move(kept);
    } else if (change.contains("answered")) {
        const Json& ids = change["answered"];
        if (!ids.is_object()) return;
        const std::string plan = id_of(ids.value("planid", Json()));
        const std::string channel = id_of(ids.value("channelid", Json()));
        for (Json& entry : entries) {
            if (!entry.is_object() || entry.value("record_answered", false) == true) continue;
            const std::string entry_plan = id_of(entry.value("planid", Json()));
            // An entry without a plan id is never marked, even by a change that has none either. A
            // channel missing on both sides does match.
            if (entry_plan.empty() || entry_plan != plan || id_of(entry.value("channelid", Json())) != channel)
                continue;
            entry["record_answered"] = true;
        }
    }
}

}  // namespace

ReleasedReading read_as_released(const fs::path& data_dir)
{
    ReleasedReading read;
    read.ledger = list_file(data_dir / "sentledger.json", read.ledger_damaged);
    // Damage does not stop the replay, which then starts from an empty array.
    for (const Json& change : journal_changes(data_dir / "sentledger.journal")) replay_as_released(read.ledger, change);
    read.outbox = list_file(data_dir / "pendingrecords.json", read.outbox_damaged);
    return read;
}

Json outbox_as_read_now(const fs::path& data_dir)
{
    bool damaged = false;
    Json pending = list_file(data_dir / "pendingrecords.json", damaged);
    for (const Json& change : journal_changes(data_dir / "sentledger.journal")) {
        const auto queued = change.find("queue");
        // One line may hold both changes. The queue is made first, so a line that queues and
        // dequeues the same key leaves no entry with it.
        if (queued != change.end() && queued->is_object() &&
            entry_with_key(pending, text_member(*queued, "key")) == nullptr)
            pending.push_back(*queued);
        const std::string dequeued = text_member(change, "dequeue");
        // Without this, a line that dequeues nothing would compare as "" and drop each object that
        // has no key.
        if (dequeued.empty()) continue;
        Json kept = Json::array();
        for (Json& entry : pending)
            if (!entry.is_object() || text_member(entry, "key") != dequeued) kept.push_back(std::move(entry));
        pending = std::move(kept);
    }
    return pending;
}
