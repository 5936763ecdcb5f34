#include "api/tougao_api/run/tougao_clock.h"

#include <ctime>

#include "config/environment.h"

namespace {

// Counts the time the machine sleeps too, where the system has such a clock:
// a night asleep has passed like any other.
std::chrono::nanoseconds system_elapsed()
{
#ifdef CLOCK_BOOTTIME
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }
#endif
    return std::chrono::steady_clock::now().time_since_epoch();
}

}  // namespace

TougaoTime tougao_now()
{
    const auto clock = environment()->clock;
    return clock ? clock() : std::chrono::system_clock::now();
}

ClockReading read_clocks()
{
    const auto env = environment();
    if (!env->clock) return {std::chrono::system_clock::now(), system_elapsed()};
    const TougaoTime wall = env->clock();
    return {wall, env->elapsed_clock ? env->elapsed_clock() : wall.time_since_epoch()};
}
