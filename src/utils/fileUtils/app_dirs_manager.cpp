/*
 * Finds the per-user data directory and reads, writes and clears the small files in it. A save or
 * load first gets its full path from get_data_file_path, which creates the directory if needed,
 * and then hands over to the format and whole-file helpers. Saves build their bytes completely
 * before the write starts, so a value that cannot be converted leaves the previous file untouched.
 * Failures of saves and loads travel back as values, while the clear logs its own and answers only
 * true or false. One recursive mutex per store serialises all of this.
 */
#include "utils/fileUtils/app_dirs_manager.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/fileUtils/atomic_file.h"
#include "utils/fileUtils/data_file_format.h"
#include "utils/fileUtils/platform_data_home.h"
#include "utils/fileUtils/private_files.h"
#include "utils/fileUtils/utf8_path.h"
#include "utils/json_text.h"

namespace fs = std::filesystem;

namespace {

const char* const kFileNameRequired = "file_name 参数必须传递";
const char* const kTextModeNeedsText = "当 strs 为 True 时，params 必须是字符串";

// The exception object is built only for its text, which joins `what`, the path and the system's
// reason; it is not thrown.
std::string filesystem_message(const char* what, const fs::path& path, std::error_code ec)
{
    return fs::filesystem_error(what, path, ec).what();
}

// The value as the refused-save line shows it: the authorization code never
// reaches the log.
std::string masked_for_log(const Json& params)
{
    if (params.is_object() && params.contains("email_key")) {
        // Masking works on a copy because `params` still belongs to the caller; the copy is made
        // only when there is a code to hide.
        Json shown = params;
        shown["email_key"] = "******";
        return json_text(shown);
    }
    return json_text(params);
}

// Deletes the files of `dir`, its subdirectories first, apart from the
// paths in `kept`. False once a file could not be deleted (that line is
// written here); the rest stay in place.
bool delete_files_bottom_up(const fs::path& dir, const std::vector<fs::path>& kept)
{
    // Both lists are filled before anything is deleted, because whether a running directory
    // iterator notices removed entries is unspecified.
    std::vector<fs::path> subdirs;
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A directory that cannot be listed is passed over and counts as cleared.
    if (ec) return true;
    // increment(ec) reports a failure through `ec` where ++ would throw; on an error the iterator
    // becomes the end iterator, so the loop stops.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        // This check follows links, so a link to a file or to nothing lands in `files`, and
        // removing it later deletes the link, not its target. An entry whose type cannot be read
        // lands there too.
        if (it->is_directory(type_ec)) {
            // A link to a directory is not followed: the clear never reaches
            // outside the data directory, and the link itself stays.
            std::error_code link_ec;
            if (!it->is_symlink(link_ec)) subdirs.push_back(it->path());
        } else {
            files.push_back(it->path());
        }
    }
    if (ec) return true;

    for (const fs::path& sub : subdirs) {
        if (!delete_files_bottom_up(sub, kept)) return false;
    }
    for (const fs::path& file : files) {
        // Whole paths are compared, not names: with "planfile.json" kept, the one directly in the
        // data directory stays, but a planfile.json in a subdirectory is deleted.
        if (std::find(kept.begin(), kept.end(), file) != kept.end()) {
            logger.debug("已保留文件: " + log_text(utf8_from_path(file)));
            continue;
        }
        std::error_code remove_ec;
        // A file that has already vanished sets no error here, so it counts as deleted.
        fs::remove(file, remove_ec);
        const std::string file_path = utf8_from_path(file);
        if (remove_ec) {
            logger.error("删除文件 " + log_text(file_path) +
                         " 时出错: " + log_text(filesystem_message("cannot remove", file, remove_ec)));
            return false;
        }
        logger.debug("已删除文件: " + log_text(file_path));
    }
    return true;
}

}  // namespace

AppDirsManager& AppDirsManager::get_instance(const std::string& app_name, const std::string& app_author,
                                             const std::optional<std::string>& version)
{
    static std::mutex guard;
    // Never destroyed: a worker still finishing at exit may be using it.
    static AppDirsManager* instance = nullptr;
    std::lock_guard lock(guard);
    // Checked under `guard`, so two threads making the first call cannot each build a store with
    // its own lock.
    if (instance == nullptr) instance = new AppDirsManager(app_name, app_author, version);
    return *instance;
}

AppDirsManager::AppDirsManager(std::string app_name, std::string app_author, std::optional<std::string> version)
    : app_name_(std::move(app_name)), app_author_(std::move(app_author)), version_(std::move(version))
{
}

std::string AppDirsManager::user_data_dir() const
{
    fs::path dir = platform_data_home();
#ifdef _WIN32
    // Windows groups programs by their author; the other systems do not.
    dir /= path_from_utf8(app_author_);
#endif
    // With name "ScrivoraClient" and version "10" the path ends in ScrivoraClient/10; without a
    // version that last level is left out.
    dir /= path_from_utf8(app_name_);
    if (version_) dir /= path_from_utf8(*version_);
    return utf8_from_path(dir);
}

