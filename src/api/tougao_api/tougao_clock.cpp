#include "api/tougao_api/tougao_clock.h"

#include <ctime>

#include "config/environment.h"

namespace {

std::tm local_tm(TougaoTime when)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

}  // namespace

TougaoTime tougao_now()
{
    const auto clock = environment()->clock;
    return clock ? clock() : std::chrono::system_clock::now();
}

int local_hour(TougaoTime when) { return local_tm(when).tm_hour; }

std::string format_local_time(TougaoTime when)
{
    const std::tm local = local_tm(when);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

std::string local_date(TougaoTime when)
{
    const std::tm local = local_tm(when);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return std::string(text, n);
}

TougaoTime start_of_next_local_day(TougaoTime when)
{
    std::tm local = local_tm(when);
    local.tm_mday += 1;  // mktime carries it into the next month or year
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) return when + std::chrono::hours(24);
    return std::chrono::system_clock::from_time_t(t);
}
