#include "extension/logger.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "utils/local_time.h"

const char* log_level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Error: return "ERROR";
    }
    return "DEBUG";
}

std::string format_log_line(std::chrono::system_clock::time_point when, LogLevel level, std::string_view message)
{
    using namespace std::chrono;
    const auto since_epoch = when.time_since_epoch();
    // Floor, not truncate, so times before 1970 still get 0..999 milliseconds.
    const auto secs = floor<seconds>(since_epoch);
    const auto millis = duration_cast<milliseconds>(since_epoch - secs).count();
    const std::string stamp = format_local_time(system_clock::time_point(secs));
    char ms[8];
    std::snprintf(ms, sizeof ms, ",%03d", static_cast<int>(millis));

    std::string line;
    line.reserve(stamp.size() + message.size() + 32);
    line.append(stamp).append(ms).append(" - ").append(log_level_name(level)).append(" - ");
    line.append(message).push_back('\n');
    return line;
}

namespace {

// Writes the whole line with as few write calls as the kernel allows; a line
// that cannot be written is dropped without a word to the caller.
void write_to_stderr(const std::string& line)
{
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

Logger& logger_instance()
{
    // Never destroyed: a worker thread may still write while the process exits.
    static Logger* instance = new Logger;
    return *instance;
}

void configure_logging()
{
    Logger& log = logger_instance();
    std::lock_guard lock(log.mutex_);
    log.configured_ = true;
}

void Logger::write(LogLevel level, std::string_view message)
{
    try {
        const std::string line = format_log_line(std::chrono::system_clock::now(), level, message);
        // One writer at a time, so two threads never mix within a line.
        std::lock_guard lock(mutex_);
        configured_ = true;  // the first line attaches the sink if the entry has not yet
        if (!stderr_muted_) write_to_stderr(line);
        if (tap_) tap_(line);
    } catch (...) {
        // Logging never throws into its caller.
    }
}

void Logger::set_tap_for_tests(std::function<void(const std::string&)> tap)
{
    std::lock_guard lock(mutex_);
    tap_ = std::move(tap);
}

void Logger::set_stderr_muted_for_tests(bool muted)
{
    std::lock_guard lock(mutex_);
    stderr_muted_ = muted;
}
