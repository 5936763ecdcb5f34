// Resuming a run the program left when it last ended. Closing the window
// during a run (Yes to the close question), a crash, a logout or a reboot
// stops only the local worker: the service still lists the plan as running,
// and after the next start nothing would be sent for it until the author
// paused and started it again by hand.
#include <string>

#include "extension/log_text.h"
#include "extension/logger.h"
#include "gui/common/message_box.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "gui/tougao/credentials/credential_form.h"
#include "gui/tougao/window/tougao_window.h"
#include "services/tougao_service/activity_log.h"
#include "services/tougao_service/plan_cache.h"
#include "services/tougao_service/plan_file_registry.h"
#include "utils/json_text.h"

namespace {

// What a start of the plan lacks here, and how the author starts it anew.
std::string cannot_resume_line(const std::string& works_name, bool no_work_file, bool no_code)
{
    std::string lacking;
    if (no_work_file) lacking = "作品文件已不存在";
    if (no_code) lacking += std::string(lacking.empty() ? "" : "、") + "未保存邮箱授权码";
    return "《" + works_name + "》上次关闭时仍在投稿中，但" + lacking +
           "，无法自动继续。请点击 [暂停投稿]，再点击 [开始投稿] 继续投稿";
}

}  // namespace

void TougaoWindow::offer_resume()
{
    try {
        // One plan runs at a time, so one is resumed at most: the first the
        // service lists as running.
        const std::optional<Json> plan = get_running_tougao_plan();
        if (!plan) return;
        const std::string planid = id_text(plan->at("id"));
        const std::string works_name = json_text(plan->at("works_name"));
        const std::string file_path = get_plan_file_path(planid);
        // The fetch has checked the ID and the mailbox; only the code can
        // fail here, and no box should come up at start-up for it.
        const Result<FormValues> form = check_form_values(form_->texts(), true);
        if (file_path.empty() || !form) {
            update_logs(log_path_, cannot_resume_line(works_name, file_path.empty(), !form.ok()));
            return;
        }

        logger.debug("上次关闭时仍在投稿中的计划，planid: " + log_text(planid));
        notify_author(works_name, "上次关闭时仍在投稿中，请确认是否继续投稿");
        if (!MessageBox::question(
                this, QStringLiteral("提示"),
                QString::fromStdString("《" + works_name + "》上次关闭时仍在投稿中，是否继续投稿？"))) {
            return;
        }

        // The start action's road, without the one-plan rule (this is the
        // running plan) and without the dialog (its work file is known).
        start_road(*form, planid, file_path);
    } catch (const std::exception& e) {
        logger.debug("继续上次的投稿失败：" + log_text(e.what()));
    }
}
