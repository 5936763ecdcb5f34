// The wait for a mail server's verdict when the window closes after a mail's
// final "." has left. The server may have the mail, so the program waits
// for its answer before it ends: a mail it takes is then recorded as sent
// and reported at the next start, not left of unknown outcome.
//
// The wait runs in a modal dialog over the disabled main window, which keeps
// painting meanwhile: it names the mails it waits for and counts down to
// the end of the wait. Its one button gives up the wait; the mail's entry
// then stays in flight, which every later start reads as of unknown outcome
// (no second mail to that editor; the history shows 结果未知).
#pragma once

#include <QDialog>
#include <QTimer>

#include <chrono>
#include <string>
#include <vector>

#include "api/tougao_api/records/sent_mail_guard.h"

class QLabel;
class QPushButton;

enum class VerdictWaitEnd { VerdictCame, TimedOut, StoppedByAuthor };

// "4分05秒", "59秒": a wait's remaining time as the dialog shows it, in
// whole seconds rounded up.
std::string wait_time_text(std::chrono::nanoseconds remaining);

// What the dialog says it waits for: one line for each mail.
std::string awaited_mails_text(const std::vector<AwaitedVerdict>& mails);

class VerdictWaitDialog : public QDialog {
    Q_OBJECT
public:
    // `ends_at`: when the wait gives up. The countdown runs in real time, as
    // the mail server's time-out does, even where a test or the demo bends
    // the engine's clock.
    VerdictWaitDialog(QWidget* parent, const std::vector<AwaitedVerdict>& mails,
                      std::chrono::steady_clock::time_point ends_at);

    // Shows the dialog and runs the event loop until the verdicts are in,
    // the time is up or the author stops waiting.
    VerdictWaitEnd wait();

    QLabel* awaited_label() const { return awaited_; }
    QLabel* countdown_label() const { return countdown_; }
    QPushButton* stop_button() const { return stop_; }

protected:
    // Closing the dialog itself (Escape, the frame's button) is no answer:
    // the one way out before the verdict is the stop button.
    void reject() override {}

private:
    void tick();
    void finish(VerdictWaitEnd end);

    std::chrono::steady_clock::time_point ends_at_;
    QLabel* awaited_ = nullptr;
    QLabel* countdown_ = nullptr;
    QPushButton* stop_ = nullptr;
    QTimer ticker_;
    VerdictWaitEnd end_ = VerdictWaitEnd::TimedOut;
    bool finished_ = false;
};
