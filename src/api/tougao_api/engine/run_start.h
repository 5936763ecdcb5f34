// Starting a submission run: fill the run state, ask the service to start
// the plan, start the worker and tell the user.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "api/tougao_api/run/tougao_host.h"
#include "api/tougao_api/service/form_values.h"
#include "utils/json.h"

struct StartValues {
    FormValues form;        // read with the key check; the code stays local
    std::string planid;     // the row key
    std::string file_path;  // the attachment; stays local
};

// What an accepted start reply gives the run: its `data`'s plan record
// (`plans`), the channels still to mail (`xz_channels`) and the day counters
// (`day_limit`), as received.
struct AcceptedRun {
    Json user_plan;
    Json channels;
    Json day_limit;
};

// Reads the accepted start reply (code 200). Throws when a part is missing.
AcceptedRun read_accepted_run(const Json& reply);

// How long a start spends on the send-record outbox, in all. The window
// does not react meanwhile, so however many records are pending and however
// slowly the service answers them, this is the most it costs; the worker's
// first tick posts what is left.
inline constexpr std::chrono::milliseconds kStartRecordPostBudget = std::chrono::seconds(3);

// On the UI thread, which waits for the requests. Posts what the send-record
// outbox holds before the run-start request (within kStartRecordPostBudget),
// so that the service, when it answers in time, counts every mail already
// sent before it lists the channels still to mail and the day's counts; a
// mail it has not counted yet is still never sent twice (the sent-mail
// ledger passes its editor over). Never throws; what the user should see
// goes to `window`.
void start_tougao_api(const std::shared_ptr<TougaoHost>& window, const StartValues& values);
