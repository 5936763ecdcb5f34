// The activity log as the engine and the store see it: something that takes one
// finished line and puts it on top. The main window's log view implements it
// (and brings calls from the worker onto the UI thread); tests use a recorder.
#pragma once

#include <chrono>
#include <string>

class ActivityLog {
public:
    virtual ~ActivityLog() = default;
    // Puts `line` (already time-stamped, ending in " \n") before every earlier line.
    virtual void prepend_line(const std::string& line) = 0;
};

// "YYYY-MM-DD HH:MM:SS - message \n" in local time.
std::string format_activity_line(std::chrono::system_clock::time_point when, const std::string& message);

// The one way text enters the activity log. A null log takes nothing.
void update_logs(ActivityLog* log_path, const std::string& message);
