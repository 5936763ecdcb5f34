// Scrivora Client: mails a manuscript to one editor after another from the
// author's own mailbox, paced by the author's submission plan.
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "api/tougao_api/worker.h"
#include "extension/logger.h"
#include "gui/tougao/keychain_credential_store.h"
#include "gui/tougao/tougao_window.h"

int main(int argc, char* argv[])
{
    configure_logging();
    // The application object is the hidden root: the main window and every
    // dialog hang below it, and the event loop runs on it.
    // The program takes no arguments; the toolkit is not handed any either.
    (void)argc;
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication app(qt_argc, qt_argv);
    // The authorization code rests in the platform's credential store.
    TougaoWindow window(nullptr, program_credential_store());
    window.show();
    app.exec();
    // A worker that is still finishing a mail (the close waits only a second
    // for it) would run into objects that static destruction is tearing
    // down: the window it reports to, OpenSSL's and libcurl's global state.
    // So the process ends here without destructors. The diagnostic log is
    // written unbuffered and every data file is saved whole, so nothing is
    // lost; stdio is flushed for good measure.
    if (worker_may_be_running()) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
