// The local files as the client loads them, each through the code that
// reads it: from.json (the form's restore), userplan.json (the plan cache's
// look-ups), planfile.json (the attachment registry: look-up, record and
// drop), pendingrecords.json (the outbox: append, look-up, and the clear
// that passes over it) and sentledger.json (the ledger of accepted mails:
// look-up and append). A damaged file is whatever bytes the input holds.
//
// Input: the first byte picks the file (its low seven bits, modulo five) and
// whether it is missing (bit 7); the rest is the file's content.
//
// Properties: nothing throws; a file that cannot be read as the JSON the
// client wrote (not UTF-8, a byte-order mark, not one JSON value, nested
// too deep) is reported as such and left byte for byte as it was, and so is
// a file of the wrong shape that a step refuses; the outbox and the ledger
// are the exception: damaged, they are moved aside byte for byte under a new
// name (never deleted, and kept by the clear) and noticed once; the outbox
// then reads as empty, so the step goes on, and the ledger answers no
// look-up until the author goes on, when it holds what could be read of it;
// what a load answers is what the file holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "api/tougao_api/engine/clear_cache_files.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/service/service_endpoint.h"
#include "config/environment.h"
#include "gui/tougao/credentials/form_storage.h"
#include "services/tougao_service/plan_cache.h"
#include "services/tougao_service/plan_file_registry.h"
#include "support/fuzz_check.h"
#include "support/fuzz_data_home.h"
#include "support/mail_records_on_disk.h"
#include "support/silent_host.h"
#include "utils/fileUtils/json_list_file.h"
#include "utils/fileUtils/kept_aside_notices.h"
#include "utils/json_parse.h"
#include "utils/json_text.h"

namespace {

const std::string kStoredCode = "stored-code";

// The credential store's answer; never the real store.
class FixedCredentialStore : public CredentialStore {
public:
    CredentialOutcome read() override { return CredentialOutcome::found(kStoredCode); }
    CredentialOutcome write(const std::string&) override { return CredentialOutcome::found({}); }
    CredentialOutcome remove() override { return CredentialOutcome::found({}); }
};

// True when arrays and objects are nested in `value` more than `levels`
// deep, the outermost counting as one. Looks no deeper than that, so a
// value nested thousands of levels does not exhaust the stack here.
bool nested_deeper_than(const Json& value, int levels)
{
    if (!value.is_structured()) return false;
    if (levels == 0) return true;
    return std::any_of(value.begin(), value.end(),
                       [&](const Json& inner) { return nested_deeper_than(inner, levels - 1); });
}

// The file as the client means its content: one JSON value in UTF-8,
// without a byte-order mark, nested no deeper than the client reads.
// Discarded when it is not that. (The JSON reader alone would take a NUL
// byte for the end of the text.)
Json readable_value(const std::string& bytes)
{
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0 || !is_utf8(bytes) || bytes.find('\0') != std::string::npos) {
        return Json::value_t::discarded;
    }
    Json value = Json::parse(bytes, nullptr, false);
    if (!value.is_discarded() && nested_deeper_than(value, kMaxJsonDepth)) return Json::value_t::discarded;
    return value;
}

// The copies of `name` kept aside in the data directory.
std::vector<std::filesystem::path> kept_copies(const FuzzDataHome& home, const std::string& name)
{
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(home.data_dir())) {
        if (entry.path().filename().string().rfind(name + ".damaged-", 0) == 0) copies.push_back(entry.path());
    }
    return copies;
}

// A damaged `name` is gone from its place, kept aside once with exactly
// `bytes`, and noticed once under that new name. Answers the copy's name.
std::string check_kept_aside(const FuzzDataHome& home, const std::string& name, const std::string& bytes)
{
    FUZZ_CHECK(!home.read(name), "a damaged " + name + " was left in place: " + shown(bytes));
    const std::vector<std::filesystem::path> copies = kept_copies(home, name);
    FUZZ_CHECK(copies.size() == 1, "a damaged " + name + " was not kept aside once");
    const std::string copy = copies[0].filename().string();
    FUZZ_CHECK(home.read(copy) == bytes, "the kept copy of " + name + " is not the file's bytes");
    const std::vector<KeptAsideNotice> notices = take_kept_aside_notices();
    FUZZ_CHECK(notices.size() == 1 && notices[0].file_name == name && notices[0].kept_path == copies[0].string(),
               "a damaged " + name + " was not noticed once, by its kept name");
    return copy;
}

// A missing file reads as the empty text, as the store's load answers.
Json file_value(const std::optional<std::string>& bytes) { return bytes ? readable_value(*bytes) : Json(""); }

