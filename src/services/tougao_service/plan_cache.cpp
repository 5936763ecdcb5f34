#include "services/tougao_service/plan_cache.h"

#include <stdexcept>

#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/json_text.h"

namespace {

// The cached list, logged as read. Throws with the store's message when the
// file cannot be read, and when what it holds is not a list of plans.
Json load_cached_plans()
{
    const Result<Json> loaded = app_file_manager.load_params_from_data(kPlanCacheFile);
    if (!loaded.ok()) throw std::runtime_error(loaded.error());
    logger.debug("本地缓存的计划：" + log_text(json_text(*loaded)));
    if (!is_no_data(*loaded) && !loaded->is_array()) {
        throw std::runtime_error(std::string("cached plans are not a list but ") + loaded->type_name());
    }
    return (*loaded);
}

// Only the number 1 means "being submitted"; the text "1" does not.
// Throws for a record without a status.
bool is_running(const Json& plan)
{
    const Json& status = plan.at("status");
    return status.is_number() && status == 1;
}

}  // namespace

bool has_active_tougao_plan()
{
    try {
        const Json plans = load_cached_plans();
        if (is_no_data(plans)) return false;
        for (const Json& plan : plans) {
            if (is_running(plan)) return true;
        }
        return false;
    } catch (const std::exception& e) {
        logger.debug("读取本地缓存计划数据失败: " + log_text(e.what()));
        return false;
    }
}

std::optional<Json> get_running_tougao_plan()
{
    try {
        const Json plans = load_cached_plans();
        if (is_no_data(plans)) return std::nullopt;
        for (const Json& plan : plans) {
            if (is_running(plan)) return plan;
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        logger.debug("读取本地缓存计划数据失败: " + log_text(e.what()));
        return std::nullopt;
    }
}

std::optional<Json> get_tougao_plan(const Json& planid)
{
    try {
        const Json plans = load_cached_plans();
        if (is_no_data(plans)) return std::nullopt;
        const std::string wanted = id_text(planid);
        for (const Json& plan : plans) {
            if (id_text(plan.at("id")) == wanted) return plan;
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        logger.error("读取本地缓存计划数据失败: " + log_text(e.what()));
        return std::nullopt;
    }
}

std::string get_tougao_plan_name(const Json& planid)
{
    const std::optional<Json> plan = get_tougao_plan(planid);
    // A record without a title has no name to show.
    if (!plan || !plan->is_object() || !plan->contains("works_name")) return {};
    return "《" + json_text((*plan)["works_name"]) + "》";
}
