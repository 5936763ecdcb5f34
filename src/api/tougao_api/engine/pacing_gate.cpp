#include "api/tougao_api/engine/pacing_gate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "api/tougao_api/run/run_state.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "services/tougao_service/plan_file_registry.h"
#include "utils/json_text.h"
#include "utils/sendEmail/work_file.h"

using namespace std::chrono_literals;

Frequency frequency_for_code(long long code)
{
    switch (code) {
    case 11:
    case 21: return {1min, false};
    case 12:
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

// What the gate reads of the run state, copied under the lock; the day-limit
// record and the progress are the run's own, for the few changes the gate
// makes to them.
struct GateView {
    std::shared_ptr<TougaoHost> host;
    Json user_plan;
    Json day_limit;
    std::shared_ptr<Json> day_limit_record;
    std::shared_ptr<RunProgress> progress;
    std::string tougao_email;
    std::optional<TougaoTime> last_tougao_time;
};

GateView read_gate_view()
{
    SharedRunState& state = tougao_run_state();
    std::lock_guard lock(state.mutex);
    RunState& run = state.fields;
    // A run that was written without its progress (a test's, or the fuzz
    // target's) gets an empty one.
    if (!run.progress) run.progress = std::make_shared<RunProgress>();
    return {run.main_self,    run.user_plan,       run.day_limit ? *run.day_limit : Json(), run.day_limit, run.progress,
            run.tougao_email, run.last_tougao_time};
}

// A day counter or limit; the service sends numbers, anything else is a fault.
double day_number(const Json& day_limit, const char* member)
{
    const Json& value = day_limit.at(member);
    if (!value.is_number()) throw std::runtime_error(std::string(member) + " is not a number: " + json_compact(value));
    return value.get<double>();
}

// The day counters follow the local date (see day_book.h): at every tick
// they are those of today's date, so a run of a hundred editors with a
// limit of ten goes on by itself the next day, and a clock stepped either
// way never lets more than a day's limit out within one true date. Once
// both clocks are on a later date than before, a provider's cap for the day
// ends with it and a line says the day is new.
void follow_the_local_date(GateView& view, const ClockReading& reading, const std::string& works_name)
{
    bool new_day = false;
    {
        std::lock_guard lock(tougao_run_state().mutex);
        if (!view.day_limit_record || !view.day_limit_record->is_object()) return;
        Json& record = *view.day_limit_record;
        RunProgress& progress = *view.progress;
        DayBook& book = progress.day_book;
        if (!book.open) open_day_book(book, record, reading);
        const DayDates dates = day_dates(book, reading);
        const std::string today = std::min(dates.wall, dates.passed);
        if (progress.counters_date.empty()) progress.counters_date = today;
        if (today > progress.counters_date) {
            progress.counters_date = today;
            new_day = true;
            if (progress.provider_wait && progress.provider_wait->kind == ProviderWait::Kind::DoneForToday) {
                progress.provider_wait.reset();
            }
        }
        const bool over = day_is_over(book, dates);
        for (const char* counter : {"plan_day_tougaos", "email_day_tougaos"}) {
            Json count = day_count(book, dates, counter);
            if (!count.is_null() && record.contains(counter) && record[counter].is_number()) {
                // A day that is over counts as full: its limit is its count.
                const std::string limit = std::string(counter) + "_limit";
                const auto it = record.find(limit);
                if (over && it != record.end() && it->is_number() && it->get<double>() > count.get<double>()) {
                    count = *it;
                }
                record[counter] = std::move(count);
            }
        }
        view.day_limit = record;
    }
    if (new_day) {
        update_host_logs(view.host, "新的一天开始了，《" + works_name + "》今日投稿数已清零，继续投稿...");
    }
}

// The work file as the send will open it: missing, a link, not a regular
// file or unreadable all mean the run waits for the author to pick it again.
bool attachment_at_hand(const Json& plan_key)
{
    const std::string path = get_plan_file_path(plan_key);
    if (path.empty()) return false;
    const WorkFileReadKind kind = probe_work_file(path).kind;
    return kind == WorkFileReadKind::Read || kind == WorkFileReadKind::TooLarge;
}

// Tells the author outside the window once per wait.
void tell_missing_attachment(const GateView& view, const std::string& works_name)
{
    {
        std::lock_guard lock(tougao_run_state().mutex);
        if (view.progress->attachment_wait_told) return;
        view.progress->attachment_wait_told = true;
    }
    if (view.host) view.host->notify_author(works_name, "作品文件丢失了，请重新选择作品文件后再继续投稿");
}

void attachment_found_again(const GateView& view)
{
    std::lock_guard lock(tougao_run_state().mutex);
    view.progress->attachment_wait_told = false;
}

// The line of a provider's wait that has not passed yet, or nothing.
std::optional<std::string> provider_wait_line(const GateView& view, TougaoTime now)
{
    std::optional<ProviderWait> wait;
    {
        std::lock_guard lock(tougao_run_state().mutex);
        wait = view.progress->provider_wait;
    }
    if (!wait) return std::nullopt;
    // A clock stepped back never makes the wait longer than it was.
    const TougaoTime until = std::min(wait->until, now + wait->length);
    if (now >= until) {
        std::lock_guard lock(tougao_run_state().mutex);
        view.progress->provider_wait.reset();
        return std::nullopt;
    }
    if (wait->kind == ProviderWait::Kind::DoneForToday) {
        return "邮箱服务商今日不再允许 " + view.tougao_email + " 发信（" + wait->reply +
               "），明天将自动继续投稿，请耐心等待...";
    }
    return "邮箱服务商要求放慢发送速度（" + wait->reply + "），将于 " + format_local_time(until) +
           " 后继续投稿，请耐心等待...";
}

// When the next mail is due: one interval after the last due tick, and not
// before a back-off after a failure that a later try may mend. A last tick
// later than now (the clock was stepped back) is moved to now, so a step
// back costs at most one interval.
TougaoTime next_due_time(const GateView& view, TougaoTime now, std::chrono::minutes interval)
{
    std::lock_guard lock(tougao_run_state().mutex);
    TougaoTime last = view.last_tougao_time.value_or(now);
    if (last > now) {
        last = now;
        tougao_run_state().fields.last_tougao_time = now;
    }
    TougaoTime due = last + interval;
    const RunProgress& progress = *view.progress;
    if (progress.retry_at) due = std::max(due, std::min(*progress.retry_at, now + progress.retry_after));
    return due;
}

// The gate's decision; throws for a run state it cannot read.
bool decide(GateView& view)
{
    const ClockReading clocks = read_clocks();
    const TougaoTime now = clocks.wall;
    const Json& tougao_pl = view.user_plan.at("tougao_pl");
    const std::optional<long long> code = frequency_code(tougao_pl);
    if (!code) throw std::runtime_error("tougao_pl is not a whole number: " + json_compact(tougao_pl));
    // The registry is looked up by the id's text; an id out of range is a
    // fault of the plan record, and so of the gate.
    const Json plan_key = id_text(view.user_plan.at("id"));
    const std::string works_name = json_text(view.user_plan.at("works_name"));
    const Frequency frequency = frequency_for_code(*code);

    follow_the_local_date(view, clocks, works_name);

    std::optional<std::string> held;
    {
        std::lock_guard lock(tougao_run_state().mutex);
        held = view.progress->held_for_author;
    }
    if (held) {
        update_host_logs(view.host, "《" + works_name + "》投稿已暂停，等待您处理：" + *held);
        return false;
    }

    if (frequency.working_hours_only && !in_working_hours(local_hour(now))) {
        update_host_logs(view.host, "非工作时间，暂不投稿。工作时间将继续投稿，请耐心等待...");
        return false;
    }

    if (!attachment_at_hand(plan_key)) {
        update_host_logs(view.host, "检测到作品《" + works_name + "》附件丢失了，请重新选择作品后再继续投稿！");
        tell_missing_attachment(view, works_name);
        return false;
    }
    attachment_found_again(view);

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

    if (const auto line = provider_wait_line(view, now)) {
        update_host_logs(view.host, *line);
        return false;
    }

    const TougaoTime due = next_due_time(view, now, frequency.interval);
    if (now >= due) {
        SharedRunState& state = tougao_run_state();
        std::lock_guard lock(state.mutex);
        state.fields.last_tougao_time = now;
        view.progress->retry_at.reset();
        view.progress->due_tick = clocks;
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
        GateView view = read_gate_view();
        host = view.host;
        return decide(view);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "未知异常";
    }
    update_host_logs(host, "投稿失败：计算投稿频率错误，请联系客服！");
    logger.error("判断是否要投稿出现问题：" + log_text(error));
    return false;
}
