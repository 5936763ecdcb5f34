#include "gui/desktop/program_end.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "api/tougao_api/engine/worker.h"

int run_until_main_window_closed(QApplication& app)
{
    app.exec();
    if (worker_may_be_running()) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
