/*
 * Stamps a message with the current local time and hands the finished line to the log, whose
 * override decides how it reaches the screen.
 */
#include "services/tougao_service/activity_log.h"

#include "utils/local_time.h"

std::string format_activity_line(std::chrono::system_clock::time_point when, const std::string& message)
{
    std::string line = format_local_time(when);
    line.append(" - ").append(message).append(" \n");
    return line;
}

void update_logs(ActivityLog* log_path, const std::string& message)
{
    if (log_path == nullptr) return;
    log_path->prepend_line(format_activity_line(std::chrono::system_clock::now(), message));
}
