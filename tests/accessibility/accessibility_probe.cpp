// The main window and a plan's submission history as an author has them on
// screen, for the accessibility test to read through AT-SPI: two plans in
// the table, three lines in the activity log, and the history of plan 57
// from the ledger the test wrote into XDG_DATA_HOME; the log's second line's
// first three characters selected. Writes "ready" once
// all of it is shown, then runs until it is stopped.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "gui/common/message_box.h"
#include "gui/fake_credential_store.h"
#include "gui/select_file/file_dialog.h"
#include "gui/tougao/activity_log/activity_log_text.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "gui/tougao/window/tougao_window.h"
#include "services/tougao_service/activity_log.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    MessageBox::set_test_mode(true);
    FileDialog::set_test_mode(true);
    TougaoWindow window(nullptr, std::make_shared<FakeCredentialStore>());
    window.update_table(
        {{"57", "春天", "15", "2", "每天1封", "20封", "1"}, {"58", "秋日", "12", "0", "每天1封", "20封", "0"}});
    window.clear_log();
    update_logs(window.log_path(), "第一行");
    update_logs(window.log_path(), "第二行");
    update_logs(window.log_path(), "第三行");
    window.log_path()->view()->select_rows({1, 0}, {1, 3});  // "第二行"'s time stamp begins there
    window.show();
    window.open_submission_history(0);
    QTimer::singleShot(500, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
