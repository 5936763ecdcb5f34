// The start action (开始投稿 in a paused plan's row): check the mailbox,
// keep to one running plan, let the user pick the work file, start the run.
#include <string>

#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/mailbox/mailbox_watch.h"
#include "api/tougao_api/mailbox/mailbox_watch_consent.h"
#include "api/tougao_api/records/mail_records_keepable.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "gui/common/message_box.h"
#include "gui/common/wait_cursor.h"
#include "gui/select_file/file_selection_window.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "gui/tougao/window/tougao_window.h"
#include "gui/tougao/window/window_host.h"
#include "services/tougao_service/activity_log.h"
#include "services/tougao_service/plan_cache.h"
#include "utils/json_text.h"
#include "utils/sendEmail/send_email.h"

namespace {

// What check_smtp_connection answers once the server took the login; in the
// test environment it answers otherwise without connecting.
constexpr const char* kLoginAccepted = "连接成功";

// Asked once, the first time a run starts; the history window's switch
// changes the answer later.
bool mailbox_watch_allowed(QWidget* parent)
{
    if (const std::optional<bool> allowed = mailbox_watch_consent()) return *allowed;
    const bool allowed = MessageBox::question(
        parent, QStringLiteral("提示"),
        QStringLiteral(
            "是否允许AI邮箱客户端读取您邮箱收件箱和垃圾邮件中新邮件的邮件头，以发现投稿的退信和编辑的回复？\n\n"
            "只读取投稿之后收到的邮件，不会更改、移动或删除任何邮件，也不会发送邮件。"
            "您可以随时在投稿记录窗口中关闭。"));
    const Status saved = save_mailbox_watch_consent(allowed);
    if (!saved) logger.error("保存读取邮箱的选择失败: " + log_text(saved.error()));
    return allowed;
}

}  // namespace

void TougaoWindow::click_start_tougao(const std::string& planid)
{
    // 1. The form values, a valid authorization code included.
    const std::optional<FormValues> values = get_input_val(true);
    if (!values) return;  // its warning box has been shown
    start_road(*values, planid, std::nullopt);
}

void TougaoWindow::start_road(const FormValues& values, const std::string& planid,
                              const std::optional<std::string>& running_work_file)
{
    // A mail the ledger could not remember might later go to the same
    // editor again, and a second copy of the program would mail from the
    // same records: no run while the records of sent mails cannot be kept.
    if (const Status keepable = mail_records_keepable(); !keepable) {
        MessageBox::warning(this, QStringLiteral("提示"),
                            QString::fromStdString("无法开始投稿：已投递记录无法保存，" + keepable.error() +
                                                   "。请确认数据目录可以写入、磁盘没有写满后再试。"));
        return;
    }

    // 2. The mailbox login. The window waits for it, so no second action can
    // start in the meantime.
    const Outcome login = [&] {
        const WaitCursor waiting;
        return check_smtp_connection(values.email, values.email_key);
    }();
    if (!login.ok) {
        MessageBox::error(this, QStringLiteral("提示"), QString::fromStdString(login.message));
        update_logs(log_path_, "连接邮件服务器失败，请检测邮箱和授权码，如有问题可联系客服！");
        return;
    }

    // The mailbox and code the server just took, for the watch of bounces
    // and replies, which reads nothing before the run's first accepted mail.
    if (login.message == kLoginAccepted && mailbox_watch_allowed(this)) {
        mailbox_watch_login_accepted(values.email, values.email_key, host());
    }

    // 3. Saved now, so the dialog's test mail finds the mailbox and the code.
    const Status saved = save_form_values(values);
    if (!saved) logger.debug("保存输入框值到本地失败：" + log_text(saved.error()));

    // A resumed run is the running plan itself, with the work file it had.
    if (running_work_file) {
        const WaitCursor waiting;
        start_tougao_api(host(), StartValues{values, planid, *running_work_file});
        return;
    }

    // 4. One plan at a time: several works mailed at once from one mailbox
    // end up in spam folders. The cached list decides, the clicked plan included.
    if (has_active_tougao_plan()) {
        MessageBox::warning(this, QStringLiteral("提示"),
                            QStringLiteral("已有作品在投稿中。\n防止作品进入邮件垃圾箱，暂不支持多款作品同时投稿！ "));
        return;
    }

    // 5. The plan record as the last fetch listed it; gone after a clear
    // cache whose fetch failed.
    const std::optional<Json> plan = get_tougao_plan(planid);
    if (!plan) {
        MessageBox::error(this, QStringLiteral("提示"),
                          QStringLiteral("未获取到投稿计划详情，请重启AI邮箱客户端再试，如有问题请联系客服！"));
        return;
    }

    // 6. The work-file dialog; the run starts from its callback, while the
    // dialog is still up and this window disabled. The run gets the values
    // read before the road began, whatever the form shows by then.
    FileSelectionWindow::open_and_wait(
        this, *plan,
        [this, form = values, planid, plan = *plan](const std::optional<std::string>& file_path, bool closed_by_user) {
            if (!file_path || file_path->empty()) {
                update_logs(log_path_, "未选择作品文件，取消投稿");
                return;
            }
            // The title-bar close button with a file picked: the path stays
            // recorded for the plan, and nothing starts.
            if (!closed_by_user) return;
            update_logs(log_path_, "《" + json_text(plan.at("works_name")) + "》已选择作品文件: " + *file_path);
            const WaitCursor waiting;
            start_tougao_api(host(), StartValues{form, planid, *file_path});
        });
}
