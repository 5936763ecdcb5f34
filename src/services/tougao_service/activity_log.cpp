#include "services/tougao_service/activity_log.h"

#include <ctime>

std::string format_activity_line(std::chrono::system_clock::time_point when, const std::string& message)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[40];
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line(stamp, n);
    line.append(" - ").append(message).append(" \n");
    return line;
}

void update_logs(ActivityLog* log_path, const std::string& message)
{
    if (log_path == nullptr) return;
    log_path->prepend_line(format_activity_line(std::chrono::system_clock::now(), message));
}
