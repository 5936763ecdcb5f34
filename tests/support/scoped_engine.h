// The submission engine's process-wide state for one test: a clock that
// stands still until the test moves it, a short worker period, and on the
// way out every worker stopped and the seams and the run state put back.
//
//     ScopedEngine engine(local_date_time(2025, 1, 31, 10, 0));
//     ... start a run; the worker ticks every few milliseconds ...
//     engine.advance(std::chrono::minutes(2));   // the next tick is due
#pragma once

#include <chrono>
#include <mutex>

#include "api/tougao_api/run/tougao_clock.h"
#include "config/environment.h"

// Local wall-clock time.
TougaoTime local_date_time(int year, int month, int day, int hour, int minute, int second = 0);

class ScopedEngine {
public:
    explicit ScopedEngine(TougaoTime start, std::chrono::milliseconds worker_period = std::chrono::milliseconds(10));
    // Stops the worker, waits for it (a test fails when it does not end),
    // then leaves a fresh run state and puts the clock and the worker period
    // back as they were.
    ~ScopedEngine();
    ScopedEngine(const ScopedEngine&) = delete;
    ScopedEngine& operator=(const ScopedEngine&) = delete;

    TougaoTime now() const;
    void advance(std::chrono::seconds by);

private:
    mutable std::mutex mutex_;
    TougaoTime now_;
    ScopedEnvironment scope_;
};
