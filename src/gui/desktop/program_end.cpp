#include "gui/desktop/program_end.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/mailbox/mailbox_watch.h"

int run_until_main_window_closed(QApplication& app)
{
    app.exec();
    // The mailbox watch is only asked to stop by the window, and a look of
    // its own can go on for minutes.
    if (worker_may_be_running() || mailbox_watch_running()) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
