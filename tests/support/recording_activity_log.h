// An activity log that keeps what it is given, for tests of code that
// reports to the user through update_logs.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "services/tougao_service/activity_log.h"

class RecordingActivityLog : public ActivityLog {
public:
    void prepend_line(const std::string& line) override
    {
        std::lock_guard lock(mutex_);
        lines_.insert(lines_.begin(), line);
    }

    // Newest first, each "YYYY-MM-DD HH:MM:SS - message \n".
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // The messages without time stamps, newest first.
    std::vector<std::string> messages() const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& line : lines_) {
            // "YYYY-MM-DD HH:MM:SS - " is 22 bytes; " \n" closes the line.
            std::string m = line.size() >= 24 ? line.substr(22, line.size() - 24) : line;
            out.push_back(m);
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
