// The engine's clock: local wall-clock time, the environment's clock (which
// a test replaces so that pacing is checked by moving time, not sleeping).
#pragma once

#include <chrono>
#include <functional>
#include <string>

using TougaoTime = std::chrono::system_clock::time_point;

// Now, from the environment's clock. Any thread.
TougaoTime tougao_now();

// The hour (0 to 23) of `when` on the local clock.
int local_hour(TougaoTime when);

// `when` on the local clock as "%Y-%m-%d %H:%M:%S", e.g. 2025-01-31 10:02:00.
std::string format_local_time(TougaoTime when);

// The local date of `when` as "%Y-%m-%d", e.g. 2025-01-31.
std::string local_date(TougaoTime when);

// 00:00:00 of the local day after the one `when` falls on.
TougaoTime start_of_next_local_day(TougaoTime when);