bool no_data(const Json& v) { return !v.is_discarded() && is_no_data(v); }

std::optional<std::string> member_text(const Json& object, const char* name)
{
    if (!object.contains(name) || object[name].is_null()) return std::nullopt;
    return json_text(object[name]);
}

void check_form_values(const FuzzDataHome& home, const std::optional<std::string>& bytes)
{
    FixedCredentialStore store;
    const FormValuesLoad load = load_form_values(store);
    FUZZ_CHECK(home.read(kFormValuesFile) == bytes, "loading from.json changed it");
    if (!bytes) {
        FUZZ_CHECK(load.ok() && !*load, "a missing from.json restored values");
        return;
    }
    const Json value = readable_value(*bytes);
    if (value.is_discarded() || (!no_data(value) && !value.is_object())) {
        FUZZ_CHECK(!load.ok() && !load.error().empty(), "a damaged from.json was not reported: " + shown(*bytes));
        return;
    }
    FUZZ_CHECK(load.ok(), "a readable from.json failed: " + load.error());
    if (no_data(value)) {
        FUZZ_CHECK(!*load, "values restored from no data");
        return;
    }
    FUZZ_CHECK(load->has_value(), "no values from an object");
    FUZZ_CHECK((*load)->cid == member_text(value, "cid"), "cid is not the file's");
    FUZZ_CHECK((*load)->email == member_text(value, "email"), "email is not the file's");
    const std::optional<std::string> legacy = member_text(value, "email_key");
    FUZZ_CHECK((*load)->email_key == (legacy && !legacy->empty() ? *legacy : kStoredCode), "email_key");
}

void check_plan_cache(const FuzzDataHome& home, const std::optional<std::string>& bytes)
{
    const Json value = file_value(bytes);
    const bool active = has_active_tougao_plan();
    if (active) {
        bool found = false;
        if (value.is_array()) {
            for (const Json& plan : value) {
                found = found || (plan.is_object() && plan.contains("status") && plan["status"].is_number() &&
                                  plan["status"] == 1);
            }
        }
        FUZZ_CHECK(found, "a running plan that the cache does not hold");
    }
    // The ids a caller asks for: the table's keys are texts, a run's are numbers.
    std::vector<Json> ids = {Json(57), Json("57"), Json("")};
    if (value.is_array() && !value.empty() && value[0].is_object() && value[0].contains("id")) {
        ids.push_back(value[0]["id"]);
    }
    for (const Json& id : ids) {
        const std::optional<Json> plan = get_tougao_plan(id);
        const std::string name = get_tougao_plan_name(id);
        if (!plan) {
            FUZZ_CHECK(name.empty(), "a name for a plan that is not cached");
            continue;
        }
        bool listed = false;
        if (value.is_array()) {
            for (const Json& p : value) listed = listed || p == *plan;
        }
        FUZZ_CHECK(listed, "a plan that is not in the cache");
        FUZZ_CHECK(id_text(plan->at("id")) == id_text(id), "the plan found has another id");
        FUZZ_CHECK(is_utf8(name), "the plan's name is not UTF-8");
    }
    FUZZ_CHECK(home.read(kPlanCacheFile) == bytes, "a look-up changed userplan.json");
}

void check_registry(const FuzzDataHome& home, const std::optional<std::string>& bytes)
{
    // A plan id and a work file that exists (the data directory itself).
    const Json planid = 57;
    const std::string work_file = home.data_dir().string();
    const Json value = file_value(bytes);
    const bool readable = !value.is_discarded();

    const std::string found = get_plan_file_path(planid);
    if (!found.empty()) {
        FUZZ_CHECK(value.is_object() && value.contains("57") && value["57"] == found, "a path the file does not hold");
    }
    const std::optional<std::string> after_lookup = home.read(kPlanFileRegistryFile);
    if (!readable) FUZZ_CHECK(after_lookup == bytes, "a look-up changed a damaged planfile.json");

    const Json before_update = file_value(after_lookup);
    SilentHost host;
    update_plan_file_path(host.log_path(), planid, work_file);
    const std::optional<std::string> after_update = home.read(kPlanFileRegistryFile);
    if (!readable || (!no_data(value) && !value.is_object())) {
        FUZZ_CHECK(after_update == after_lookup,
                   "a refused record changed planfile.json: " + shown(bytes.value_or("")));
        FUZZ_CHECK(host.messages().size() == 1 && host.messages()[0].rfind("更新投稿计划文件失败: ", 0) == 0,
                   "a refused record was not reported");
        return;
    }
    FUZZ_CHECK(host.messages().empty(), "a record was refused: " + (host.messages().empty() ? "" : host.messages()[0]));
    const Json recorded = file_value(after_update);
    Json expected_record = no_data(before_update) ? Json::object() : before_update;
    expected_record["57"] = work_file;  // a known plan keeps its place, a new one goes last
    FUZZ_CHECK(recorded == expected_record, "the record changed more than the plan's entry");
    FUZZ_CHECK(get_plan_file_path(planid) == work_file, "the recorded path is not found");

    delete_plan_file_path(planid);
    const Json dropped = file_value(home.read(kPlanFileRegistryFile));
    Json expected = recorded;
    expected.erase("57");
    FUZZ_CHECK(dropped == expected, "the drop changed more than the plan's entry");
}

