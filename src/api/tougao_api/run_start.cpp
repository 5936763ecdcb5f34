#include "api/tougao_api/run_start.h"

#include <stdexcept>

#include "api/tougao_api/request_bodies.h"
#include "api/tougao_api/run_state.h"
#include "api/tougao_api/send_record_outbox.h"
#include "api/tougao_api/service_request.h"
#include "api/tougao_api/worker.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/json_text.h"

namespace {

void write_run_owner(const std::shared_ptr<TougaoHost>& window, const StartValues& values)
{
    SharedRunState& state = tougao_run_state();
    const TougaoTime now = tougao_now();
    std::lock_guard lock(state.mutex);
    RunState& run = state.fields;
    run.main_self = window;
    run.cid = values.form.cid;
    run.tougao_email = values.form.email;
    run.tougao_email_key = values.form.email_key;
    run.tougao_plan_file_path = values.file_path;
    // The pacing gate counts its interval from this time, so a run started at 10:00 with a
    // five-minute interval has its first mail due at 10:05.
    run.last_tougao_time = now;
}

// Answers the accepted plan record. Throws when the reply lacks a part; then nothing of the run changes, so a
// worker that is running keeps a plan, a list and counters that belong
// together.
Json take_accepted_run(const Json& reply)
{
    AcceptedRun run = read_accepted_run(reply);
    auto channels = std::make_shared<Json>(std::move(run.channels));
    auto day_limit = std::make_shared<Json>(std::move(run.day_limit));
    // A new start begins afresh: no wait, no hold, the service's counters of today.
    auto progress = std::make_shared<RunProgress>();
    // The service's counts are those of its records of today: after a
    // restart they, not anything this program kept, say what today has sent.
    open_day_book(progress->day_book, *day_limit, read_clocks());
    SharedRunState& state = tougao_run_state();
    std::lock_guard lock(state.mutex);
    // The counters the service sent are those of the start's day.
    const TougaoTime started = state.fields.last_tougao_time.value_or(TougaoTime{});
    progress->counters_date = local_date(started);
    state.fields.user_plan = run.user_plan;
    state.fields.user_plan_channels = std::move(channels);
    state.fields.day_limit = std::move(day_limit);
    state.fields.progress = std::move(progress);
    return run.user_plan;
}

void start_run(const std::shared_ptr<TougaoHost>& window, const StartValues& values)
{
    const Json body = run_start_body(values.form, values.planid);
    logger.debug("开始投稿请求参数：" + log_text(json_compact(body)));
    const ServiceAnswer answer = ask_service(kRunStartPath, body);
    if (answer.kind == ServiceAnswerKind::Failed) throw std::runtime_error(answer.message);
    if (answer.kind == ServiceAnswerKind::Refused) {
        const std::string text = "开始投稿失败: " + answer.message;
        update_host_logs(window, text);
        if (window) window->show_warning_box("提示", text);
        // After a refusal the earlier plan, channels and counters stay in place, and no worker is
        // started here.
        return;
    }

    const Json user_plan = take_accepted_run(answer.reply);
    // Must follow take_accepted_run, so the worker finds the new plan, channels and counters in
    // place.
    start_send_email_task();

    const std::string works_name = json_text(user_plan.at("works_name"));
    update_host_logs(window, "《" + works_name + "》AI自助投稿服务已启动，您可以进入邮箱查看投稿记录，正在投稿中...");
    update_host_logs(window, "投稿过程中请不要删除作品文件：" + values.file_path);
    update_host_logs(window, "如有需要，您可以随时暂停投稿，通过Scrivora官方网站修改投稿计划后再继续开启投稿哦~");
    if (window) window->on_submit_button_click(false);
}

}  // namespace

AcceptedRun read_accepted_run(const Json& reply)
{
    const Json& data = reply.at("data");
    return {data.at("plans"), data.at("xz_channels"), data.at("day_limit")};
}

void start_tougao_api(const std::shared_ptr<TougaoHost>& window, const StartValues& values)
{
    std::string error;
    try {
        write_run_owner(window, values);
        post_pending_records_within(window, kStartRecordPostBudget);
        start_run(window, values);
        return;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "未知异常";
    }
    try {
        update_host_logs(window, "AI自助投稿服务启动失败: " + error);
        logger.error("请求开始投稿失败: " + log_text(error));
    } catch (...) {
    }
}
