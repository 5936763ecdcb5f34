// The main window's close request, which is how the program ends.
#include <QCloseEvent>

#include "api/tougao_api/worker.h"
#include "gui/tougao/message_box.h"
#include "gui/tougao/tougao_window.h"
#include "services/tougao_service/plan_cache.h"

bool TougaoWindow::on_click_close()
{
    if (has_active_tougao_plan() &&
        !MessageBox::question(this, QStringLiteral("提示"), QStringLiteral("检测到有作品正在投稿，确认要退出吗？"))) {
        return false;
    }
    // Only the local worker stops. The plan stays running at the service, and
    // the next fetch shows it so. A mail under way is not waited for beyond
    // the stop's one second: the program ends around it (see program_end.h).
    stop_send_email_task();
    return true;
}

void TougaoWindow::closeEvent(QCloseEvent* event)
{
    if (on_click_close()) {
        event->accept();
    } else {
        event->ignore();
    }
}
