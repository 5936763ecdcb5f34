#include "api/tougao_api/engine/first_channel.h"

#include <stdexcept>

#include "api/tougao_api/engine/letter.h"
#include "api/tougao_api/engine/submission_turn.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/run_state.h"
#include "extension/log_text.h"
#include "extension/logger.h"

namespace {

// The summary of the run under the completion line.
std::string tally_line(const TurnView& view)
{
    RunTally counts;
    {
        std::lock_guard lock(tougao_run_state().mutex);
        counts = view.progress->tally;
    }
    return "本次投稿共成功投递 " + std::to_string(counts.sent) + " 位编辑，失败 " + std::to_string(counts.failed) +
           " 位，跳过 " + std::to_string(counts.skipped) + " 位，结果未知 " + std::to_string(counts.unknown) + " 位";
}

void end_of_the_list(const TurnView& view, const PlannedMail& plan)
{
    int unknown = 0;
    {
        std::lock_guard lock(tougao_run_state().mutex);
        unknown = view.progress->tally.unknown;
    }
    // Congratulations only when every editor's outcome is known.
    if (unknown == 0) {
        update_host_logs(view.host, "恭喜您，《" + plan.works_name + "》投稿已经完成，祝您顺利过稿~");
    } else {
        update_host_logs(view.host, "《" + plan.works_name + "》投稿已经结束，其中 " + std::to_string(unknown) +
                                        " 位编辑的投递结果未知。请在邮箱的「已发送」中核对，再双击表格中该计划的行，"
                                        "在投稿记录中确认这些邮件是否发出");
    }
    update_host_logs(view.host, tally_line(view));
    if (view.host) view.host->click_stop_tougao(plan.planid);
}

// Passes over the first channel with `line`; it counts as skipped, or as
// `count` says.
void pass_over(const TurnView& view, const std::string& line, int RunTally::*count = &RunTally::skipped)
{
    update_host_logs(view.host, line);
    drop_first_channel(view);
    tally(view, count);
}

// What the ledger knows of an earlier mail to this editor decides: a mail of
// unknown outcome, an accepted one to this channel, or one to the same
// mailbox through another channel of the plan. True when the channel was
// passed over.
bool mailed_before(const TurnView& view, const PlannedMail& mail)
{
    const std::optional<EarlierMail> earlier =
        look_up_earlier_mail(mail.planid, mail.channelid, mail.bianji_email, mail.works_name);
    if (!earlier) return false;
    const std::string head = "《" + mail.works_name + "》";
    if (earlier->mail.state != SentMailState::Sent) {
        pass_over(view,
                  head + "上次投递该编辑的结果未知，为避免编辑收到两封同样的邮件，不再自动投递" + mail.where +
                      "。您可以在邮箱的「已发送」中查看那封邮件，再在该计划的投稿记录中确认",
                  &RunTally::unknown);
    } else if (earlier->same_channel) {
        pass_over(view, head + "已投递过该编辑，不再重复投稿" + mail.where);
    } else {
        const SentMail& other = earlier->mail;
        // The other channel by the names the author knows, not by its id.
        const std::string as = other.pingtai.empty() && other.bianji.empty()
                                   ? "通过另一个投稿渠道"
                                   : "作为「" + other.pingtai + " " + other.bianji + "」";
        pass_over(view, head + "跳过投稿" + mail.where + "，原因：该邮箱已" + as + "投递过，不再重复投稿");
    }
    return true;
}

// A bounce said the editor's address does not work: no plan mailed from this
// mailbox mails it again by itself, until the author undoes the mark in a
// plan's history. True when the channel was passed over.
bool address_bounced(const TurnView& view, const PlannedMail& mail)
{
    const Result<std::optional<SentMail>> dead = dead_address_entry(view.tougao_email, mail.bianji_email);
    if (!dead) throw std::runtime_error("读取已投递记录失败: " + dead.error());
    if (!*dead) return false;
    pass_over(view, "《" + mail.works_name + "》跳过投稿" + mail.where + "，原因：该邮箱曾退信");
    return true;
}

}  // namespace

bool stopped_taking_manuscripts(const Json& channel)
{
    const auto it = channel.find("shougao_status");
    if (it == channel.end() || !it->is_number()) return false;
    return *it == 0 || *it == 2;
}

std::optional<PlannedMail> decide_about_first_channel(const TurnView& view, std::unique_ptr<SendClaim>& claim)
{
    PlannedMail mail = plan_of(view);
    mail.email_title = view.user_plan.at("email_title").get<std::string>();
    const std::string email_val = view.user_plan.at("email_val").get<std::string>();

    const Json channel = first_channel(view);
    if (channel.is_null()) {
        end_of_the_list(view, mail);
        return std::nullopt;
    }

    mail.pingtai = text_or_empty(channel, "pingtai");
    mail.bianji = text_or_empty(channel, "bianji");
    mail.bianji_email = text_or_empty(channel, "email");
    mail.where = "，平台：" + mail.pingtai + "，编辑：" + mail.bianji + "，邮箱：" + mail.bianji_email;
    const std::string head = "《" + mail.works_name + "》";

    if (stopped_taking_manuscripts(channel)) {
        pass_over(view, head + "跳过投稿" + mail.where + "，原因：编辑收稿状态已改为停收");
        return std::nullopt;
    }
    // A mail whose send record cannot be built would never reach the
    // service's records, and the channel would stay first for good.
    if (!has_channel_id(channel)) {
        pass_over(view, head + "跳过投稿" + mail.where + "，原因：投稿计划数据有误（投稿渠道没有id），请联系客服");
        return std::nullopt;
    }
    if (channel_id_out_of_range(channel)) {
        pass_over(view, head + "跳过投稿" + mail.where + "，原因：投稿计划数据有误（投稿渠道id无效），请联系客服");
        return std::nullopt;
    }
    const std::optional<std::string> letter = fill_letter(email_val, mail.bianji);
    if (!letter) {
        logger.error("投稿信件过大，无法发送: 填入编辑名后大于 " + std::to_string(kMaxLetterBytes) + " 字节");
        update_host_logs(view.host, head + "投稿失败" + mail.where + "，原因：投稿信件大于1M，无法发送");
        drop_first_channel(view);
        tally(view, &RunTally::failed);
        return std::nullopt;
    }
    mail.letter = *letter;
    mail.channelid = channel.at("id");
    // A day counter that cannot be counted is a fault of the day-limit
    // record, found before the editor is mailed rather than after.
    if (!countable(view)) {
        pass_over(view, head + "跳过投稿" + mail.where + "，原因：投稿计划数据有误（今日投稿计数无效），请联系客服");
        return std::nullopt;
    }

    // An ending worker may still be sending this very mail; the next due
    // tick finds it in the ledger once that send is over.
    claim = claim_send(mail.planid, mail.channelid);
    if (!claim) {
        logger.debug("该编辑的投稿邮件正在发送中，本次不投" + log_text(mail.where));
        return std::nullopt;
    }
    if (mailed_before(view, mail)) return std::nullopt;
    if (address_bounced(view, mail)) return std::nullopt;
    return mail;
}
