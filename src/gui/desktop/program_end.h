// How the program ends: the event loop runs until the main window has closed
// (TougaoWindow::on_click_close), then the process ends with status 0.
#pragma once

class QApplication;

// Runs `app`'s event loop. Once it returns, a worker that is still finishing
// a mail (the close waits only a second for it), or the mailbox watch in the
// middle of a look, would run into objects that static destruction is
// tearing down: the window it reports to, OpenSSL's and libcurl's global
// state. So while a worker may be running, or the watch is, the process
// ends right there, with status 0 and without destructors; the diagnostic
// log is written unbuffered and every data file is saved whole, so nothing
// is lost. With no worker left it returns 0 for a normal exit.
int run_until_main_window_closed(QApplication& app);
