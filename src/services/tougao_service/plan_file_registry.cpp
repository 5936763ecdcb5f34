#include "services/tougao_service/plan_file_registry.h"

#include <filesystem>
#include <mutex>

#include "extension/log_text.h"
#include "extension/logger.h"
#include "services/tougao_service/activity_log.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/utf8_path.h"
#include "utils/json_text.h"

namespace {

// Records the path under the store's lock.
Status record_path(const std::string& key, const std::string& plan_file_path)
{
    std::lock_guard lock(app_file_manager.lock());
    const Result<Json> loaded = app_file_manager.load_params_from_data(kPlanFileRegistryFile);
    if (!loaded) return fail(loaded.error());

    if (is_no_data(*loaded)) {
        Json plans = Json::object();
        plans[key] = plan_file_path;
        if (Status saved = app_file_manager.save_params_to_data(plans, kPlanFileRegistryFile); !saved) return saved;
        logger.debug("创建文件，写入新计划 " + log_text(key) + " 的文件路径为 " + log_text(plan_file_path));
        return {};
    }

    Json plans = *loaded;
    // Throws for a registry that is not an object; the caller reports it.
    plans[key] = plan_file_path;
    return app_file_manager.save_params_to_data(plans, kPlanFileRegistryFile);
}

}  // namespace

void update_plan_file_path(ActivityLog* self_master, const Json& planid, const std::string& plan_file_path)
{
    // Declared outside the try so that a returned failure and an exception end in the same report
    // below.
    std::string error;
    try {
        const std::string key = id_text(planid);
        if (key.empty() || key == "0" || plan_file_path.empty()) return;
        error = record_path(key, plan_file_path).error();
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Reported after the store's lock is released, so the window is never
    // waited for while the worker may want the registry.
    if (!error.empty()) update_logs(self_master, "更新投稿计划文件失败: " + error);
}

void delete_plan_file_path(const Json& planid)
{
    try {
        const std::string key = id_text(planid);
        std::lock_guard lock(app_file_manager.lock());
        const Result<Json> loaded = app_file_manager.load_params_from_data(kPlanFileRegistryFile);
        if (!loaded.ok()) {
            logger.error("删除计划失败: " + log_text(loaded.error()));
            return;
        }
        if (is_no_data(*loaded)) {
            logger.debug("计划文件为空，无需删除计划 " + log_text(key));
            return;
        }
        Json plans = (*loaded);
        if (plans.is_object() && plans.contains(key)) {
            plans.erase(key);
            logger.debug("删除计划 " + log_text(key) + " 的键值对成功");
        } else {
            logger.debug("计划 " + log_text(key) + " 不存在，无需删除");
        }
        const Status saved = app_file_manager.save_params_to_data(plans, kPlanFileRegistryFile);
        if (!saved) {
            logger.error("删除计划失败: " + log_text(saved.error()));
            return;
        }
        logger.debug("计划文件已更新: " + log_text(json_text(plans)));
    } catch (const std::exception& e) {
        logger.error("删除计划失败: " + log_text(e.what()));
    }
}

std::string get_plan_file_path(const Json& planid)
{
    try {
        const std::string key = id_text(planid);
        // The lock must be recursive: delete_plan_file_path, called below while this guard is
        // alive, takes it again on the same thread.
        std::lock_guard lock(app_file_manager.lock());
        const Result<Json> loaded = app_file_manager.load_params_from_data(kPlanFileRegistryFile);
        if (!loaded.ok()) {
            logger.error("读取计划文件路径失败: " + log_text(loaded.error()));
            return {};
        }
        const Json plans = is_no_data(*loaded) ? Json::object() : (*loaded);
        if (!plans.is_object() || !plans.contains(key)) {
            logger.debug("未找到计划 " + log_text(key) + " 的文件路径");
            return {};
        }
        // A value that is not text throws here; the caller gets the empty text and the entry
        // stays.
        std::string plan_file_path = plans.at(key).get<std::string>();
        std::error_code ec;
        // Passing `ec` makes a failed check answer false instead of throwing, so it is handled
        // like a missing file.
        if (std::filesystem::exists(path_from_utf8(plan_file_path), ec)) return plan_file_path;

        delete_plan_file_path(planid);
        logger.debug("删除不存在的计划 " + log_text(key) + " 的文件路径: " + log_text(plan_file_path));
        return {};
    } catch (const std::exception& e) {
        logger.error("读取计划文件路径失败: " + log_text(e.what()));
        return {};
    }
}
