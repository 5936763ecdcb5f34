#include "api/tougao_api/engine/final_dot_gate.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "api/tougao_api/records/sent_mail_guard.h"
#include "api/tougao_api/run/run_state.h"

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable passed;
    // The signal of the worker that was current when the window closed.
    std::shared_ptr<StopSignal> shut_for;
    int passing = 0;  // workers between the gate and their in-flight record
};

Gate& gate()
{
    // Never destroyed: a worker may pass while the process ends.
    static auto* the_gate = new Gate;
    return *the_gate;
}

std::shared_ptr<StopSignal> current_signal()
{
    std::lock_guard lock(tougao_run_state().mutex);
    return tougao_run_state().fields.stop_event;
}

}  // namespace

FinalDot pass_final_dot(const std::function<bool()>& record_in_flight)
{
    Gate& g = gate();
    {
        const std::shared_ptr<StopSignal> current = current_signal();
        std::lock_guard lock(g.mutex);
        if (g.shut_for && g.shut_for == current) return FinalDot::StoppedByClose;
        ++g.passing;
    }
    bool recorded = false;
    try {
        recorded = record_in_flight();
    } catch (...) {
        recorded = false;
    }
    {
        std::lock_guard lock(g.mutex);
        --g.passing;
    }
    g.passed.notify_all();
    return recorded ? FinalDot::MayLeave : FinalDot::NotRecorded;
}

bool close_final_dots()
{
    Gate& g = gate();
    const std::shared_ptr<StopSignal> current = current_signal();
    std::unique_lock lock(g.mutex);
    g.shut_for = current;
    // A worker that passed just before is writing its mail as in flight; its
    // "." leaves next, so its verdict is awaited.
    if (!g.passed.wait_for(lock, kFinalDotPassingWait, [&] { return g.passing == 0; })) return true;
    return verdict_awaited();
}
