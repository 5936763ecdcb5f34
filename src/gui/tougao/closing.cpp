// The main window's close request, which is how the program ends.
#include <QCloseEvent>

#include "api/tougao_api/final_dot_gate.h"
#include "api/tougao_api/sent_mail_guard.h"
#include "api/tougao_api/worker.h"
#include "extension/logger.h"
#include "gui/common/message_box.h"
#include "gui/common/wait_cursor.h"
#include "gui/tougao/activity_log_view.h"
#include "gui/tougao/tougao_window.h"
#include "services/tougao_service/activity_log.h"
#include "services/tougao_service/plan_cache.h"
#include "utils/sendEmail/smtp_route.h"

bool TougaoWindow::on_click_close()
{
    if (!ending_for_the_session_ && has_active_tougao_plan() &&
        !MessageBox::question(this, QStringLiteral("提示"), QStringLiteral("检测到有作品正在投稿，确认要退出吗？"))) {
        return false;
    }
    // Only the local worker stops. The plan stays running at the service, and
    // the next fetch shows it so. A mail under way is not waited for beyond
    // the stop's one second (the program ends around it, see program_end.h),
    // unless its final "." has left: then its verdict is. A "." that has not
    // left by now never does.
    const bool final_dot_may_have_left = close_final_dots();
    stop_send_email_task();
    if (final_dot_may_have_left) wait_for_mail_verdict();
    return true;
}

void TougaoWindow::wait_for_mail_verdict()
{
    if (!verdict_awaited()) return;
    // The ledger already holds the mail as in flight, so whatever happens no
    // second copy goes out; waiting lets a mail the server accepts be
    // recorded as sent and reported, rather than left of unknown outcome.
    update_logs(log_path_, "正在等待邮件服务器对刚发出的投稿邮件的答复，请稍候...");
    logger.info("等待邮件服务器对投稿邮件的答复后再退出");
    const WaitCursor waiting;
    repaint();  // the event loop does not run during the wait
    if (!wait_for_verdict(smtp_deadlines().send_email)) logger.info("邮件服务器没有及时答复，投递结果未知");
}

void TougaoWindow::end_at_termination()
{
    logger.info("收到结束信号，AI邮箱客户端即将退出");
    // The close as the user's would be, without its question: nobody is
    // there to answer it at a logout.
    ending_for_the_session_ = true;
    close();
}

void TougaoWindow::closeEvent(QCloseEvent* event)
{
    if (on_click_close()) {
        event->accept();
    } else {
        event->ignore();
    }
}
