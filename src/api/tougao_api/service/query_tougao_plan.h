// The plan query fetches the user's plans, caches them in userplan.json and
// turns each into a table row.
#pragma once

#include <string>
#include <vector>

#include "api/tougao_api/service/form_values.h"
#include "api/tougao_api/service/plan_row.h"
#include "api/tougao_api/service/service_request.h"

struct PlanQueryResult {
    std::vector<PlanRow> rows;  // empty after any failure
    // "获取投稿计划成功", the service's msg when it refused, or
    // "获取投稿计划失败，请联系客服！" on any other failure.
    std::string message;
};

// Runs on the calling thread and returns when the reply has been handled.
// The authorization code in `params` is never sent.
PlanQueryResult query_tougao_plan_api(const FormValues& params);

// Everything the query does once the service has answered: the cache and
// the rows. Never throws.
PlanQueryResult read_plan_list_answer(const ServiceAnswer& answer);
