#include "api/tougao_api/engine/submission_turn.h"

#include <memory>

#include "api/tougao_api/engine/final_dot_gate.h"
#include "api/tougao_api/engine/first_channel.h"
#include "api/tougao_api/engine/mail_sender.h"
#include "api/tougao_api/engine/turn_failures.h"
#include "api/tougao_api/engine/turn_view.h"
#include "api/tougao_api/mailbox/mailbox_watch.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_mail_guard.h"
#include "api/tougao_api/run/run_state.h"
#include "api/tougao_api/service/request_bodies.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/json_text.h"
#include "utils/sendEmail/message_identity.h"

namespace {

constexpr const char* kMaskedCode = "******";

std::string mail_params_for_log(const EmailParams& p)
{
    Json shown = Json::object();
    shown["u_name"] = p.u_name;
    shown["u_email"] = p.u_email;
    shown["u_email_key"] = kMaskedCode;
    shown["r_name"] = p.r_name;
    shown["r_email"] = p.r_email;
    shown["subject"] = p.subject;
    shown["html_content"] = p.html_content;
    shown["attachment"] = p.attachment;
    return json_compact(shown);
}

// Reads the form again when the run has no mailbox or no code. False when
// the form gave nothing (the window has shown its warning).
bool ensure_credentials(TurnView& view)
{
    if (!view.tougao_email.empty() && !view.tougao_email_key.empty()) return true;
    const std::optional<FormValues> form = view.host ? view.host->get_input_val(true) : std::nullopt;
    if (!form) {
        update_host_logs(view.host, "没有读取到邮箱授权码，请关闭AI邮箱客户端再重新打开！");
        return false;
    }
    {
        std::lock_guard lock(tougao_run_state().mutex);
        tougao_run_state().fields.tougao_email = form->email;
        tougao_run_state().fields.tougao_email_key = form->email_key;
    }
    view.tougao_email = form->email;
    view.tougao_email_key = form->email_key;
    logger.debug("重新获取到email：" + log_text(view.tougao_email) + "，email_key：******");
    return true;
}

// Reports the mail just sent. The record is already in the outbox, so a
// post that gets no reply is tried again at the next tick.
void report_the_mail(const TurnView& view, const SentMail& mail, const PendingRecord& pending, bool in_outbox)
{
    logger.debug("发送邮件成功，更新发送记录-请求参数：" + log_text(json_compact(pending.record)));
    // When the outbox could not take the record it is posted directly, once.
    const RecordPost post = in_outbox ? post_pending_record(pending.key) : post_send_record(pending.record);
    switch (post.kind) {
    case RecordPostKind::Accepted:
        logger.debug("更新发送记录成功");
        if (!in_outbox) note_record_answered(mail);
        break;
    case RecordPostKind::Refused:
        update_host_logs(view.host, "《" + mail.works_name + "》投稿成功，更新投稿计划记录失败：" + post.message);
        logger.debug("更新发送记录失败: " + log_text(post.message));
        break;
    case RecordPostKind::Failed:
        logger.error("发送邮件失败: " + log_text(post.message));
        if (in_outbox) logger.debug("发送记录已留在待上报记录中，下次再报");
        break;
    case RecordPostKind::NotPending:
        // The start on the UI thread posted it in the meantime and logged its answer.
        logger.debug("发送记录已补报");
        break;
    }
}

// The server took the mail: the line, the channel, the table, the counters
// and the report, as for every sent mail. A ledger or outbox that could not
// be saved stops the run: no other editor is mailed while the program could
// not remember this one.
void mail_accepted(const TurnView& view, const PlannedMail& planned, SentMail& mail, PendingRecord& pending,
                   const std::optional<AcceptedMailSaved>& saved)
{
    update_host_logs(view.host, "《" + planned.works_name + "》投稿成功" + planned.where);
    end_temporary_failure_streak(view);
    drop_first_channel(view);
    if (!view.host || !view.host->decrement_column_value(planned.planid)) {
        logger.debug("更新表格已投数量失败，计划：" + log_text(id_text(planned.planid)));
    }
    count_the_mail(view);
    tally(view, &RunTally::sent);
    const bool in_outbox = saved && saved->outbox;
    report_the_mail(view, mail, pending, in_outbox);
    // Only asks the watch's thread to look later: the run never waits for it.
    mailbox_watch_mail_accepted();
    if (!saved) {
        pause_for_unsaved_records(view, planned, "邮件已被邮件服务器接收，但没能先记下这封邮件");
    } else if (!saved->ledger || !saved->outbox) {
        pause_for_unsaved_records(view, planned, saved->error);
    }
}

// Sends the mail of the first channel and acts on what became of it.
void mail_first_channel(TurnView& view, const PlannedMail& planned)
{
    if (!ensure_credentials(view)) return;

    const EmailParams params{
        .u_name = "",
        .u_email = view.tougao_email,
        .u_email_key = view.tougao_email_key,
        .r_name = planned.bianji,
        .r_email = planned.bianji_email,
        .subject = planned.email_title,
        .html_content = planned.letter,
        .attachment = view.tougao_plan_file_path,
    };
    logger.debug("投稿邮件参数：" + log_text(mail_params_for_log(params)));

    // The ledger holds the mail as in flight before its final "." leaves, so
    // that no outcome (a verdict that never comes, the program closed or
    // killed while the server answers) can let the editor be mailed twice.
    // On acceptance, before QUIT, it becomes "sent" and its send record goes
    // to the outbox.
    PendingRecord pending{
        {}, planned.works_name, send_record_body(view.cid, view.tougao_email, planned.planid, planned.channelid)};
    // The Message-ID is made now, so that the in-flight entry already holds
    // what a bounce or a reply will name.
    SentMail mail{.planid = planned.planid,
                  .channelid = planned.channelid,
                  .bianji_email = planned.bianji_email,
                  .works_name = planned.works_name,
                  .record = pending.record,
                  .pingtai = planned.pingtai,
                  .bianji = planned.bianji,
                  .state = SentMailState::InFlight,
                  .record_answered = false,
                  .key = {},
                  .message_id = new_message_id(view.tougao_email),
                  .provider_message_id = {},
                  .outcome = {},
                  .subject = planned.email_title};
    bool in_flight = false;
    std::string in_flight_error;
    std::optional<AcceptedMailSaved> saved;
    FinalDot final_dot = FinalDot::NotRecorded;
    const MailSendHooks hooks{
        [&] {
            // A window closed before now stops the mail here, before its ".".
            final_dot = pass_final_dot([&] {
                const Status recorded = record_mail_in_flight(mail);
                in_flight = static_cast<bool>(recorded);
                if (!recorded) in_flight_error = recorded.error();
                return in_flight;
            });
            return final_dot == FinalDot::MayLeave;
        },
        [&] {
            saved = record_accepted_mail(mail, pending);
            finish_awaiting_verdict();
        },
    };
    const MailSendReport sent = send_submission_mail(params, hooks, mail.message_id);

    if (sent.verdict.kind == MailFailureClass::None) {
        mail_accepted(view, planned, mail, pending, saved);
        return;
    }
    if (final_dot == FinalDot::StoppedByClose) {
        update_host_logs(view.host, "《" + planned.works_name + "》投稿邮件没有发出" + planned.where +
                                        "，原因：程序正在退出，邮件在发出前停下。下次开始投稿后将重新投递给该编辑");
        return;
    }
    // The verdict is settled on disk before the window hears of it: a window
    // being closed waits for exactly this.
    if (in_flight) {
        // A failure is logged there; the entry stays in flight on disk,
        // which keeps the editor from a mail as an uncertain one does.
        if (sent.verdict.kind == MailFailureClass::UnknownOutcome) {
            (void)record_unknown_outcome(mail);
        } else {
            (void)forget_refused_mail(mail);
        }
        finish_awaiting_verdict();
    } else if (!in_flight_error.empty()) {
        pause_for_unsaved_records(view, planned, in_flight_error);
        return;
    }
    act_on_failure(view, planned, sent);
}

void run_turn()
{
    TurnView view = read_turn_view();
    if (const Status flushed = flush_unsaved_mail_records(); !flushed) {
        pause_for_unsaved_records(view, plan_of(view), flushed.error());
        return;
    }
    // The run is not complete while an editor put off for a while waits.
    if (wait_for_editors_put_off(view)) return;
    std::unique_ptr<SendClaim> claim;
    const std::optional<PlannedMail> planned = decide_about_first_channel(view, claim);
    if (planned) mail_first_channel(view, *planned);
}

}  // namespace

void send_email_manager()
{
    try {
        run_turn();
    } catch (const std::exception& e) {
        logger.error("发送邮件失败: " + log_text(e.what()));
    } catch (...) {
        logger.error("发送邮件失败: 未知异常");
    }
}
