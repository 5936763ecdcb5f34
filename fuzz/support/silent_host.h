// The main window as the engine sees it, for fuzz runs: keeps the activity
// lines it is given (for the target to check) and answers "no" to
// everything else. Nothing reaches a screen or a terminal.
#pragma once

#include <string>
#include <vector>

#include "api/tougao_api/run/tougao_host.h"
#include "services/tougao_service/activity_log.h"

class SilentHost : public TougaoHost, private ActivityLog {
public:
    ActivityLog* log_path() override { return this; }
    std::optional<FormValues> get_input_val(bool) override { return std::nullopt; }
    bool decrement_column_value(const Json&) override { return false; }
    void click_stop_tougao(const Json&) override {}
    void on_submit_button_click(bool) override {}
    void show_warning_box(const std::string&, const std::string&) override {}
    void pause_for_author(const Json&, const std::string&) override {}
    void notify_author(const std::string&, const std::string&) override {}

    // The messages written since the last clear, oldest first, without
    // their time stamps.
    const std::vector<std::string>& messages() const { return messages_; }
    void clear() { messages_.clear(); }

private:
    void prepend_line(const std::string& line) override;

    std::vector<std::string> messages_;
};