void check_outbox(const FuzzDataHome& home, const std::optional<std::string>& bytes)
{
    const Json value = file_value(bytes);
    const bool usable = !value.is_discarded() && (no_data(value) || value.is_array());

    // A key the file does not hold, so the look-up posts nothing.
    const std::string absent_key = "fuzz-absent-key";
    bool key_in_file = false;
    if (value.is_array()) {
        for (const Json& e : value)
            key_in_file = key_in_file || (e.is_object() && e.contains("key") && e["key"] == absent_key);
    }
    std::optional<std::string> kept_copy;
    if (!key_in_file) {
        const RecordPost post = post_pending_record(absent_key);
        // A damaged outbox reads as empty once it is kept aside.
        FUZZ_CHECK(post.kind == RecordPostKind::NotPending, "look-up of an absent record: " + post.message);
        if (usable) {
            FUZZ_CHECK(home.read(kPendingRecordsFile) == bytes, "a look-up changed pendingrecords.json");
        } else {
            kept_copy = check_kept_aside(home, kPendingRecordsFile, *bytes);
        }
    }
    FUZZ_CHECK(take_kept_aside_notices().empty(), "a readable outbox was noticed as damaged");

    PendingRecord entry{{}, "春天的故事", Json{{"cid", "123456789012"}, {"planid", 57}, {"channelid", 301}}};
    const Status added = add_pending_record(entry);
    FUZZ_CHECK(added.ok(), "adding to the outbox failed: " + added.error());
    Json expected = usable && !no_data(value) ? value : Json::array();
    expected.push_back({{"key", entry.key}, {"works_name", entry.works_name}, {"record", entry.record}});
    FUZZ_CHECK(file_value(home.read(kPendingRecordsFile)) == expected, "the outbox lost entries");

    // The clear deletes every other file and never touches the outbox, nor
    // a damaged one kept aside.
    const std::optional<std::string> outbox_bytes = home.read(kPendingRecordsFile);
    home.write("from.json", "{}");
    clear_user_files_keeping_mail_records();
    FUZZ_CHECK(!home.read("from.json"), "the clear kept from.json");
    FUZZ_CHECK(home.read(kPendingRecordsFile) == outbox_bytes, "the clear changed the outbox");
    if (kept_copy) {
        FUZZ_CHECK(home.read(*kept_copy) == bytes, "the clear changed the kept copy of the outbox");
        home.remove(*kept_copy);
    }
}

