#include "api/tougao_api/submission_turn.h"

#include <memory>

#include "api/tougao_api/letter.h"
#include "api/tougao_api/mail_sender.h"
#include "api/tougao_api/request_bodies.h"
#include "api/tougao_api/run_state.h"
#include "api/tougao_api/send_record_outbox.h"
#include "api/tougao_api/sent_mail_guard.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/json_text.h"

namespace {

constexpr const char* kMaskedCode = "******";

// What the turn reads of the run state when it begins. The list and the
// day-limit record are this run's own, even if a new start replaces them.
struct TurnView {
    std::shared_ptr<TougaoHost> host;
    Json user_plan;
    std::shared_ptr<Json> channels;
    std::shared_ptr<Json> day_limit;
    std::string cid;
    std::string tougao_email;
    std::string tougao_email_key;
    std::string tougao_plan_file_path;
};

TurnView read_turn_view()
{
    SharedRunState& state = tougao_run_state();
    std::lock_guard lock(state.mutex);
    const RunState& run = state.fields;
    return {run.main_self, run.user_plan,    run.user_plan_channels, run.day_limit,
            run.cid,       run.tougao_email, run.tougao_email_key,   run.tougao_plan_file_path};
}

// Text of a member that may be null; a missing member is a fault of the record.
std::string text_or_empty(const Json& record, const char* member)
{
    const Json& value = record.at(member);
    return value.is_null() ? std::string() : json_text(value);
}

// Null when there is no channel left.
Json first_channel(const TurnView& view)
{
    std::lock_guard lock(tougao_run_state().mutex);
    if (!view.channels || view.channels->empty()) return nullptr;
    return view.channels->at(0);
}

void drop_first_channel(const TurnView& view)
{
    std::lock_guard lock(tougao_run_state().mutex);
    if (view.channels && view.channels->is_array() && !view.channels->empty()) {
        view.channels->erase(view.channels->begin());
    }
}

// Throws, changing nothing, when either counter cannot take one more mail.
void count_the_mail(const TurnView& view)
{
    std::lock_guard lock(tougao_run_state().mutex);
    if (!view.day_limit) throw std::runtime_error("the run has no day_limit");
    Json& day_limit = *view.day_limit;
    Json plan_day = count_plus_one(day_limit.at("plan_day_tougaos"));
    Json email_day = count_plus_one(day_limit.at("email_day_tougaos"));
    day_limit["plan_day_tougaos"] = std::move(plan_day);
    day_limit["email_day_tougaos"] = std::move(email_day);
}

// A counter that cannot be counted is a fault of the day-limit record, found
// before the editor is mailed rather than after.
void check_countable(const TurnView& view)
{
    std::lock_guard lock(tougao_run_state().mutex);
    if (!view.day_limit) throw std::runtime_error("the run has no day_limit");
    (void)count_plus_one(view.day_limit->at("plan_day_tougaos"));
    (void)count_plus_one(view.day_limit->at("email_day_tougaos"));
}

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
void report_the_mail(const TurnView& view, const PendingRecord& pending, bool in_outbox, const std::string& works_name)
{
    logger.debug("发送邮件成功，更新发送记录-请求参数：" + log_text(json_compact(pending.record)));
    // When the outbox could not take the record it is posted directly, once.
    const RecordPost post = in_outbox ? post_pending_record(pending.key) : post_send_record(pending.record);
    switch (post.kind) {
    case RecordPostKind::Accepted: logger.debug("更新发送记录成功"); break;
    case RecordPostKind::Refused:
        update_host_logs(view.host, "《" + works_name + "》投稿成功，更新投稿计划记录失败：" + post.message);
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

void run_turn()
{
    TurnView view = read_turn_view();
    const Json& plan = view.user_plan;
    const Json planid = plan.at("id");
    const std::string works_name = json_text(plan.at("works_name"));
    const std::string email_title = plan.at("email_title").get<std::string>();
    const std::string email_val = plan.at("email_val").get<std::string>();

    const Json channel = first_channel(view);
    if (channel.is_null()) {
        update_host_logs(view.host, "恭喜您，《" + works_name + "》投稿已经完成，祝您顺利过稿~");
        if (view.host) view.host->click_stop_tougao(planid);
        return;
    }

    const std::string pingtai = text_or_empty(channel, "pingtai");
    const std::string bianji = text_or_empty(channel, "bianji");
    const std::string bianji_email = text_or_empty(channel, "email");
    const std::optional<std::string> letter = fill_letter(email_val, bianji);
    const std::string where = "，平台：" + pingtai + "，编辑：" + bianji + "，邮箱：" + bianji_email;

    if (stopped_taking_manuscripts(channel)) {
        update_host_logs(view.host, "《" + works_name + "》跳过投稿" + where + "，原因：编辑收稿状态已改为停收");
        drop_first_channel(view);
        return;
    }

    // A mail whose send record cannot be built would never reach the
    // service's records, and the channel would stay first for good.
    if (!has_channel_id(channel)) {
        update_host_logs(view.host, "《" + works_name + "》跳过投稿" + where + "，原因：投稿渠道没有id，无法记录投稿");
        drop_first_channel(view);
        return;
    }
    if (!letter) {
        logger.error("投稿信件过大，无法发送: 填入编辑名后大于 " + std::to_string(kMaxLetterBytes) + " 字节");
        update_host_logs(view.host, "《" + works_name + "》投稿失败" + where + "，原因：投稿信件大于1M，无法发送");
        drop_first_channel(view);
        return;
    }
    const Json channelid = channel.at("id");
    check_countable(view);

    // An ending worker may still be sending this very mail; the next due
    // tick finds it in the ledger once that send is over.
    const std::unique_ptr<SendClaim> claim = claim_send(planid, channelid);
    if (!claim) {
        logger.debug("该编辑的投稿邮件正在发送中，本次不投" + log_text(where));
        return;
    }
    if (mailed_before(planid, channelid, bianji_email, works_name)) {
        update_host_logs(view.host, "《" + works_name + "》已投递过该编辑，不再重复投稿" + where);
        drop_first_channel(view);
        return;
    }

    if (!ensure_credentials(view)) return;

    const EmailParams params{
        .u_name = "",
        .u_email = view.tougao_email,
        .u_email_key = view.tougao_email_key,
        .r_name = bianji,
        .r_email = bianji_email,
        .subject = email_title,
        .html_content = *letter,
        .attachment = view.tougao_plan_file_path,
    };
    logger.debug("投稿邮件参数：" + log_text(mail_params_for_log(params)));

    // The mail goes into the ledger and its send record into the outbox the
    // moment the server has accepted it, before QUIT, so that nothing after
    // that point (a slow QUIT, the program being closed, a crash) can lose
    // the fact that the editor has been mailed.
    PendingRecord pending{{}, works_name, send_record_body(view.cid, view.tougao_email, planid, channelid)};
    const SentMail accepted{planid, channelid, bianji_email, works_name, pending.record};
    std::optional<Outcome> stored;
    const Outcome sent = send_submission_mail(params, [&] { stored = record_accepted_mail(accepted, pending); });
    if (!sent.ok) {
        update_host_logs(view.host, "《" + works_name + "》投稿失败" + where + "，原因：" + sent.message);
        drop_first_channel(view);
        return;
    }
    if (!stored) stored = record_accepted_mail(accepted, pending);
    if (!stored->ok) logger.error("保存待上报发送记录失败: " + log_text(stored->message));

    update_host_logs(view.host, "《" + works_name + "》投稿成功" + where);
    drop_first_channel(view);
    if (!view.host || !view.host->decrement_column_value(planid)) {
        logger.debug("更新表格已投数量失败，计划：" + log_text(id_text(planid)));
    }
    count_the_mail(view);
    report_the_mail(view, pending, stored->ok, works_name);
}

}  // namespace

bool stopped_taking_manuscripts(const Json& channel)
{
    const auto it = channel.find("shougao_status");
    if (it == channel.end() || !it->is_number()) return false;
    return *it == 0 || *it == 2;
}

void send_email_manager()
{
    try {
        run_turn();
    } catch (const std::exception& e) {
        logger.error("发送邮件失败: " + log_text(e.what()));
    } catch (...) {
        logger.error("发送邮件失败: unknown error");
    }
}
