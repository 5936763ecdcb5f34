// The main window as the submission engine sees it. The engine keeps this
// object for as long as a worker may call it; the window may be gone by
// then, and every call answers "no" once it is.
//
// A worker never touches the window itself: it reads only whether the
// window is still there and hands the call to the UI thread, where the
// window lives and dies. The window says it is going at the start of its
// destructor, on the UI thread, so a call that reaches the UI thread finds
// it either whole or gone.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "api/tougao_api/run/tougao_host.h"
#include "services/tougao_service/activity_log.h"

class TougaoWindow;

class WindowHost : public TougaoHost {
public:
    explicit WindowHost(TougaoWindow* window);

    // Called by the window's destructor, on the UI thread, before anything of
    // it is taken down.
    void forget_window();
    // Called when the window closes, before it waits for a mail's verdict:
    // from now on a worker's log lines and counts still reach the window,
    // but nothing that would start an action or a box there (a pause, a
    // fetch, a question, a notice) is handed over. The program is ending;
    // the plan stays as the close leaves it.
    void hold_actions_for_closing();

    ActivityLog* log_path() override;
    std::optional<FormValues> get_input_val(bool key) override;
    bool decrement_column_value(const Json& iid) override;
    void click_stop_tougao(const Json& planid) override;
    void on_submit_button_click(bool logs) override;
    void show_warning_box(const std::string& title, const std::string& text) override;
    void pause_for_author(const Json& planid, const std::string& text) override;
    void notify_author(const std::string& works_name, const std::string& reason) override;
    void ask_whether_to_go_on(const std::string& text, const std::function<void(bool go_on)>& answered) override;

private:
    // What a call handed to the UI thread needs; kept alive by the calls
    // still queued after the host has gone.
    struct Window {
        TougaoWindow* window;  // set once; read on the UI thread only
        std::atomic<bool> present{true};
        std::atomic<bool> closing{false};
    };

    // The activity log as a worker reaches it: each line goes through the
    // UI thread to the window's log view, and the worker waits for it.
    class Log : public ActivityLog {
    public:
        explicit Log(WindowHost& host) : host_(host) {}
        void prepend_line(const std::string& line) override;

    private:
        WindowHost& host_;
    };

    // Runs `action` with the window on the UI thread: directly when called
    // there, else queued there while the calling worker waits. False when
    // the window is gone.
    bool run_on_ui_thread(const std::function<void(TougaoWindow&)>& action);

    // Queues `action` with the window on the UI thread without waiting; it
    // does not run when the window has gone by then.
    void post_to_ui_thread(std::function<void(TougaoWindow&)> action);

    std::shared_ptr<Window> window_;
    Log log_{*this};
};
