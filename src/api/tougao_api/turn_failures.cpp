#include "api/tougao_api/turn_failures.h"

#include <array>

#include "api/tougao_api/mailbox_watch.h"
#include "api/tougao_api/run_state.h"
#include "api/tougao_api/sent_ledger.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/json_text.h"

using namespace std::chrono_literals;

namespace {

std::string head(const PlannedMail& mail) { return "《" + mail.works_name + "》"; }

// Stops the run for the author: no mail and no login until a new start.
// The window pauses the plan at the service and shows `box`; a notice
// outside the window carries `notice`.
void stop_for_author(const TurnView& view, const PlannedMail& mail, const std::string& line, const std::string& box,
                     const std::string& notice)
{
    {
        // The hold is stored first, so it stands even when there is no host to pause the plan. The
        // inner block ends the lock before the host calls, because the engine must not hold a lock
        // while it calls the host.
        std::lock_guard lock(tougao_run_state().mutex);
        view.progress->held_for_author = notice;
    }
    update_host_logs(view.host, line);
    if (!view.host) return;
    view.host->pause_for_author(mail.planid, box);
    view.host->notify_author(mail.works_name, notice);
}

// Dropping the first channel lets the next turn start with the one behind it. editor_later also
// ends here when the same channel is put off a second time.
void editor_failed(const TurnView& view, const PlannedMail& mail, const MailSendReport& sent)
{
    update_host_logs(view.host, head(mail) + "投稿失败" + mail.where + "，原因：" + sent.outcome.message);
    drop_first_channel(view);
    tally(view, &RunTally::failed);
}

void editor_later(const TurnView& view, const PlannedMail& mail, const MailSendReport& sent)
{
    const TougaoTime now = tougao_now();
    const std::string id = id_text(mail.channelid);
    int times_put_off = 0;
    {
        std::lock_guard lock(tougao_run_state().mutex);
        DeferredEditor& deferred = view.progress->deferred_channels[id];
        if (deferred.times_put_off < kEditorLaterRetries) {
            times_put_off = ++deferred.times_put_off;
            deferred.not_before = now + kEditorLaterWait;
        }
    }
    if (times_put_off == 0) {
        editor_failed(view, mail, sent);
        return;
    }
    // Why the editor waits (a full mailbox, much mail of late) comes with the class.
    const std::string why = sent.verdict.advice.empty() ? "该编辑近期收到的邮件较多" : sent.verdict.advice;
    update_host_logs(view.host, head(mail) + "暂不投递该编辑" + mail.where + "，原因：" + sent.outcome.message + "。" +
                                    why + "，将在其他编辑之后、" + format_local_time(now + kEditorLaterWait) +
                                    " 之后再试（第" + std::to_string(times_put_off) + "次，最多" +
                                    std::to_string(kEditorLaterRetries) + "次）");
    move_first_channel_to_end(view);
}

void temporary_failure(const TurnView& view, const PlannedMail& mail, const MailSendReport& sent)
{
    // Read once, so the stored retry_at and the time shown in the log line agree.
    const TougaoTime now = tougao_now();
    int failures = 0;
    std::chrono::minutes back_off{0};
    {
        std::lock_guard lock(tougao_run_state().mutex);
        failures = ++view.progress->temporary_failures;
        // The count is raised before the lookup, so a third failure in a row at 12:00 gives 30
        // minutes and a retry_at of 12:30.
        back_off = temporary_back_off(failures);
        view.progress->retry_at = now + back_off;
        view.progress->retry_after = back_off;
    }
    // The fifth failure in a row holds the run instead of announcing another try, so the retry
    // line below is skipped.
    if (failures >= kTemporaryFailuresBeforePause) {
        const std::string why =
            "连续" + std::to_string(failures) + "次无法把邮件交给邮件服务器，最近一次：" + sent.outcome.message;
        const std::string advice = "请检查网络连接和邮箱设置后点击「开始投稿」继续";
        stop_for_author(view, mail, head(mail) + "投稿已自动暂停" + mail.where + "，原因：" + why + "。" + advice,
                        head(mail) + "投稿已自动暂停。\n\n" + why + "\n\n" + advice + "。",
                        "投稿已自动暂停：多次无法连接邮件服务器");
        return;
    }
    update_host_logs(view.host, head(mail) + "投稿暂未成功" + mail.where + "，原因：" + sent.outcome.message +
                                    "。没有邮件发出，该编辑仍排在首位，将于 " + format_local_time(now + back_off) +
                                    " 之后再次尝试");
}

void provider_wait(const TurnView& view, const PlannedMail& mail, const MailSendReport& sent)
{
    const TougaoTime now = tougao_now();
    ProviderWait wait;
    wait.reply = sent.outcome.message;
    std::string line = head(mail) + "投稿暂未成功" + mail.where + "，原因：" + sent.outcome.message;
    if (sent.verdict.kind == MailFailureClass::DoneForToday) {
        wait.kind = ProviderWait::Kind::DoneForToday;
        // The wait ends at the next local midnight's day start, however late in the day the
        // refusal came.
        wait.until = start_of_next_local_day(now);
        line += "。邮件服务商今日不再接受该邮箱发出的邮件，该编辑仍排在首位，明天将继续投稿";
    } else {
        wait.kind = ProviderWait::Kind::SlowDown;
        wait.until = now + sent.verdict.wait;
        line +=
            "。邮件服务商要求放慢发送速度，该编辑仍排在首位，将于 " + format_local_time(wait.until) + " 之后继续投稿";
    }
    // Rounded up to whole minutes, so the stated length is never shorter than the real wait: 90
    // seconds becomes 2 minutes.
    wait.length = std::chrono::ceil<std::chrono::minutes>(wait.until - now);
    {
        std::lock_guard lock(tougao_run_state().mutex);
        view.progress->provider_wait = wait;
        // A provider's request to wait breaks the row of temporary failures; after four of them
        // and then this, the next one counts as the first.
        view.progress->temporary_failures = 0;
    }
    update_host_logs(view.host, line);
    // Only the wait for the next day is announced outside the window; a slow-down is just logged.
    if (wait.kind == ProviderWait::Kind::DoneForToday && view.host) {
        view.host->notify_author(mail.works_name, "邮件服务商今日不再接受该邮箱发出的邮件，明天将继续投稿");
    }
}

// The server's reply goes into the log line and the box, while the notice carries the advice
// alone. The channel list and the tally stay untouched.
void refused_for_the_author(const TurnView& view, const PlannedMail& mail, const MailSendReport& sent)
{
    const std::string& advice = sent.verdict.advice;
    stop_for_author(
        view, mail,
        head(mail) + "投稿已自动暂停" + mail.where + "，邮件服务器答复：" + sent.outcome.message + "。" + advice,
        head(mail) + "投稿已自动暂停。\n\n邮件服务器答复：" + sent.outcome.message + "\n\n" + advice,
        "投稿已自动暂停：" + advice);
}

void outcome_unknown(const TurnView& view, const PlannedMail& mail, const MailSendReport& sent)
{
    update_host_logs(view.host, head(mail) + "投递结果未知" + mail.where + "，原因：" + sent.outcome.message +
                                    "。邮件可能已经发出，为避免编辑收到两封同样的邮件，不会再自动投递该编辑，"
                                    "您可以在邮箱的「已发送」中查看这封邮件");
    drop_first_channel(view);
    // The mail may have gone out, so it counts against the day limits as a
    // sent one does: a mailbox must never take more than its limit a day.
    count_the_mail(view);
    tally(view, &RunTally::unknown);
}

}  // namespace

