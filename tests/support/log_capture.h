// Collects the diagnostic log lines written while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

struct LogLine {
    std::string level;    // DEBUG, INFO or ERROR
    std::string message;  // without time stamp and line break
    bool operator==(const LogLine&) const = default;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    std::vector<LogLine> at_level(const std::string& level) const;
    // Every finished line as written, time stamp included.
    std::string all_text() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> raw_;
};