Status AppDirsManager::ensure_directory_exists(const std::string& dir_path) const
{
    const fs::path dir = path_from_utf8(dir_path);
    const std::error_code ec = create_private_directories(dir);
    if (ec) return fail(filesystem_message("cannot create directory", dir, ec));
    return {};
}

Result<std::string> AppDirsManager::get_data_file_path(const std::string& file_name) const
{
    const std::string data_dir = user_data_dir();
    if (Status made = ensure_directory_exists(data_dir); !made) return fail(made.error());
    // Done on each call, so a directory that existed beforehand is covered as well. A failure here
    // withholds the path, and the save or load stops before touching the file.
    if (const std::error_code ec = make_directory_private(path_from_utf8(data_dir))) {
        return fail(filesystem_message("cannot make the directory private", path_from_utf8(data_dir), ec));
    }
    std::string file_path = utf8_from_path(path_from_utf8(data_dir) / path_from_utf8(file_name));
    logger.debug("获取数据文件路径: " + log_text(file_path));
    return file_path;
}

Status AppDirsManager::save_params_to_data(const Json& params, const std::string& file_name, bool strs)
{
    std::lock_guard lock(mutex_);
    if (file_name.empty()) {
        logger.debug("写入文件，params:" + log_text(masked_for_log(params)) + "，file_name：" + log_text(file_name));
        return fail(kFileNameRequired);
    }
    // The path comes before the check of the value's type, so even a save refused for its type may
    // have created the data directory.
    const Result<std::string> path = get_data_file_path(file_name);
    if (!path) return fail(path.error());

    std::string bytes;
    if (strs) {
        // An absent value in text mode leaves an empty file.
        if (!params.is_null() && !params.is_string()) return fail(kTextModeNeedsText);
        // get_ref lends the stored string without copying it; the type check above must come
        // first, since get_ref throws on a value of another type.
        if (params.is_string()) bytes = text_file_bytes(params.get_ref<const std::string&>());
    } else {
        try {
            // The conversion throws when a text in the value is not UTF-8; callers expect a
            // Status, so the exception ends here.
            bytes = json_file_bytes(params);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }
    return write_file_atomically(path_from_utf8(*path), bytes);
}

Status AppDirsManager::save_text_to_data(std::string text, const std::string& file_name)
{
    std::lock_guard lock(mutex_);
    if (file_name.empty()) return fail(kFileNameRequired);
    const Result<std::string> path = get_data_file_path(file_name);
    if (!path) return fail(path.error());
    // Without the move, `text` would pick the const overload and be copied.
    return write_file_atomically(path_from_utf8(*path), text_file_bytes(std::move(text)));
}

Result<Json> AppDirsManager::load_params_from_data(const std::string& file_name, bool strs)
{
    std::lock_guard lock(mutex_);
    if (file_name.empty()) return fail(kFileNameRequired);
    const Result<std::string> path = get_data_file_path(file_name);
    if (!path) return fail(path.error());

    const fs::path file = path_from_utf8(*path);
    std::error_code ec;
    // When the check itself fails, the read below reports the real reason.
    if (!fs::exists(file, ec) && !ec) {
        logger.debug("load_params_from_data：文件 " + log_text(file_name) + " 不存在");
        // A missing file is a success in JSON mode too: the caller then holds a string where it
        // may expect an object, and has to check the type before reading members.
        return Json("");
    }
    const Result<std::string> content = read_whole_file(file);
    if (!content) return fail(content.error());
    return strs ? decode_text_file(*content) : decode_json_file(*content);
}

bool AppDirsManager::clear_user_files(const std::vector<std::string>& kept_file_names)
{
    std::lock_guard lock(mutex_);
    // Asks for the directory directly, not through get_data_file_path, so that a clear does not
    // create it.
    const std::string data_dir = user_data_dir();
    const fs::path root = path_from_utf8(data_dir);
    std::error_code ec;
    // A failed check also yields false, so an unreachable directory ends here like a missing one.
    if (!fs::exists(root, ec)) {
        logger.debug("目录 " + log_text(data_dir) + " 不存在");
        return false;
    }
    std::vector<fs::path> kept;
    kept.reserve(kept_file_names.size());
    // Joined to `root` just as the directory iterator builds its entries, so that the comparison
    // in delete_files_bottom_up can match.
    for (const std::string& name : kept_file_names) kept.push_back(root / path_from_utf8(name));
    // The file system calls below report through error codes, but building paths, lists and log
    // texts can still throw, for example when memory runs out.
    try {
        if (!delete_files_bottom_up(root, kept)) return false;
    } catch (const std::exception& e) {
        logger.error("清除目录 " + log_text(data_dir) + " 时出错: " + log_text(e.what()));
        return false;
    }
    logger.info("目录 " + log_text(data_dir) + " 下的所有文件已清除");
    return true;
}
