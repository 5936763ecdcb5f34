// The pacing gate over arbitrary run states and clock times: the plan
// record's frequency code, id and title, the day counters and limits, the
// time of the last mail and the clock's time, with the attachment registry
// of a data directory of the run's own and a silent window.
//
// Properties: the gate never throws; it answers yes only when every check
// passes and the interval has run out, and then moves last_tougao_time to
// the clock's time and writes nothing; otherwise it writes exactly the one
// line of the first check that says no (or the failure line for a run
// state it cannot read) and leaves last_tougao_time as it was, but for one
// later than the clock (a clock stepped back), which the interval check
// moves to now; the waiting line names the due time; the registry file is
// left as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "api/tougao_api/engine/pacing_gate.h"
#include "api/tougao_api/run/run_state.h"
#include "config/environment.h"
#include "services/tougao_service/plan_file_registry.h"
#include "support/fuzz_check.h"
#include "support/fuzz_data_home.h"
#include "support/silent_host.h"
#include "utils/json_text.h"

namespace {

using namespace std::chrono;

const std::string kHoursLine = "非工作时间，暂不投稿。工作时间将继续投稿，请耐心等待...";
const std::string kFailureLine = "投稿失败：计算投稿频率错误，请联系客服！";

// The clock's time for this run of the gate.
TougaoTime g_now;

// Times a system clock can show: 1900 to 2200. The clock's own range ends
// in 2262, and last_tougao_time is always an earlier reading of it.
constexpr long long kEarliest = -2208988800LL;
constexpr long long kLatest = 7258118400LL;

TougaoTime fuzzed_time(FuzzedDataProvider& p)
{
    const long long seconds = p.ConsumeIntegralInRange<long long>(kEarliest, kLatest);
    const long long nanos = p.ConsumeIntegralInRange<long long>(0, 999999999);
    return TougaoTime(duration_cast<TougaoTime::duration>(std::chrono::seconds(seconds) + nanoseconds(nanos)));
}

// A JSON value of any type, leaning towards what the service sends; its
// texts are UTF-8, as the reply's parser lets nothing else through.
Json fuzzed_value(FuzzedDataProvider& p, int depth = 0)
{
    switch (p.ConsumeIntegralInRange<int>(0, 11)) {
    case 0: return nullptr;
    case 1: return p.ConsumeBool();
    case 2: return p.ConsumeIntegralInRange<int>(-3, 30);
    case 3: return p.ConsumeIntegral<long long>();
    case 4: return p.ConsumeIntegral<unsigned long long>();
    case 5: {
        const double d = p.ConsumeFloatingPoint<double>();
        return std::isfinite(d) ? Json(d) : Json(0.5);  // JSON has no infinity
    }
    case 6: return static_cast<double>(p.ConsumeIntegralInRange<int>(-3, 30));
    case 7: return std::to_string(p.ConsumeIntegralInRange<int>(-30, 30));
    case 8: return utf8_only(p.ConsumeRandomLengthString(40));
    case 9: {
        Json array = Json::array();
        while (depth < 3 && p.ConsumeBool()) array.push_back(fuzzed_value(p, depth + 1));
        return array;
    }
    case 10: {
        Json object = Json::object();
        while (depth < 3 && p.ConsumeBool())
            object[utf8_only(p.ConsumeRandomLengthString(8))] = fuzzed_value(p, depth + 1);
        return object;
    }
    default: {
        // One of the frequency codes, as a number or as digits.
        static const int codes[] = {11, 21, 12, 22, 13, 23, 15, 25, 18, 28};
        const int code = codes[p.ConsumeIntegralInRange<size_t>(0, 9)];
        return p.ConsumeBool() ? Json(code) : Json(std::to_string(code));
    }
    }
}

// A record with each member present (mostly) or missing.
Json fuzzed_record(FuzzedDataProvider& p, const std::vector<const char*>& members)
{
    if (p.ConsumeIntegralInRange<int>(0, 31) == 0) return fuzzed_value(p);
    Json record = Json::object();
    for (const char* member : members) {
        if (p.ConsumeIntegralInRange<int>(0, 15) != 0) record[member] = fuzzed_value(p);
    }
    return record;
}

// A number id outside long long's range, [-2^63, 2^63).
bool id_out_of_range(const Json& id)
{
    if (!id.is_number_float()) return false;
    const double d = id.get<double>();
    return !(d >= -9223372036854775808.0 && d < 9223372036854775808.0);
}

struct Expected {
    bool due = false;
    std::string line;  // empty when due
};

// The gate's checks in their order, read off the run state.
Expected expected_answer(const Json& plan, const Json& day_limit, const std::string& email,
                         const std::optional<TougaoTime>& last, TougaoTime now, const Json& registry)
{
    const Expected failure{false, kFailureLine};
    if (!plan.is_object() || !plan.contains("tougao_pl")) return failure;
    const std::optional<long long> code = frequency_code(plan["tougao_pl"]);
    if (!code || !plan.contains("id") || !plan.contains("works_name")) return failure;
    // An id no plan can have (1e300, infinity) is a fault of the record.
    if (id_out_of_range(plan["id"])) return failure;
    const std::string works_name = json_text(plan["works_name"]);
    const Frequency frequency = frequency_for_code(*code);

    if (frequency.working_hours_only && !in_working_hours(local_hour(now))) return {false, kHoursLine};
    if (!registry.contains(id_text(plan["id"]))) {
        return {false, "检测到作品《" + works_name + "》附件丢失了，请重新选择作品后再继续投稿！"};
    }
    const auto number = [&](const char* member) -> std::optional<double> {
        if (!day_limit.is_object() || !day_limit.contains(member) || !day_limit[member].is_number()) return {};
        return day_limit[member].get<double>();
    };
    const auto plan_day = number("plan_day_tougaos");
    const auto plan_limit = number("plan_day_tougaos_limit");
    if (!plan_day || !plan_limit) return failure;
    if (*plan_day >= *plan_limit) {
        return {false, "《" + works_name + "》今日投稿次数已达上限，如果还想继续投稿，请先修改投稿计划日限数量！"};
    }
    const auto email_day = number("email_day_tougaos");
    const auto email_limit = number("email_day_tougaos_limit");
    if (!email_day || !email_limit) return failure;
    if (*email_day >= *email_limit) {
        return {false, "邮箱服务商限制每日最多发送 " + json_text(day_limit["email_day_tougaos_limit"]) + " 封邮件，" +
                           email + " 今日发送已达上限，请明天再投稿哦！"};
    }
    const TougaoTime due = std::min(last.value_or(now), now) + frequency.interval;
    if (now >= due) return {true, {}};
    return {false, "======下次投稿时间：" + format_local_time(due) + "，请耐心等待..."};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quiet_diagnostic_log();
    const FuzzDataHome& home = FuzzDataHome::get();
    // Plan 57 has a work file that exists; every other id has none.
    home.write("work.docx", "PK");
    const Json registry = {{"57", (home.data_dir() / "work.docx").string()}};
    home.write(kPlanFileRegistryFile, registry.dump(4));
    // For the whole run.
    static const auto* fuzzed_clock = new ScopedEnvironment([](Environment& e) { e.clock = [] { return g_now; }; });
    (void)fuzzed_clock;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Json registry = Json::parse(*FuzzDataHome::get().read(kPlanFileRegistryFile));
    static const std::string registry_bytes = *FuzzDataHome::get().read(kPlanFileRegistryFile);
    FuzzedDataProvider p(data, size);

    g_now = fuzzed_time(p);
    std::optional<TougaoTime> last;
    switch (p.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: break;  // no mail yet and no start time: the interval counts from now
    case 1: last = fuzzed_time(p); break;
    default: last = g_now - seconds(p.ConsumeIntegralInRange<int>(-60, 1200)); break;
    }
    Json plan = fuzzed_record(p, {"tougao_pl", "id", "works_name"});
    if (plan.is_object() && plan.contains("id") && p.ConsumeBool())
        plan["id"] = p.ConsumeBool() ? Json(57) : Json("57");
    const bool no_day_limit = p.ConsumeIntegralInRange<int>(0, 31) == 0;
    const Json day_limit = fuzzed_record(
        p, {"plan_day_tougaos", "plan_day_tougaos_limit", "email_day_tougaos", "email_day_tougaos_limit"});
    const std::string email = utf8_only(p.ConsumeRandomLengthString(40));

    auto host = std::make_shared<SilentHost>();
    {
        std::lock_guard lock(tougao_run_state().mutex);
        RunState& run = tougao_run_state().fields;
        run.main_self = host;
        run.tougao_email = email;
        run.user_plan = plan;
        run.day_limit = no_day_limit ? nullptr : std::make_shared<Json>(day_limit);
        run.last_tougao_time = last;
        // Each input is a run of its own: no day seen yet, no wait, no hold.
        run.progress = nullptr;
    }

    const Expected expected = expected_answer(plan, no_day_limit ? Json() : day_limit, email, last, g_now, registry);
    const bool due = is_tougao();

    std::optional<TougaoTime> last_after;
    {
        std::lock_guard lock(tougao_run_state().mutex);
        last_after = tougao_run_state().fields.last_tougao_time;
        tougao_run_state().fields = RunState{};
    }
    FUZZ_CHECK(due == expected.due, "the gate said " + std::string(due ? "yes" : "no") + ", expected " +
                                        (expected.due ? "yes" : "no: " + expected.line));
    if (due) {
        FUZZ_CHECK(host->messages().empty(), "a due tick wrote " + host->messages()[0]);
        FUZZ_CHECK(last_after == g_now, "a due tick did not move last_tougao_time to now");
    } else {
        FUZZ_CHECK(host->messages() == std::vector<std::string>{expected.line},
                   "lines: " + (host->messages().empty() ? std::string("none") : host->messages()[0]) +
                       " / expected: " + expected.line);
        // Only the interval check moves a last tick later than the clock to now.
        const bool interval_checked = expected.line.rfind("======", 0) == 0;
        const std::optional<TougaoTime> expected_last = interval_checked && last && *last > g_now ? g_now : last;
        FUZZ_CHECK(last_after == expected_last, "a tick that was not due moved last_tougao_time");
    }
    FUZZ_CHECK(FuzzDataHome::get().read(kPlanFileRegistryFile) == registry_bytes, "the gate changed planfile.json");
    return 0;
}
