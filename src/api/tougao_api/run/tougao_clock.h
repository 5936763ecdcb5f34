// The engine's clock: local wall-clock time, the environment's clock (which
// a test replaces so that pacing is checked by moving time, not sleeping).
// The local-time helpers the engine reads it with are utils/local_time.h.
#pragma once

#include <chrono>

#include "utils/local_time.h"

using TougaoTime = WallTime;

// Now, from the environment's clock. Any thread.
TougaoTime tougao_now();

// The wall clock and, read with it, the time passed since a fixed origin,
// which a clock step does not move (the environment's elapsed clock).
struct ClockReading {
    TougaoTime wall;
    std::chrono::nanoseconds elapsed{0};
};
// Both clocks now. Any thread.
ClockReading read_clocks();
