#include "api/tougao_api/run/stop_signal.h"

void StopSignal::raise()
{
    {
        std::lock_guard lock(mutex_);
        raised_ = true;
    }
    raised_signal_.notify_all();
}

bool StopSignal::is_raised() const
{
    std::lock_guard lock(mutex_);
    return raised_;
}

bool StopSignal::wait_for(std::chrono::milliseconds period) const
{
    std::unique_lock lock(mutex_);
    return raised_signal_.wait_for(lock, period, [this] { return raised_; });
}

void StopSignal::wait() const
{
    std::unique_lock lock(mutex_);
    raised_signal_.wait(lock, [this] { return raised_; });
}
