// The local data store: small files in one per-user data directory.
//
// Every load, save and clear holds the store's re-entrant lock for its whole
// length, so no load ever sees a half-written file. Callers that read a file
// and write it back hold `lock()` across both steps.
//
// Saves and loads report failures as values: the message is one of the two
// argument texts ("file_name 参数必须传递", "当 strs 为 True 时，params 必须是字符串")
// or the platform's own message. The store logs nothing of its own for them;
// the caller logs or shows it.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "utils/json.h"
#include "utils/result.h"

class AppDirsManager {
public:
    // The single instance: the first call makes it from its arguments, every
    // later call returns that same instance and ignores them.
    static AppDirsManager& get_instance(const std::string& app_name, const std::string& app_author,
                                        const std::optional<std::string>& version = std::nullopt);

    // A separate store (its own lock) for code that must not share the
    // program's instance. The program itself uses only `app_file_manager`.
    AppDirsManager(std::string app_name, std::string app_author, std::optional<std::string> version = std::nullopt);
    AppDirsManager(const AppDirsManager&) = delete;
    AppDirsManager& operator=(const AppDirsManager&) = delete;

    const std::string& app_name() const { return app_name_; }
    const std::string& app_author() const { return app_author_; }
    const std::optional<std::string>& version() const { return version_; }

    // The data directory, from the environment at this moment. Creates nothing.
    std::string user_data_dir() const;

    // Creates `dir_path` with every missing parent; an existing one is fine.
    Status ensure_directory_exists(const std::string& dir_path) const;

    // The full path of `file_name` in the data directory, which is created
    // first when missing.
    Result<std::string> get_data_file_path(const std::string& file_name) const;

    // JSON mode writes `params` as JSON (null as "{}"); text mode (`strs`)
    // needs a text value and writes it unchanged. ok, or the failure message.
    Status save_params_to_data(const Json& params, const std::string& file_name, bool strs = false);
    // Text mode with the text itself handed over, so that a list of
    // megabytes is written without a copy of it in memory beside it.
    Status save_text_to_data(std::string text, const std::string& file_name);

    // The file's value (JSON mode) or its text (text mode); the empty text
    // when the file does not exist.
    Result<Json> load_params_from_data(const std::string& file_name, bool strs = false);

    // Deletes every file below the data directory, subdirectories first;
    // directories stay, and so do the files of the data directory itself
    // named in `kept_file_names` (each with a DEBUG line), which are never
    // opened. True when every other file is gone.
    bool clear_user_files(const std::vector<std::string>& kept_file_names = {});

    // The lock every load, save and clear holds; re-entrant, so a caller may
    // hold it across a load and a save.
    std::recursive_mutex& lock() { return mutex_; }

private:
    const std::string app_name_;
    const std::string app_author_;
    const std::optional<std::string> version_;
    std::recursive_mutex mutex_;
};

namespace app_data {
inline constexpr const char* app_name = "ScrivoraClient";
inline constexpr const char* app_author = "scrivora";
inline constexpr const char* app_version = "10";
}  // namespace app_data

// The program's one data store, made when the program loads.
// NOLINTNEXTLINE(cert-err58-cpp): three short names copied before main; out of memory there ends the program anyway.
inline AppDirsManager& app_file_manager =
    AppDirsManager::get_instance(app_data::app_name, app_data::app_author, app_data::app_version);
