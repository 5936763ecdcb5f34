// The stop signal of one worker: a flag that is raised once and never
// lowered, and a timed wait that ends at once when it is raised.
//
// Each worker owns its signal through shared_ptr; a new start makes a new
// signal instead of lowering the old one, so a worker that is still ending
// can never be brought back to life.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class StopSignal {
public:
    // Raises the signal and wakes every waiter. Any thread.
    void raise();

    bool is_raised() const;

    // Waits until the signal is raised or `period` has passed; true when raised.
    bool wait_for(std::chrono::milliseconds period) const;

    // Waits until the signal is raised, however long that takes.
    void wait() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable raised_signal_;
    bool raised_ = false;
};
