#include "support/log_capture.h"

#include "extension/logger.h"

LogCapture::LogCapture()
{
    logger.set_tap_for_tests([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        raw_.push_back(line);
    });
}

LogCapture::~LogCapture()
{
    logger.set_tap_for_tests(nullptr);
}

std::vector<LogLine> LogCapture::lines() const
{
    std::lock_guard lock(mutex_);
    std::vector<LogLine> out;
    for (const auto& raw : raw_) {
        // "YYYY-MM-DD HH:MM:SS,mmm - LEVEL - message\n"
        const auto first = raw.find(" - ");
        const auto second = raw.find(" - ", first + 3);
        if (first == std::string::npos || second == std::string::npos) continue;
        std::string message = raw.substr(second + 3);
        if (!message.empty() && message.back() == '\n') message.pop_back();
        out.push_back({raw.substr(first + 3, second - first - 3), message});
    }
    return out;
}

std::vector<LogLine> LogCapture::at_level(const std::string& level) const
{
    std::vector<LogLine> out;
    for (auto& line : lines()) {
        if (line.level == level) out.push_back(line);
    }
    return out;
}

std::string LogCapture::all_text() const
{
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& raw : raw_) text += raw;
    return text;
}
