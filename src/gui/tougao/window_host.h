// The main window as the submission engine sees it. The engine keeps this
// object for as long as a worker may call it; the window may be gone by
// then, and every call answers "no" once it is.
#pragma once

#include <QPointer>
#include <functional>

#include "api/tougao_api/tougao_host.h"

class TougaoWindow;

class WindowHost : public TougaoHost {
public:
    explicit WindowHost(TougaoWindow* window);

    ActivityLog* log_path() override;
    std::optional<FormValues> get_input_val(bool key) override;
    bool decrement_column_value(const Json& iid) override;
    void click_stop_tougao(const Json& planid) override;
    void on_submit_button_click(bool logs) override;
    void show_warning_box(const std::string& title, const std::string& text) override;
    void pause_for_author(const Json& planid, const std::string& text) override;
    void notify_author(const std::string& works_name, const std::string& reason) override;

private:
    // Runs `action` with the window on the UI thread: directly when called
    // there, else queued there while the calling worker waits. False when
    // the window is gone.
    bool run_on_ui_thread(const std::function<void(TougaoWindow&)>& action);

    QPointer<TougaoWindow> window_;
};
