#include "api/tougao_api/pacing_gate.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "api/tougao_api/run_state.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "services/tougao_service/plan_file_registry.h"
#include "utils/json_text.h"

using namespace std::chrono_literals;

Frequency frequency_for_code(long long code)
{
    switch (code) {
    case 11: return {1min, false};
    case 21: return {1min, false};
    case 12: return {2min, false};
    case 22: return {2min, false};
    case 13: return {3min, true};
    case 23: return {3min, false};
    case 15: return {5min, true};
    case 25: return {5min, false};
    case 18: return {8min, true};
    case 28: return {8min, false};
    default: return {2min, false};
    }
}

std::optional<long long> frequency_code(const Json& tougao_pl)
{
    // Unsigned first: is_number_integer() holds for unsigned numbers too.
    if (tougao_pl.is_number_unsigned()) {
        const auto u = tougao_pl.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (tougao_pl.is_number_integer()) return tougao_pl.get<long long>();
    if (tougao_pl.is_number_float()) {
        const double d = tougao_pl.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9e18) return std::nullopt;
        return static_cast<long long>(d);
    }
    if (!tougao_pl.is_string()) return std::nullopt;
    const std::string& text = tougao_pl.get_ref<const std::string&>();
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;  // from_chars takes '-' but not '+'
    long long code = 0;
    const auto [end, error] = std::from_chars(first, last, code);
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return code;
}

bool in_working_hours(int hour) { return (8 <= hour && hour < 12) || (11 <= hour && hour < 18); }

namespace {

// What the gate reads of the run state, copied under the lock.
struct GateView {
    std::shared_ptr<TougaoHost> host;
    Json user_plan;
    Json day_limit;
    std::string tougao_email;
    std::optional<TougaoTime> last_tougao_time;
};

GateView read_gate_view()
{
    SharedRunState& state = tougao_run_state();
    std::lock_guard lock(state.mutex);
    const RunState& run = state.fields;
    return {run.main_self, run.user_plan, run.day_limit ? *run.day_limit : Json(), run.tougao_email,
            run.last_tougao_time};
}

// A day counter or limit; the service sends numbers, anything else is a fault.
double day_number(const Json& day_limit, const char* member)
{
    const Json& value = day_limit.at(member);
    if (!value.is_number()) throw std::runtime_error(std::string(member) + " is not a number: " + json_compact(value));
    return value.get<double>();
}

// The gate's decision; throws for a run state it cannot read.
bool decide(const GateView& view)
{
    const TougaoTime now = tougao_now();
    const Json& tougao_pl = view.user_plan.at("tougao_pl");
    const std::optional<long long> code = frequency_code(tougao_pl);
    if (!code) throw std::runtime_error("tougao_pl is not a whole number: " + json_compact(tougao_pl));
    // The registry is looked up by the id's text; an id out of range is a
    // fault of the plan record, and so of the gate.
    const Json plan_key = id_text(view.user_plan.at("id"));
    const std::string works_name = json_text(view.user_plan.at("works_name"));
    const Frequency frequency = frequency_for_code(*code);

    if (frequency.working_hours_only && !in_working_hours(local_hour(now))) {
        update_host_logs(view.host, "非工作时间，暂不投稿。工作时间将继续投稿，请耐心等待...");
        return false;
    }

    if (get_plan_file_path(plan_key).empty()) {
        update_host_logs(view.host, "检测到作品《" + works_name + "》附件丢失了，请重新选择作品后再继续投稿！");
        return false;
    }

    if (day_number(view.day_limit, "plan_day_tougaos") >= day_number(view.day_limit, "plan_day_tougaos_limit")) {
        update_host_logs(view.host,
                         "《" + works_name + "》今日投稿次数已达上限，如果还想继续投稿，请先修改投稿计划日限数量！");
        return false;
    }

    if (day_number(view.day_limit, "email_day_tougaos") >= day_number(view.day_limit, "email_day_tougaos_limit")) {
        const std::string email_limit = json_text(view.day_limit.at("email_day_tougaos_limit"));
        update_host_logs(view.host, "邮箱服务商限制每日最多发送 " + email_limit + " 封邮件，" + view.tougao_email +
                                        " 今日发送已达上限，请明天再投稿哦！");
        return false;
    }

    const TougaoTime due = view.last_tougao_time.value_or(now) + frequency.interval;
    if (now >= due) {
        SharedRunState& state = tougao_run_state();
        std::lock_guard lock(state.mutex);
        state.fields.last_tougao_time = now;
        return true;
    }
    update_host_logs(view.host, "======下次投稿时间：" + format_local_time(due) + "，请耐心等待...");
    return false;
}

}  // namespace

bool is_tougao()
{
    std::shared_ptr<TougaoHost> host;
    std::string error;
    try {
        const GateView view = read_gate_view();
        host = view.host;
        return decide(view);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    update_host_logs(host, "投稿失败：计算投稿频率错误，请联系客服！");
    logger.error("判断是否要投稿出现问题：" + log_text(error));
    return false;
}
