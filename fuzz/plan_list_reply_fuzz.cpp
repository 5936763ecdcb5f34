// The plan-list reply as the plan query reads it: envelope, cache and rows,
// on a data directory of the run's own.
//
// Properties: the reading never throws and answers one of its three
// messages ("获取投稿计划成功", the service's msg, or the general failure);
// rows come only with success, one per plan in the reply's order, with the
// plan's id as the row key and every text valid UTF-8 for the table; a
// reply with `data` leaves exactly that list in userplan.json, and a reply
// without leaves the cache as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/tougao_api/service/query_tougao_plan.h"
#include "services/tougao_service/plan_cache.h"
#include "support/fuzz_check.h"
#include "support/fuzz_data_home.h"
#include "utils/json_text.h"

namespace {

const std::string kSuccess = "获取投稿计划成功";
const std::string kGeneralFailure = "获取投稿计划失败，请联系客服！";

bool is_small_integer(const Json& n)
{
    return n.is_number_integer() && n.get<long long>() > -(1LL << 40) && n.get<long long>() < (1LL << 40);
}

void check_row(const PlanRow& row, const Json& plan)
{
    for (const std::string& text : row.texts()) FUZZ_CHECK(is_utf8(text), "a row text is not UTF-8: " + shown(text));
    FUZZ_CHECK(row.id == id_text(plan["id"]), "the row key is not the plan's id");
    if (plan["works_name"].is_string()) {
        FUZZ_CHECK(row.works_name == plan["works_name"].get<std::string>(), "the work's title changed");
    }
    FUZZ_CHECK(row.day_limit.size() >= 3 && row.day_limit.compare(row.day_limit.size() - 3, 3, "封") == 0,
               "the day limit does not end in 封");
    const Json& xz = plan["xz_channel_ids_size"];
    const Json& yt = plan["yt_channel_ids_size"];
    FUZZ_CHECK(xz.is_number() && yt.is_number(), "channel sizes that are not numbers made a row");
    if (is_small_integer(xz) && is_small_integer(yt)) {
        // Added as numbers, never joined as texts.
        FUZZ_CHECK(row.channel_count == std::to_string(xz.get<long long>() + yt.get<long long>()),
                   "channel count " + row.channel_count);
        FUZZ_CHECK(row.sent_count == std::to_string(yt.get<long long>()), "sent count " + row.sent_count);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quiet_diagnostic_log();
    const FuzzDataHome& home = FuzzDataHome::get();
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> cache_before = home.read(kPlanCacheFile);

    const ServiceAnswer answer = read_service_reply(body);
    const PlanQueryResult result = read_plan_list_answer(answer);

    const bool has_data = answer.kind == ServiceAnswerKind::Success && answer.reply.contains("data");
    if (answer.kind == ServiceAnswerKind::Refused) {
        FUZZ_CHECK(result.message == answer.message && result.rows.empty(), "a refusal did not show the msg");
    } else {
        FUZZ_CHECK(result.message == kSuccess || result.message == kGeneralFailure, "message " + result.message);
    }
    if (!result.rows.empty()) FUZZ_CHECK(result.message == kSuccess, "rows with a failure");

    if (!has_data) {
        FUZZ_CHECK(result.message != kSuccess, "success without data");
        FUZZ_CHECK(home.read(kPlanCacheFile) == cache_before, "the cache changed without a list");
        return 0;
    }
    const Json& plans = answer.reply["data"];
    // The list is cached before its rows are made, whatever they come to.
    const std::optional<std::string> cached = home.read(kPlanCacheFile);
    FUZZ_CHECK(cached.has_value(), "no userplan.json after a reply with data");
    const Json cached_value = Json::parse(*cached, nullptr, false);
    FUZZ_CHECK(cached_value == plans || (plans.is_null() && cached_value == Json::object()),
               "userplan.json does not hold the list received");

    if (result.message != kSuccess) return 0;
    FUZZ_CHECK(plans.is_array() && result.rows.size() == plans.size(), "not one row per plan");
    for (size_t i = 0; i < plans.size(); ++i) check_row(result.rows[i], plans[i]);
    return 0;
}
