#include "api/tougao_api/engine/worker.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "api/tougao_api/engine/pacing_gate.h"
#include "api/tougao_api/engine/submission_turn.h"
#include "api/tougao_api/records/kept_aside_announcement.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_mail_guard.h"
#include "api/tougao_api/run/run_state.h"
#include "config/environment.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/sendEmail/smtp_route.h"

using namespace std::chrono_literals;

struct WorkerHandle {
    std::shared_ptr<StopSignal> stop;
    std::thread thread;

    void mark_finished()
    {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        finished_signal.notify_all();
    }
    bool is_finished()
    {
        std::lock_guard lock(mutex);
        return finished;
    }
    bool wait_finished_for(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        return finished_signal.wait_for(lock, limit, [this] { return finished; });
    }

private:
    std::mutex mutex;
    std::condition_variable finished_signal;
    bool finished = false;
};

namespace {

// Every worker thread not yet joined. Threads are joined once their loop has
// ended, so "empty" means no worker thread exists any more.
struct WorkerRegistry {
    std::mutex mutex;
    std::vector<std::shared_ptr<WorkerHandle>> workers;
};

WorkerRegistry& registry()
{
    // Never destroyed: worker threads that are never joined live in it.
    static WorkerRegistry* r = new WorkerRegistry;
    return *r;
}

std::chrono::milliseconds worker_period() { return environment()->worker_period; }

// An ending worker's last tick is bounded: its mail by the deadline of
// send_email and the wait for the verdict on its final ".", its requests by
// their time-outs, which the margin covers.
std::chrono::milliseconds ending_worker_wait()
{
    const auto env = environment();
    return env->ending_worker_wait.value_or(longest_send_email() + kEndingWorkerMargin);
}

// Joins the threads whose loop has ended: they are only returning, so the
// join is short. Answers how many remain.
std::size_t reap_ended_workers()
{
    std::lock_guard lock(registry().mutex);
    auto& workers = registry().workers;
    for (auto it = workers.begin(); it != workers.end();) {
        WorkerHandle& worker = **it;
        if (worker.is_finished() && worker.thread.get_id() != std::this_thread::get_id()) {
            if (worker.thread.joinable()) worker.thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
    return workers.size();
}

std::shared_ptr<TougaoHost> current_host()
{
    SharedRunState& state = tougao_run_state();
    std::lock_guard lock(state.mutex);
    return state.fields.main_self;
}

void tick()
{
    // Files kept aside since the last tick (at the run's start, say), and
    // those this tick's own loads kept aside, without waiting a whole period.
    announce_kept_aside_files(current_host());
    // Records of accepted mails an earlier save left in memory go to disk
    // as soon as it takes them; the turn stops the run while they cannot.
    if (const Status flushed = flush_unsaved_mail_records(); !flushed) {
        logger.debug("投稿记录仍无法保存: " + log_text(flushed.error()));
    }
    post_pending_records(current_host());
    if (is_tougao()) send_email_manager();
    announce_kept_aside_files(current_host());
}

// A run frees memory that its allocations never take again: the channels
// of the run came in on the UI thread and go one by one as they are mailed,
// while the ledger grows on the worker, and the C library keeps freed memory
// in the pool it came from, which the worker does not draw on. Whole free
// pages go back to the system now and then, so a long run holds what it
// uses.
constexpr std::chrono::seconds kReturnMemoryEvery{60};

void return_free_memory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void tick_failed(const std::string& error) noexcept
{
    try {
        logger.error("定时任务出错: " + log_text(error));
        update_host_logs(current_host(), "发送邮件失败，跳过本次投稿...");
    } catch (...) {
        // Nothing more can be said; the loop goes on.
    }
}

// One tick, whatever it throws: the failure is said and the loop goes on.
void guarded_tick() noexcept
{
    try {
        tick();
    } catch (const std::exception& e) {
        tick_failed(e.what());
    } catch (...) {
        tick_failed("未知异常");
    }
}

}  // namespace

WorkerLoop periodic_task(std::chrono::milliseconds interval)
{
    return [interval](const std::shared_ptr<StopSignal>& stop) {
        auto memory_returned = std::chrono::steady_clock::now();
        while (!stop->is_raised()) {
            guarded_tick();
            if (std::chrono::steady_clock::now() - memory_returned >= kReturnMemoryEvery) {
                return_free_memory();
                memory_returned = std::chrono::steady_clock::now();
            }
            stop->wait_for(interval);
        }
    };
}

void start_send_email_task()
{
    SharedRunState& state = tougao_run_state();
    std::shared_ptr<WorkerHandle> current;
    {
        std::lock_guard lock(state.mutex);
        current = state.fields.task_thread;
    }
    // Only the UI thread raises signals and starts workers, so a worker seen
    // here alive with a lowered signal goes on ticking.
    if (current && !current->is_finished() && !current->stop->is_raised()) return;

    auto worker = std::make_shared<WorkerHandle>();
    worker->stop = std::make_shared<StopSignal>();
    if (environment()->driven_worker_ticks) {
        // No thread: the caller ticks through run_driven_worker_tick, so
        // the handle has nothing to wait for.
        worker->mark_finished();
        std::lock_guard lock(state.mutex);
        state.fields.stop_event = worker->stop;
        state.fields.task_thread = worker;
        return;
    }
    std::shared_ptr<WorkerHandle> predecessor = current && !current->is_finished() ? current : nullptr;
    const WorkerLoop loop = periodic_task(worker_period());
    const std::chrono::milliseconds predecessor_wait = ending_worker_wait();
    // The run state names the new worker before it can tick, so a stop from
    // now on reaches it.
    {
        std::lock_guard lock(state.mutex);
        state.fields.stop_event = worker->stop;
        state.fields.task_thread = worker;
    }
    try {
        worker->thread = std::thread([worker, predecessor, predecessor_wait, loop] {
            // Ticks of two workers do not overlap: an ending worker finishes
            // the tick it is in before this one begins. One that has not
            // ended when its tick must have is stuck, and not waited for.
            if (predecessor && !predecessor->wait_finished_for(predecessor_wait)) {
                logger.debug("上一个定时任务在 " + std::to_string(predecessor_wait.count()) +
                             " 毫秒内没有结束，不再等待");
            }
            loop(worker->stop);
            worker->mark_finished();
        });
    } catch (const std::exception& e) {
        // No thread: the handle counts as ended, so no later start waits for it.
        worker->mark_finished();
        logger.error("定时任务启动失败: " + log_text(e.what()));
        return;
    }
    {
        std::lock_guard lock(registry().mutex);
        registry().workers.push_back(worker);
    }
    logger.debug("已开启定时任务");
}

void stop_send_email_task()
{
    SharedRunState& state = tougao_run_state();
    std::shared_ptr<StopSignal> signal;
    std::shared_ptr<WorkerHandle> worker;
    {
        std::lock_guard lock(state.mutex);
        signal = state.fields.stop_event;
        worker = state.fields.task_thread;
    }
    signal->raise();
    // A worker in its pause ends at once; one in the middle of a mail is left
    // to finish it after the second has passed.
    if (worker) worker->wait_finished_for(1s);
    logger.debug("已停止定时任务");
}

bool run_driven_worker_tick()
{
    std::shared_ptr<StopSignal> signal;
    {
        SharedRunState& state = tougao_run_state();
        std::lock_guard lock(state.mutex);
        if (!state.fields.task_thread) return false;
        signal = state.fields.stop_event;
    }
    if (signal->is_raised()) return false;
    guarded_tick();
    return true;
}

bool worker_may_be_running() { return reap_ended_workers() > 0; }

std::size_t running_worker_count() { return reap_ended_workers(); }

bool wait_until_no_worker(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::shared_ptr<WorkerHandle>> workers;
    {
        std::lock_guard lock(registry().mutex);
        workers = registry().workers;
    }
    for (const auto& worker : workers) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !worker->wait_finished_for(left)) return false;
    }
    return reap_ended_workers() == 0;
}
