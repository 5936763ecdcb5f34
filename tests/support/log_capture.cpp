/*
 * Registers a tap with the logger and splits each line it receives into a level and a message,
 * kept beside the raw text. The tap may run on several threads, so mutex_ guards the stored lines
 * and the hook.
 */
#include "support/log_capture.h"

#include "extension/logger.h"

namespace {

LogLine parse_line(const std::string& line)
{
    // "YYYY-MM-DD HH:MM:SS,mmm - LEVEL - message\n"
    LogLine parsed;
    const auto level_start = line.find(" - ");
    if (level_start == std::string::npos) {
        parsed.message = line;
        return parsed;
    }
    const auto message_start = line.find(" - ", level_start + 3);
    // With the first separator at 23 and the second at 30, the level is the 4 characters from 26
    // and the message starts at 33; later separators stay in the message. Without a second one the
    // level takes the rest of the line.
    parsed.level = line.substr(level_start + 3, message_start - level_start - 3);
    parsed.message = message_start == std::string::npos ? std::string() : line.substr(message_start + 3);
    if (!parsed.message.empty() && parsed.message.back() == '\n') parsed.message.pop_back();
    return parsed;
}

}  // namespace

LogCapture::LogCapture()
{
    logger.set_tap_for_tests([this](const std::string& line) {
        const LogLine parsed = parse_line(line);
        std::function<void(const LogLine&)> hook;
        {
            std::lock_guard lock(mutex_);
            // The hook is copied out and run unlocked, so it may call this object's methods, such
            // as lines or on_line, without deadlock.
            hook = hook_;
        }
        if (hook) hook(parsed);
        std::lock_guard lock(mutex_);
        lines_.push_back(parsed);
        raw_ += line;
    });
}

// The tap captures this, so it has to go before the members do.
LogCapture::~LogCapture() { logger.set_tap_for_tests(nullptr); }

std::vector<LogLine> LogCapture::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::messages(const std::string& level) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_) {
        if (l.level == level) out.push_back(l.message);
    }
    return out;
}

bool LogCapture::has(const std::string& level, const std::string& message) const
{
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_) {
        if (l.level == level && l.message == message) return true;
    }
    return false;
}

std::string LogCapture::all_text() const
{
    std::lock_guard lock(mutex_);
    return raw_;
}

void LogCapture::clear()
{
    std::lock_guard lock(mutex_);
    lines_.clear();
    raw_.clear();
}

void LogCapture::on_line(std::function<void(const LogLine&)> hook)
{
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<LogLine> LogCapture::at_level(const std::string& level) const
{
    std::vector<LogLine> out;
    // lines() takes the lock itself and returns a copy; holding mutex_ here too would deadlock.
    for (auto& line : lines()) {
        if (line.level == level) out.push_back(line);
    }
    return out;
}