void check_ledger(const FuzzDataHome& home, const std::optional<std::string>& bytes)
{
    const Json value = file_value(bytes);
    const bool usable = !value.is_discarded() && (no_data(value) || value.is_array());
    const Json planid = 57;
    const Json channelid = "301";
    const std::string address = "Zhang@163.com";

    const Result<SentMailHit> lookup = find_sent_mail(planid, channelid, address);
    std::optional<SentMail> found;
    Json held = usable && !no_data(value) ? value : Json::array();
    if (!usable) {
        // A damaged ledger answers no look-up until the author chose to go on;
        // then it holds what could be read of it, and the addresses it named.
        FUZZ_CHECK(!lookup.ok(), "a damaged ledger answered a look-up");
        const std::string kept_copy = check_kept_aside(home, kSentLedgerFile, *bytes);
        const Status went_on = go_on_after_ledger_damage({});
        FUZZ_CHECK(went_on.ok(), "going on after a damaged ledger failed: " + went_on.error());
        held = file_value(home.read(kSentLedgerFile));
        FUZZ_CHECK(held.is_array(), "the ledger written after the damage is not a list");
        std::size_t end = 0;
        const std::vector<Json> readable = readable_list_entries(*bytes, end);
        // The entries read may be dropped for age or as written twice, never
        // reordered or changed; the address entries follow them.
        std::size_t at = 0;
        for (const Json& entry : held) {
            if (entry.is_object() && entry.value("planid", Json(0)).is_null() &&
                entry.value("record", Json(0)).is_null())
                continue;
            while (at < readable.size() && readable[at] != entry) ++at;
            FUZZ_CHECK(at < readable.size(), "the ledger written after the damage changed an entry read");
            ++at;
        }
        home.remove(kept_copy);
        const Result<SentMailHit> again = find_sent_mail(planid, channelid, address);
        FUZZ_CHECK(again.ok(), "a ledger look-up failed after going on: " + again.error());
        if (again) found = again->found;
    } else {
        FUZZ_CHECK(lookup.ok(), "a ledger look-up failed: " + lookup.error());
        if (lookup) found = lookup->found;
        FUZZ_CHECK(home.read(kSentLedgerFile) == bytes, "a look-up changed sentledger.json");
    }
    if (found) {
        bool listed = false;
        // A member the entry lacks reads as null.
        for (const Json& e : held) {
            listed = listed ||
                     (e.is_object() && e.value("planid", Json()) == found->planid &&
                      e.value("channelid", Json()) == found->channelid && e.value("record", Json()) == found->record);
        }
        FUZZ_CHECK(listed, "a mail the ledger does not hold");
        FUZZ_CHECK((!found->planid.is_null() && id_text(found->planid) == "57") ||
                       same_mail_address(found->bianji_email, address),
                   "a mail of another plan and address");
    }
    FUZZ_CHECK(take_kept_aside_notices().empty(), "a readable ledger was noticed as damaged");

    SentMail mail;
    mail.planid = planid;
    mail.channelid = channelid;
    mail.bianji_email = "zhang@163.com";
    mail.works_name = "春天的故事";
    mail.record = Json{{"cid", "123456789012"}, {"planid", 57}, {"channelid", "301"}};
    const Status added = add_sent_mail(mail);
    FUZZ_CHECK(added.ok(), "adding to the ledger failed: " + added.error());
    // The list and its journal, as a released build reads them: the
    // append is a line of the journal once the list is there.
    const ReleasedReading read = read_as_released(home.data_dir());
    FUZZ_CHECK(!read.ledger_damaged, "a released build reads the ledger as damaged after an append");
    const Json& after = read.ledger;
    FUZZ_CHECK(after.is_array() && !after.empty(), "the ledger is not a list after an append");
    const Json& last = after.back();
    FUZZ_CHECK(last.is_object() && last.value("record", Json()) == mail.record && last.value("planid", Json()) == 57,
               "the appended mail is not last");
    // Old entries may be dropped for age, never reordered or changed.
    size_t at = 0;
    const Json& before = held;
    for (size_t i = 0; i + 1 < after.size(); ++i) {
        while (at < before.size() && before[at] != after[i]) ++at;
        FUZZ_CHECK(at < before.size(), "the append changed an older entry");
        ++at;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Should a step ever post, it goes nowhere: a closed port on this machine.
    // For the whole run.
    static const auto* nowhere = new ScopedEnvironment([](Environment& e) {
        e.service = ServiceEndpoint{"https://127.0.0.1:9", "", std::chrono::milliseconds(2000)};
    });
    (void)nowhere;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quiet_diagnostic_log();
    if (size == 0) return 0;
    const FuzzDataHome& home = FuzzDataHome::get();
    const char* const files[] = {kFormValuesFile, kPlanCacheFile, kPlanFileRegistryFile, kPendingRecordsFile,
                                 kSentLedgerFile};
    const int which = (data[0] & 0x7f) % 5;
    const bool missing = (data[0] & 0x80) != 0;
    std::optional<std::string> bytes;
    if (!missing) bytes = std::string(reinterpret_cast<const char*>(data + 1), size - 1);

    for (const char* name : files) home.remove(name);
    home.remove(kSentLedgerJournalFile);
    if (bytes) home.write(files[which], *bytes);
    // Each input as a fresh start finds its files: the outbox reads the
    // ledger's journal, so a ledger found missing beside the last input's
    // outbox must not stay so in memory once that outbox is gone.
    forget_ledger_in_memory();
    forget_outbox_in_memory();

    switch (which) {
    case 0: check_form_values(home, bytes); break;
    case 1: check_plan_cache(home, bytes); break;
    case 2: check_registry(home, bytes); break;
    case 3: check_outbox(home, bytes); break;
    case 4: check_ledger(home, bytes); break;
    }
    return 0;
}
