// Stopping a plan at the service: the pause (status "0") and sold (status
// "8") actions stop the local worker first, whatever plan they name, and
// then post the plan's new status.
#pragma once

#include <string>

#include "api/tougao_api/service/form_values.h"
#include "api/tougao_api/service/request_bodies.h"
#include "api/tougao_api/service/service_request.h"
#include "utils/json.h"

struct PlanStatusValues {
    FormValues form;  // the authorization code in it is never sent
    Json planid;      // the row key (text) or the plan record's id (number), sent as given
    PlanStatusChange status = PlanStatusChange::Pause;
};

struct PlanStatusResult {
    // Success: message "成功". Refused: the service's msg (the worker is
    // stopped all the same). Failed: the request's own failure (transport,
    // HTTP error, unreadable reply), for the caller to log.
    ServiceAnswerKind kind = ServiceAnswerKind::Failed;
    std::string message;
};

// On the UI thread. Stops the worker (at most 1 s), then posts the status and
// waits for the reply. Never throws.
PlanStatusResult stop_sold_tougao_api(const PlanStatusValues& values);

// What the service's answer to the status request means for the caller.
PlanStatusResult read_plan_status_answer(const ServiceAnswer& answer);
