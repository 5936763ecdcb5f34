// Scrivora Client: mails a manuscript to one editor after another from the
// author's own mailbox, paced by the author's submission plan.
#include <QApplication>

#include "extension/logger.h"
#include "gui/desktop/desktop_identity.h"
#include "gui/desktop/program_end.h"
#include "gui/desktop/single_instance.h"
#include "gui/desktop/termination_signal.h"
#include "gui/tougao/credentials/keychain_credential_store.h"
#include "gui/tougao/window/tougao_window.h"
#include "process/broken_pipe.h"
#include "process/core_dumps.h"

int main(int argc, char* argv[])
{
    ignore_broken_pipe_signal();
    configure_logging();
    // Before the authorization code can be in memory.
    if (const Status forbidden = forbid_core_dumps(); !forbidden) {
        logger.error("禁止写核心转储文件失败: " + forbidden.error());
    }
    // The application object is the hidden root: the main window and every
    // dialog hang below it, and the event loop runs on it.
    // The program takes no arguments; the toolkit is not handed any either.
    (void)argc;
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication app(qt_argc, qt_argv);
    // First, so that even the box about a second copy has the program's
    // icon and Chinese buttons.
    present_to_desktop(app);
    // Before the window: building it reads the data files, the keyring and
    // the service, none of which a second copy may touch.
    const ProgramInstance instance = claim_program_instance();
    if (instance.another_copy_runs) return 0;
    // The authorization code rests in the platform's credential store. The
    // window shows, painted with the restored form, before the start-up
    // fetch waits for the service.
    TougaoWindow window(nullptr, program_credential_store(), StartupFetch::AfterFirstPaint);
    // A logout or shutdown ends the program the way closing does, without
    // its question, and after the verdict on a mail's final "." if one is due.
    if (!route_termination_signals(&window, [&window] { window.end_at_termination(); })) {
        logger.error("无法接管结束信号");
    }
    window.show();
    // Closing the main window ends the program with status 0, also while the
    // worker is in the middle of a mail.
    return run_until_main_window_closed(app);
}
