// Collects every diagnostic-log line written while it lives (from any thread).
//
//   LogCapture log;
//   do_something();
//   EXPECT_TRUE(log.has("DEBUG", "获取数据文件路径: /x/from.json"));
//
// Lines still go to standard error as well. Only one LogCapture at a time.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct LogLine {
    std::string level;    // "DEBUG", "INFO" or "ERROR"
    std::string message;  // the text after "LEVEL - ", without the final line break
    bool operator==(const LogLine&) const = default;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // The messages written at `level`, in order.
    std::vector<std::string> messages(const std::string& level) const;
    // The whole lines written at `level`, in order.
    std::vector<LogLine> at_level(const std::string& level) const;
    bool has(const std::string& level, const std::string& message) const;
    // Everything written, whole lines joined, for searching.
    std::string all_text() const;
    void clear();

    // Runs `hook` with each finished line, inside the logging call, before it
    // is stored. Lets a test act at an exact point of the code under test.
    void on_line(std::function<void(const LogLine&)> hook);

private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
    std::string raw_;
    std::function<void(const LogLine&)> hook_;
};
