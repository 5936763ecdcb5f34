// The pause (暂停投稿) and sold (已售出) actions of the plan table, and the
// pause the worker hands over when a plan's channel list is used up.
#include "api/tougao_api/stop_sold.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "gui/tougao/activity_log_view.h"
#include "gui/tougao/message_box.h"
#include "gui/tougao/tougao_window.h"
#include "gui/tougao/wait_cursor.h"
#include "services/tougao_service/plan_cache.h"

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

std::optional<std::string> TougaoWindow::change_plan_status(const Json& planid, PlanStatusChange change)
{
    const std::optional<FormValues> values = get_input_val(false);
    if (!values) return std::nullopt;  // its warning box has been shown; the worker goes on

    const PlanStatusResult result = [&] {
        const WaitCursor waiting;
        return stop_sold_tougao_api({*values, planid, change});
    }();
    const StatusTexts texts = texts_for(change);
    switch (result.kind) {
    case ServiceAnswerKind::Success:
        update_logs(log_path_, get_tougao_plan_name(planid) + texts.stopped);
        on_submit_button_click(false);
        return std::nullopt;
    case ServiceAnswerKind::Refused: {
        const std::string text = texts.refused + result.message;
        update_logs(log_path_, text);
        MessageBox::warning(this, QStringLiteral("提示"), QString::fromStdString(text));
        return std::nullopt;
    }
    case ServiceAnswerKind::Failed: break;
    }
    return result.message;
}

std::optional<std::string> TougaoWindow::click_stop_tougao(const Json& planid)
{
    return change_plan_status(planid, PlanStatusChange::Pause);
}

std::optional<std::string> TougaoWindow::click_sold(const Json& planid)
{
    const QString question = QStringLiteral(
        "确定此作品已售出吗？\n\n"
        "1、AI自助投稿服务会尝试撤回【未读】投稿邮件\n"
        "2、确认售出后列表将不再显示此计划，需到官网查看");
    if (!MessageBox::question(this, QStringLiteral("提示"), question)) return std::nullopt;
    return change_plan_status(planid, PlanStatusChange::Sold);
}

void TougaoWindow::stop_after_last_channel(const Json& planid)
{
    if (const auto failure = click_stop_tougao(planid)) logger.error("发送邮件失败: " + log_text(*failure));
}

void TougaoWindow::pause_for_author(const Json& planid, const std::string& text)
{
    stop_after_last_channel(planid);
    MessageBox::warning(this, QStringLiteral("提示"), QString::fromStdString(text));
}