void end_temporary_failure_streak(const TurnView& view)
{
    std::lock_guard lock(tougao_run_state().mutex);
    view.progress->temporary_failures = 0;
}

std::chrono::minutes temporary_back_off(int failures_in_a_row)
{
    static constexpr std::array<std::chrono::minutes, 4> kBackOff{2min, 10min, 30min, 60min};
    // Clamping keeps the index inside the table: 0 or less gives 2 minutes, 4 and above give 60.
    const auto index = static_cast<size_t>(std::clamp(failures_in_a_row, 1, static_cast<int>(kBackOff.size())) - 1);
    return kBackOff[index];
}

void act_on_failure(const TurnView& view, const PlannedMail& mail, const MailSendReport& sent)
{
    logger.debug("投稿邮件未被接收（" + std::string(describe_failure_class(sent.verdict.kind)) + "）：" +
                 log_text(sent.outcome.message));
    switch (sent.verdict.kind) {
    case MailFailureClass::None: return;
    case MailFailureClass::Editor:
        end_temporary_failure_streak(view);
        editor_failed(view, mail, sent);
        return;
    case MailFailureClass::EditorLater:
        end_temporary_failure_streak(view);
        editor_later(view, mail, sent);
        return;
    case MailFailureClass::Temporary: temporary_failure(view, mail, sent); return;
    case MailFailureClass::SlowDown:
    case MailFailureClass::DoneForToday: provider_wait(view, mail, sent); return;
    case MailFailureClass::MailboxRefused:
        // The mailbox's login no longer holds: its code is not tried over IMAP either.
        stop_mailbox_watch();
        refused_for_the_author(view, mail, sent);
        return;
    case MailFailureClass::ContentRefused: refused_for_the_author(view, mail, sent); return;
    case MailFailureClass::WorkFileUnread:
        update_host_logs(view.host, "检测到作品《" + mail.works_name + "》附件丢失了，请重新选择作品后再继续投稿！");
        return;
    case MailFailureClass::UnknownOutcome: outcome_unknown(view, mail, sent); return;
    }
}

bool wait_for_editors_put_off(const TurnView& view)
{
    {
        std::lock_guard lock(tougao_run_state().mutex);
        if (view.progress->deferred_channels.empty()) return false;
    }
    const TougaoTime now = tougao_now();
    const std::optional<TougaoTime> until = bring_due_channel_first(view, now);
    if (!until) return false;
    size_t waiting = 0;
    {
        std::lock_guard lock(tougao_run_state().mutex);
        waiting = view.channels ? view.channels->size() : 0;
    }
    update_host_logs(view.host, head(plan_of(view)) + "还有 " + std::to_string(waiting) +
                                    " 位编辑近期收到的邮件较多，暂不投递，将于 " + format_local_time(*until) +
                                    " 之后再试，请耐心等待...");
    return true;
}

// Leaves out mail.where, since the trouble concerns no single editor; the plan id and work name
// are all it reads from the mail.
void pause_for_unsaved_records(const TurnView& view, const PlannedMail& mail, const std::string& error)
{
    const std::string why =
        "投稿记录无法保存到数据目录（" + std::string(kSentLedgerFile) + "、pendingrecords.json：" + error + "）";
    const std::string advice =
        "为避免重复投稿，暂停投递其他编辑；已发出邮件的记录会在可以保存时补存。请检查磁盘空间和数据目录的权限后点击「开始"
        "投稿」继续";
    stop_for_author(view, mail, head(mail) + "投稿已自动暂停，原因：" + why + "。" + advice,
                    head(mail) + "投稿已自动暂停。\n\n" + why + "\n\n" + advice + "。",
                    "投稿已自动暂停：投稿记录无法保存");
}
