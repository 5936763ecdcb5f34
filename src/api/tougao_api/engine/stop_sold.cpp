#include "api/tougao_api/engine/stop_sold.h"

#include "api/tougao_api/engine/worker.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/json_text.h"

PlanStatusResult stop_sold_tougao_api(const PlanStatusValues& values)
{
    // First, and whatever plan the values name: pausing or selling any plan
    // also ends a run of another one.
    stop_send_email_task();
    try {
        const Json body = plan_status_body(values.form, values.planid, values.status);
        logger.debug("暂停投稿-已售出请求参数：" + log_text(json_compact(body)));
        return read_plan_status_answer(ask_service(kPlanStatusPath, body));
    } catch (const std::exception& e) {
        return {ServiceAnswerKind::Failed, e.what()};
    }
}

PlanStatusResult read_plan_status_answer(const ServiceAnswer& answer)
{
    if (answer.kind == ServiceAnswerKind::Success) return {ServiceAnswerKind::Success, "成功"};
    return {answer.kind, answer.message};
}
