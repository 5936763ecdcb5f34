// The run state holds everything the one submission run of the program needs.
//
// There is exactly one, made on first use and never destroyed, because a
// worker that is still finishing a mail while the process ends may touch it.
// One mutex guards every field and is held only while fields are read or
// written: never while a thread waits for the window, the service or the
// mail server.
//
// The channel list and the day-limit record are held by shared_ptr. A turn
// takes copies of the pointers when it begins, so a worker that is still
// ending after a new start removes channels from, and counts into, the run
// it belongs to, never the new one.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/tougao_api/run/run_progress.h"
#include "api/tougao_api/run/stop_signal.h"
#include "api/tougao_api/run/tougao_clock.h"
#include "api/tougao_api/run/tougao_host.h"
#include "utils/json.h"

struct WorkerHandle;  // the worker module's record of one worker thread

struct RunState {
    std::shared_ptr<TougaoHost> main_self;
    std::string cid;
    std::string tougao_email;
    std::string tougao_email_key;  // never logged, never sent to the service
    std::string tougao_plan_file_path;
    std::optional<TougaoTime> last_tougao_time;

    // Written only when the service accepts a start.
    Json user_plan;                            // the start reply's `plans` record
    std::shared_ptr<Json> user_plan_channels;  // `xz_channels`, first still to handle first
    std::shared_ptr<Json> day_limit;           // the four day counters and limits
    std::shared_ptr<RunProgress> progress;     // what the run has learnt since its start

    std::shared_ptr<WorkerHandle> task_thread;  // the current worker, if one was ever started
    std::shared_ptr<StopSignal> stop_event = std::make_shared<StopSignal>();
};

struct SharedRunState {
    std::mutex mutex;
    RunState fields;
};

// The program's one run state.
SharedRunState& tougao_run_state();
