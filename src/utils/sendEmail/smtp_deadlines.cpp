/*
 * Keeps one process-wide override behind a mutex; while it is empty, reads give a default-built
 * SmtpDeadlines, so clearing it brings the built-in limits back.
 */
#include "utils/sendEmail/smtp_deadlines.h"

#include <mutex>

namespace {

std::mutex deadlines_mutex;
std::optional<SmtpDeadlines> deadlines_override;

}  // namespace

SmtpDeadlines smtp_deadlines()
{
    std::lock_guard lock(deadlines_mutex);
    return deadlines_override.value_or(SmtpDeadlines{});
}

void set_smtp_deadlines_for_tests(std::optional<SmtpDeadlines> deadlines)
{
    std::lock_guard lock(deadlines_mutex);
    deadlines_override = deadlines;
}
