// The pause (暂停投稿) and sold (已售出) actions of the plan table, and the
// pause the worker hands over when a plan's channel list is used up.
#include "api/tougao_api/engine/stop_sold.h"
#include "api/tougao_api/records/submission_history.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "gui/common/message_box.h"
#include "gui/common/wait_cursor.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "gui/tougao/window/tougao_window.h"
#include "services/tougao_service/plan_cache.h"
#include "utils/json_text.h"

namespace {

struct StatusTexts {
    const char* stopped;  // after the plan's name in 《》, or alone
    const char* refused;  // followed by the service's msg
};

StatusTexts texts_for(PlanStatusChange change)
{
    if (change == PlanStatusChange::Sold) return {"作品已售出，AI自助投稿服务停止！", "作品标记已售出失败: "};
    return {"AI自助投稿服务已停止！", "暂停投稿失败: "};
}

}  // namespace

std::optional<PlanStatusResult> TougaoWindow::change_plan_status(const Json& planid, PlanStatusChange change)
{
    const std::optional<FormValues> values = get_input_val(false);
    if (!values) return std::nullopt;  // its warning box has been shown; the worker goes on

    PlanStatusResult result = [&] {
        const WaitCursor waiting;
        return stop_sold_tougao_api({*values, planid, change});
    }();
    const StatusTexts texts = texts_for(change);
    switch (result.kind) {
    case ServiceAnswerKind::Success:
        update_logs(log_path_, get_tougao_plan_name(planid) + texts.stopped);
        on_submit_button_click(false);
        break;
    case ServiceAnswerKind::Refused: {
        const std::string text = texts.refused + result.message;
        update_logs(log_path_, text);
        MessageBox::warning(this, QStringLiteral("提示"), QString::fromStdString(text));
        break;
    }
    case ServiceAnswerKind::Failed: break;
    }
    return result;
}

namespace {

// Fails with the failure's text when the status request got no usable reply.
Status request_answered(const std::optional<PlanStatusResult>& result)
{
    if (result && result->kind == ServiceAnswerKind::Failed) return fail(result->message);
    return {};
}

}  // namespace

Status TougaoWindow::click_stop_tougao(const Json& planid)
{
    return request_answered(change_plan_status(planid, PlanStatusChange::Pause));
}

Status TougaoWindow::click_sold(const Json& planid)
{
    const QString question = QStringLiteral(
        "确定此作品已售出吗？\n\n"
        "1、AI自助投稿服务会尝试撤回【未读】投稿邮件\n"
        "2、确认售出后列表将不再显示此计划，需到官网查看");
    if (!MessageBox::question(this, QStringLiteral("提示"), question)) return {};
    return request_answered(change_plan_status(planid, PlanStatusChange::Sold));
}

std::optional<PlanStatusResult> TougaoWindow::pause_handed_over(const Json& planid)
{
    std::optional<PlanStatusResult> result = change_plan_status(planid, PlanStatusChange::Pause);
    if (const Status answered = request_answered(result); !answered) {
        logger.error("发送邮件失败: " + log_text(answered.error()));
    }
    return result;
}

void TougaoWindow::stop_after_last_channel(const Json& planid)
{
    // Taken before the pause refreshes the cached list.
    const std::optional<Json> plan = get_tougao_plan(planid);
    const std::optional<PlanStatusResult> result = pause_handed_over(planid);
    // Told once: an invalid form leaves the run going, and its next due tick
    // hands the pause over again.
    if (!result || result->kind != ServiceAnswerKind::Success) return;
    const std::string works_name =
        plan && plan->is_object() && plan->contains("works_name") ? json_text((*plan)["works_name"]) : std::string();
    // Congratulations only when no mail of the plan waits for the author's answer.
    const Result<std::vector<HistoryRow>> history = load_submission_history(planid);
    const int unknown = history ? count_history(*history).unknown : 0;
    if (unknown == 0) {
        notify_author(works_name, "投稿已经完成，祝您顺利过稿~");
    } else {
        notify_author(works_name,
                      "投稿已经结束，" + std::to_string(unknown) + " 位编辑的投递结果未知，请在投稿记录中确认");
    }
}

void TougaoWindow::pause_for_author(const Json& planid, const std::string& text)
{
    // The run that asks for this tells the author outside the window itself.
    pause_handed_over(planid);
    MessageBox::warning(this, QStringLiteral("提示"), QString::fromStdString(text));
}
