#include "api/tougao_api/service/query_tougao_plan.h"

#include "api/tougao_api/service/request_bodies.h"
#include "api/tougao_api/service/service_request.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "services/tougao_service/plan_cache.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/json_text.h"

namespace {

PlanQueryResult general_failure(const std::string& e)
{
    logger.error("请求获取用户计划失败: " + log_text(e));
    return {{}, "获取投稿计划失败，请联系客服！"};
}

}  // namespace

PlanQueryResult query_tougao_plan_api(const FormValues& params)
{
    const Json body = plan_list_body(params);
    logger.debug("获取投稿计划请求参数：" + log_text(json_compact(body)));

    return read_plan_list_answer(ask_service(kPlanListPath, body));
}

PlanQueryResult read_plan_list_answer(const ServiceAnswer& answer)
{
    if (answer.kind == ServiceAnswerKind::Failed) return general_failure(answer.message);
    if (answer.kind == ServiceAnswerKind::Refused) {
        logger.debug("获取用户投稿计划失败: " + log_text(answer.message));
        return {{}, answer.message};
    }
    if (!answer.reply.contains("data")) return general_failure("the reply has no data");
    const Json& data = answer.reply["data"];

    // The cache is replaced before the rows are made, so a list whose rows
    // cannot be shown is still the one the rest of the program looks up.
    const Status saved = app_file_manager.save_params_to_data(data, kPlanCacheFile);
    if (!saved) logger.debug("保存用户投稿计划失败: " + log_text(saved.error()));

    if (!data.is_array()) return general_failure(std::string("data is not a list but ") + data.type_name());
    PlanQueryResult result;
    for (const Json& plan : data) {
        Result<PlanRow> mapped = plan_row_from_record(plan);
        if (!mapped) return general_failure(mapped.error());
        result.rows.push_back(std::move(*mapped));
    }
    result.message = "获取投稿计划成功";
    return result;
}
