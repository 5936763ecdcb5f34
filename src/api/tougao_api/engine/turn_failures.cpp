#include "api/tougao_api/engine/turn_failures.h"

#include <array>

#include "api/tougao_api/mailbox/mailbox_watch.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/run_state.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/json_text.h"

using namespace std::chrono_literals;

namespace {

std::string head(const PlannedMail& mail) { return "《" + mail.works_name + "》"; }

// Why the mail failed, for the author: the server's reply said to be the
// server's, or this side's own refusal, each said once.
const std::string& reason_of(const MailSendReport& sent)
{
    return sent.reason.empty() ? sent.outcome.message : sent.reason;
}

// A save error without the file paths it names ("写入文件失败：磁盘空间不足"):
// the author reads the cause, the diagnostic log keeps the whole text.
std::string without_paths(const std::string& error)
{
    std::string text;
    size_t at = 0;
    while (at < error.size()) {
        const size_t open = error.find("（", at);
        if (open == std::string::npos) break;
        const size_t close = error.find("）", open);
        if (close == std::string::npos) break;
        const std::string inside = error.substr(open, close - open);
        text += error.substr(at, open - at);
        if (inside.find('/') == std::string::npos && inside.find('\\') == std::string::npos) {
            text += error.substr(open, close + std::string("）").size() - open);
        }
        at = close + std::string("）").size();
    }
    text += error.substr(std::min(at, error.size()));
    return text;
}

// The short body of a desktop notice for a run stopped by a refusal; the
// window holds the whole advice.
std::string refusal_notice(const MailSendReport& sent)
{
    if (sent.verdict.kind == MailFailureClass::ContentRefused)
        return "投稿已自动暂停：投稿邮件无法发送，请查看窗口中的说明";
    return "投稿已自动暂停：邮箱无法发信，请查看窗口中的说明";
}

// Stops the run for the author: no mail and no login until a new start.
// The window pauses the plan at the service and shows `box`; a notice
// outside the window carries `notice`.
void stop_for_author(const TurnView& view, const PlannedMail& mail, const std::string& line, const std::string& box,
                     const std::string& notice)
{
    {
        std::lock_guard lock(tougao_run_state().mutex);
        view.progress->held_for_author = notice;
    }
    update_host_logs(view.host, line);
    if (!view.host) return;
    view.host->pause_for_author(mail.planid, box);
    view.host->notify_author(mail.works_name, notice);
}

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
    const std::string why = sent.verdict.advice.empty() ? "该编辑的邮箱暂时无法接收邮件" : sent.verdict.advice;
    update_host_logs(view.host, head(mail) + "暂不投递该编辑" + mail.where + "，原因：" + reason_of(sent) + "。" + why +
                                    "，将在其他编辑之后、" + format_local_time(now + kEditorLaterWait) +
                                    " 之后再试（第" + std::to_string(times_put_off) + "次，最多" +
                                    std::to_string(kEditorLaterRetries) + "次）");
    move_first_channel_to_end(view);
}

void temporary_failure(const TurnView& view, const PlannedMail& mail, const MailSendReport& sent)
{
    const TougaoTime now = tougao_now();
    int failures = 0;
    std::chrono::minutes back_off{0};
    {
        std::lock_guard lock(tougao_run_state().mutex);
        failures = ++view.progress->temporary_failures;
        back_off = temporary_back_off(failures);
        view.progress->retry_at = now + back_off;
        view.progress->retry_after = back_off;
    }
    if (failures >= kTemporaryFailuresBeforePause) {
        const std::string why =
            "连续" + std::to_string(failures) + "次无法连接邮件服务器（最近一次：" + reason_of(sent) + "）";
        const std::string advice = "请检查网络连接和邮箱设置后点击 [开始投稿] 继续";
        stop_for_author(view, mail, head(mail) + "投稿已自动暂停" + mail.where + "，原因：" + why + "。" + advice,
                        head(mail) + "投稿已自动暂停。\n\n" + why + "\n\n" + advice + "。",
                        "投稿已自动暂停：多次无法连接邮件服务器");
        return;
    }
    update_host_logs(view.host, head(mail) + "投稿暂未成功" + mail.where + "，原因：" + reason_of(sent) +
                                    "。这封邮件没有发出，将于 " + format_local_time(now + back_off) +
                                    " 后重新投递给该编辑");
}

void provider_wait(const TurnView& view, const PlannedMail& mail, const MailSendReport& sent)
{
    const TougaoTime now = tougao_now();
    ProviderWait wait;
    wait.reply = reason_of(sent);
    std::string line = head(mail) + "投稿暂未成功" + mail.where + "，原因：" + reason_of(sent);
    if (sent.verdict.kind == MailFailureClass::DoneForToday) {
        wait.kind = ProviderWait::Kind::DoneForToday;
        wait.until = start_of_next_local_day(now);
        line += "。邮箱服务商今日不再允许该邮箱发信，这封邮件没有发出，明天将自动重新投递给该编辑";
    } else {
        wait.kind = ProviderWait::Kind::SlowDown;
        wait.until = now + sent.verdict.wait;
        line += "。邮箱服务商要求放慢发送速度，这封邮件没有发出，将于 " + format_local_time(wait.until) +
                " 后重新投递给该编辑";
    }
    wait.length = std::chrono::ceil<std::chrono::minutes>(wait.until - now);
    {
        std::lock_guard lock(tougao_run_state().mutex);
        view.progress->provider_wait = wait;
        view.progress->temporary_failures = 0;
    }
    update_host_logs(view.host, line);
    if (wait.kind == ProviderWait::Kind::DoneForToday && view.host) {
        view.host->notify_author(mail.works_name, "邮箱服务商今日不再允许该邮箱发信，明天将自动继续投稿");
    }
}

void refused_for_the_author(const TurnView& view, const PlannedMail& mail, const MailSendReport& sent)
{
    // About the author's mailbox or letter, not this editor: the line names
    // no editor.
    const std::string& advice = sent.verdict.advice;
    const std::string& reason = reason_of(sent);
    stop_for_author(view, mail, head(mail) + "投稿已自动暂停，原因：" + reason + "。" + advice,
                    head(mail) + "投稿已自动暂停。\n\n原因：" + reason + "\n\n" + advice, refusal_notice(sent));
}

void outcome_unknown(const TurnView& view, const PlannedMail& mail, const MailSendReport& sent)
{
    update_host_logs(view.host, head(mail) + "投递结果未知" + mail.where + "，原因：" + reason_of(sent) +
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
                                    " 位编辑的邮箱暂时无法接收邮件，暂不投递，将于 " + format_local_time(*until) +
                                    " 之后再试，请耐心等待...");
    return true;
}

void pause_for_unsaved_records(const TurnView& view, const PlannedMail& mail, const std::string& error)
{
    const std::string why = "投稿记录无法保存（" + without_paths(error) + "）";
    const std::string advice =
        "为避免重复投稿，已暂停投递其他编辑；已发出的邮件记录会在可以写入后自动保存。请清理磁盘空间或检查数据目录的权限后点"
        "击 [开始投稿] 继续";
    stop_for_author(view, mail, head(mail) + "投稿已自动暂停，原因：" + why + "。" + advice,
                    head(mail) + "投稿已自动暂停。\n\n" + why + "\n\n" + advice + "。",
                    "投稿已自动暂停：投稿记录无法保存");
}
