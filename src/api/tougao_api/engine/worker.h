// The background worker ticks once a period (60 s in the program); each tick
// posts what the send-record outbox holds, asks the pacing gate and, when a
// mail is due, runs one submission turn.
//
// At most one worker ticks at a time. A stop raises the current worker's
// signal; a start after a stop makes a new worker with a new signal, which
// waits for the old one to finish the tick it may be in before its own first
// tick (at most the longest a mail may take and a margin). A start while a worker
// runs keeps that worker, which goes on with the run state the start has
// just written.
//
// Threads: start_send_email_task, stop_send_email_task and
// worker_may_be_running run on the UI thread; the loop runs on the worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "api/tougao_api/run/stop_signal.h"

// A new worker waits for an ending one at most the longest a send_email may
// take (its deadline and the wait for its verdict) plus this margin, for the
// requests of the same tick.
inline constexpr std::chrono::milliseconds kEndingWorkerMargin = std::chrono::seconds(60);

using WorkerLoop = std::function<void(const std::shared_ptr<StopSignal>& stop)>;

// The worker's loop for a period of `interval`: while `stop` is lowered,
// tick, then pause for `interval` or until `stop` is raised. The first tick
// runs at once; a tick under way when `stop` is raised runs to its end.
WorkerLoop periodic_task(std::chrono::milliseconds interval);

// Makes sure one worker is running with a lowered stop signal.
void start_send_email_task();

// With the environment's driven_worker_ticks: runs one tick of the worker
// on the calling thread, as its loop would at the end of a period. False,
// and nothing done, when no worker was started or its signal is raised.
bool run_driven_worker_tick();

// Raises the current worker's signal and waits for it to end, at most 1 s.
void stop_send_email_task();

// True while a worker may still be running: one has been started and its
// thread has not yet ended (ended threads are joined here). While it is true
// the process must not run static destructors under the worker, so the entry
// ends with std::_Exit after the event loop (see main.cpp). UI thread.
bool worker_may_be_running();

// How many workers have not yet ended (an ending one included).
std::size_t running_worker_count();

// Waits until every worker has ended, at most `limit`; true when none is left.
// Does not stop anything: raise the signal first (stop_send_email_task).
bool wait_until_no_worker(std::chrono::milliseconds limit);
