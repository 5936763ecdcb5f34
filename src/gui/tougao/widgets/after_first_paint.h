// Runs a function once a window has first been painted, and keeps the
// user's input away from that window until it has run.
//
// The start-up fetch waits on the UI thread for the service, up to the
// request's time-out. Made before the window is painted, it would leave
// nothing on screen for that long, then a lone failure box over an empty
// desktop. So the window is shown and painted first (the form restored, the
// restore's line in the log), and the fetch runs right after, still before
// the window takes any click or key.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

class AfterFirstPaint : public QObject {
public:
    // `run` is called once, on the UI thread, after the first paint of
    // `window`, and not at all when the window is hidden again by then or
    // gone. Belongs to `window`.
    AfterFirstPaint(QWidget* window, std::function<void()> run);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run_once();
    bool is_window_part(QObject* object) const;

    QWidget* window_;
    std::function<void()> run_;
    bool painted_ = false;
};
