#include "utils/fileUtils/json_list_file.h"

#include <chrono>
#include <mutex>

#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/keep_aside.h"
#include "utils/fileUtils/kept_aside_notices.h"
#include "utils/fileUtils/utf8_path.h"

namespace {

JsonListLoad keep_damaged_list_aside(AppDirsManager& store, const std::string& file_name, const std::string& reason)
{
    const PathResult path = store.get_data_file_path(file_name);
    if (!path.ok) return {false, Json::array(), path.error, std::nullopt};
    const KeptAside kept = keep_file_aside(path_from_utf8(path.path), std::chrono::system_clock::now());
    if (!kept.ok) {
        return {false, Json::array(), file_name + " 无法读取（" + reason + "），也无法另存: " + kept.error,
                std::nullopt};
    }
    const std::string kept_path = utf8_from_path(kept.kept);
    logger.error("数据文件 " + log_text(file_name) + " 无法读取（" + log_text(reason) + "），已另存为 " +
                 log_text(kept_path));
    add_kept_aside_notice({file_name, kept_path});
    return {true, Json::array(), {}, kept_path};
}

}  // namespace

JsonListLoad load_json_list(AppDirsManager& store, const std::string& file_name)
{
    std::lock_guard lock(store.lock());
    LoadResult loaded = store.load_params_from_data(file_name);
    if (!loaded.ok && !loaded.damaged) return {false, Json::array(), loaded.error, std::nullopt};
    if (loaded.ok && is_no_data(loaded.value)) return {true, Json::array(), {}, std::nullopt};
    if (loaded.ok && loaded.value.is_array()) return {true, std::move(loaded.value), {}, std::nullopt};
    const std::string reason =
        loaded.ok ? std::string("not a list but ") + loaded.value.type_name() : std::move(loaded.error);
    return keep_damaged_list_aside(store, file_name, reason);
}

Outcome save_json_list(AppDirsManager& store, const Json& entries, const std::string& file_name)
{
    if (!entries.is_array()) return {false, file_name + ": not a list"};
    return store.save_params_to_data(entries, file_name);
}
