// The diagnostic log: one logger, one sink (standard error), threshold DEBUG.
// Every line is "YYYY-MM-DD HH:MM:SS,mmm - LEVEL - message".
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

enum class LogLevel { Debug, Info, Error };

const char* log_level_name(LogLevel level);

// Builds one line (with its trailing line break) for a message written at `when`,
// in local time. Extra lines of a multi-line message follow as they are.
std::string format_log_line(std::chrono::system_clock::time_point when, LogLevel level, std::string_view message);

class Logger {
public:
    void debug(std::string_view message) { write(LogLevel::Debug, message); }
    void info(std::string_view message) { write(LogLevel::Info, message); }
    void error(std::string_view message) { write(LogLevel::Error, message); }
    void write(LogLevel level, std::string_view message);

    // Test hook: also hands every finished line to `tap` (nullptr removes it).
    // The line still goes to standard error.
    void set_tap_for_tests(std::function<void(const std::string&)> tap);

    // Fuzzing hook: with `muted`, lines reach the tap only, not standard
    // error, where millions of runs would bury the fuzzer's own report.
    void set_stderr_muted_for_tests(bool muted);

private:
    friend void configure_logging();
    std::mutex mutex_;
    bool configured_ = false;
    bool stderr_muted_ = false;
    std::function<void(const std::string&)> tap_;
};

// Attaches the one sink. Runs once, before the first line can be written;
// later calls change nothing.
void configure_logging();

Logger& logger_instance();

// The shared logger every module writes through.
// NOLINTNEXTLINE(cert-err58-cpp): one small allocation before main; out of memory there ends the program anyway.
inline Logger& logger = logger_instance();
