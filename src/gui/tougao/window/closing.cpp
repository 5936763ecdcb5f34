// The main window's close request, which is how the program ends.
#include <QCloseEvent>

#include <algorithm>
#include <chrono>
#include <vector>

#include "api/tougao_api/engine/final_dot_gate.h"
#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/records/sent_mail_guard.h"
#include "extension/logger.h"
#include "gui/common/message_box.h"
#include "gui/common/wait_cursor.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "gui/tougao/window/tougao_window.h"
#include "gui/tougao/window/verdict_wait_dialog.h"
#include "gui/tougao/window/window_host.h"
#include "services/tougao_service/activity_log.h"
#include "services/tougao_service/plan_cache.h"
#include "utils/sendEmail/smtp_route.h"

bool TougaoWindow::on_click_close()
{
    // A close request while the close waits for a verdict (a second click,
    // SIGTERM): that wait goes on to its own end, which closes the window.
    if (waiting_for_verdict_at_close_) return false;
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
    // The wait ends with the close's bound, or earlier when the sender
    // itself gives up on the verdict.
    const std::vector<AwaitedVerdict> mails = awaited_verdicts();
    const auto closed_at = std::chrono::steady_clock::now();
    auto ends_at = closed_at + smtp_deadlines().send_email;
    if (!mails.empty()) {
        auto last_given_up = mails.front().given_up_at;
        for (const AwaitedVerdict& mail : mails) last_given_up = std::max(last_given_up, mail.given_up_at);
        ends_at = std::min(ends_at, last_given_up);
    }
    update_logs(log_path_, "正在等待邮件服务器对刚发出的投稿邮件的答复（最多等待" +
                               wait_time_text(ends_at - closed_at) + "），请稍候...");
    logger.info("等待邮件服务器对投稿邮件的答复后再退出");

    if (ending_for_the_session_) {
        // At a logout the session gives the program little time and nobody
        // answers a dialog: the bounded wait of old, without an event loop.
        const WaitCursor waiting;
        repaint();
        if (!wait_for_verdict(smtp_deadlines().send_email)) logger.info("邮件服务器没有及时答复，投递结果未知");
        return;
    }

    host_->hold_actions_for_closing();
    waiting_for_verdict_at_close_ = true;
    setEnabled(false);
    VerdictWaitDialog dialog(this, mails, ends_at);
    // Disabling the window disabled its dialog too; a window of its own may
    // be enabled again on its own.
    dialog.setEnabled(true);
    const VerdictWaitEnd end = dialog.wait();
    waiting_for_verdict_at_close_ = false;
    switch (end) {
    case VerdictWaitEnd::VerdictCame: break;
    case VerdictWaitEnd::TimedOut: logger.info("邮件服务器没有及时答复，投递结果未知"); break;
    case VerdictWaitEnd::StoppedByAuthor:
        // The entry stays in flight on disk, which the next start reads as
        // of unknown outcome: that editor is not mailed again automatically.
        logger.info("用户停止等待邮件服务器的答复，投递结果未知");
        break;
    }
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
