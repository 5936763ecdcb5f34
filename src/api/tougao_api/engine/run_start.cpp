#include "api/tougao_api/engine/run_start.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/day_book.h"
#include "api/tougao_api/run/run_state.h"
#include "api/tougao_api/service/request_bodies.h"
#include "api/tougao_api/service/service_request.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/json_list_file.h"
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
    run.last_tougao_time = now;
}

struct UnrecordedMails {
    int of_plan = 0;
    int of_mailbox = 0;
};

// The plan's recent mails that the service has no record of: in flight or of
// unknown outcome when the program ended, or accepted with the record not
// yet answered (the outbox was just posted, so those it answered are
// marked). The service's day counts leave them out, and each may be in an
// editor's mailbox, so they count against today's limits too. "Recent" is
// stamped on `earliest_date` or later: an entry's time is the clock's at the
// mail, which may have been off by as much as the largest step the day
// limits allow for, so a mail of today may carry yesterday's or tomorrow's
// date. A mail whose record was answered is in the service's counts
// already.
UnrecordedMails unrecorded_mails_of(const Json& planid, const std::string& mailbox, const std::string& earliest_date)
{
    UnrecordedMails found;
    const Result<std::vector<DatedSentMail>> mails = sent_mails_of_plan(planid);
    // A ledger that cannot be read mails nobody until it can; the outbox
    // below still counts.
    if (!mails) logger.error("读取已投递记录失败: " + log_text(mails.error()));
    std::set<std::string> channels_in_ledger;
    for (const DatedSentMail& dated : mails ? *mails : std::vector<DatedSentMail>{}) {
        const SentMail& mail = dated.mail;
        channels_in_ledger.insert(id_text(mail.channelid));
        if (mail.record_answered || mail.state == SentMailState::NotSent) continue;
        if (dated.time.substr(0, earliest_date.size()) < earliest_date) continue;
        ++found.of_plan;
        const Json& record = mail.record;
        const bool other_mailbox = record.is_object() && record.contains("email") && record["email"].is_string() &&
                                   !same_mail_address(record["email"].get<std::string>(), mailbox);
        if (!other_mailbox) ++found.of_mailbox;
    }
    // A record still in the outbox (the service did not answer it just now)
    // whose mail the ledger no longer holds, as after a damaged ledger: the
    // outbox keeps no date, so it counts as today's.
    const Result<std::vector<Json>> outbox = pending_record_entries();
    if (!outbox) return found;
    const std::string plan = id_text(planid);
    for (const Json& entry : *outbox) {
        if (!entry.is_object() || !entry.contains("record") || !entry["record"].is_object()) continue;
        const Json& record = entry["record"];
        if (id_text(record.value("planid", Json())) != plan) continue;
        if (channels_in_ledger.insert(id_text(record.value("channelid", Json()))).second) {
            ++found.of_plan;
            ++found.of_mailbox;
        }
    }
    return found;
}

// While a damaged ledger awaits the author's answer, the editors of this
// run whose addresses only its unreadable bytes still name: each may have
// a mail in doubt of which neither the service (it lists the channel as
// due) nor a readable entry knows. Their dates are gone with the bytes, so
// each counts as today's.
int salvaged_addresses_due(const Json& channels)
{
    const Result<std::optional<LedgerDamage>> damage = ledger_damage_awaiting_answer();
    if (!damage || !*damage || !channels.is_array()) return 0;
    int due = 0;
    for (const std::string& address : (*damage)->addresses) {
        const bool listed = std::any_of(channels.begin(), channels.end(), [&](const Json& channel) {
            return channel.is_object() && channel.contains("email") && channel["email"].is_string() &&
                   same_mail_address(channel["email"].get<std::string>(), address);
        });
        due += listed ? 1 : 0;
    }
    return due;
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
    const ClockReading now = read_clocks();
    open_day_book(progress->day_book, *day_limit, now);
    SharedRunState& state = tougao_run_state();
    const std::string mailbox = [&] {
        std::lock_guard lock(state.mutex);
        return state.fields.tougao_email;
    }();
    const UnrecordedMails unrecorded =
        unrecorded_mails_of(run.user_plan.is_object() ? run.user_plan.value("id", Json()) : Json(), mailbox,
                            local_date(now.wall - kLargestClockStep));
    const int salvaged = salvaged_addresses_due(*channels);
    add_unrecorded_mails(progress->day_book, unrecorded.of_plan + salvaged, unrecorded.of_mailbox + salvaged);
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
        return;
    }

    const Json user_plan = take_accepted_run(answer.reply);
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
