#include "utils/fileUtils/json_list_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/atomic_file.h"
#include "utils/fileUtils/data_file_format.h"
#include "utils/fileUtils/journal_file.h"
#include "utils/fileUtils/keep_aside.h"
#include "utils/fileUtils/kept_aside_notices.h"
#include "utils/fileUtils/utf8_path.h"
#include "utils/json_parse.h"

namespace fs = std::filesystem;

namespace {

Result<JsonList> keep_damaged_list_aside(AppDirsManager& store, const std::string& file_name, const std::string& reason)
{
    const Result<std::string> path = store.get_data_file_path(file_name);
    if (!path) return fail(path.error());
    const Result<fs::path> kept = keep_file_aside(path_from_utf8(*path), std::chrono::system_clock::now());
    if (!kept) return fail(file_name + " 无法读取（" + reason + "），也无法另存: " + kept.error());
    const std::string kept_path = utf8_from_path(*kept);
    logger.error("数据文件 " + log_text(file_name) + " 无法读取（" + log_text(reason) + "），已另存为 " +
                 log_text(kept_path));
    add_kept_aside_notice({file_name, kept_path});
    return JsonList{Json::array(), kept_path};
}

}  // namespace

Result<JsonList> load_json_list(AppDirsManager& store, const std::string& file_name)
{
    std::lock_guard lock(store.lock());
    // Read past the store's load, which writes a line about every file it
    // opens: the worker looks at these files at every tick.
    const fs::path path = json_list_detail::data_file_path(store, file_name);
    std::error_code ec;
    // When the check itself fails, the read below reports the real reason.
    if (!fs::exists(path, ec) && !ec) return JsonList{};
    const Result<std::string> bytes = read_whole_file(path);
    if (!bytes) return fail(bytes.error());
    Result<Json> decoded = decode_json_file(*bytes);
    if (decoded && is_no_data(*decoded)) return JsonList{};
    if (decoded && decoded->is_array()) return JsonList{std::move(*decoded), std::nullopt};
    const std::string reason = decoded ? std::string("not a list but ") + decoded->type_name() : decoded.error();
    return keep_damaged_list_aside(store, file_name, reason);
}

Outcome save_json_list(AppDirsManager& store, const Json& entries, const std::string& file_name)
{
    if (!entries.is_array()) return {false, file_name + ": not a list"};
    return store.save_params_to_data(entries, file_name);
}

std::string list_entry_text(const Json& entry)
{
    const std::string block = entry.dump(4, ' ', false, Json::error_handler_t::replace);
    // Sized exactly: a ledger keeps one such text for every mail of half a
    // year, and a string that outgrows a guess doubles its room.
    const auto lines = static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n')) + 1;
    std::string text;
    text.reserve(block.size() + 4 * lines);
    text = "    ";
    for (const char c : block) {
        text += c;
        if (c == '\n') text += "    ";
    }
    return text;
}

namespace json_list_detail {

FileStamp stamp_of(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {true, static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(info.st_ino)};
}

std::string data_dir_of(const AppDirsManager& store) { return store.user_data_dir(); }

fs::path data_file_path_in(const std::string& dir, const std::string& file_name)
{
    return path_from_utf8(dir) / path_from_utf8(file_name);
}

fs::path data_file_path(const AppDirsManager& store, const std::string& file_name)
{
    return path_from_utf8(store.user_data_dir()) / path_from_utf8(file_name);
}

Result<ReadFiles> read_files(AppDirsManager& store, const std::string& file_name,
                             const std::optional<JsonListJournal>& journal)
{
    Result<JsonList> list = load_json_list(store, file_name);
    if (!list) return fail(list.error());
    ReadFiles read{std::move(list->entries), {}, 0};
    if (!journal) return read;
    Result<JournalLines> lines = read_journal(data_file_path(store, journal->file_name));
    if (!lines) return fail(lines.error());
    read.journal_lines = std::move(lines->lines);
    read.journal_whole_size = lines->whole_size;
    return read;
}

Status write_texts(AppDirsManager& store, const std::string& file_name, const std::vector<const std::string*>& texts,
                   const std::optional<JsonListJournal>& journal)
{
    // As the store writes a list: "[]", or the entries one level in.
    std::size_t size = 4;
    for (const std::string* text : texts) size += text->size() + 2;
    std::string list;
    list.reserve(size);
    list = texts.empty() ? "[]" : "[\n";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) list += ",\n";
        list += *texts[i];
    }
    if (!texts.empty()) list += "\n]";
    const Outcome saved = store.save_params_to_data(Json(std::move(list)), file_name, true);
    if (!saved.ok) return fail(saved.message);
    if (!journal) return {};
    // A journal that cannot be emptied is only replayed once more at the
    // next read, which its changes allow.
    const fs::path journal_path = data_file_path(store, journal->file_name);
    std::error_code ec;
    if (fs::exists(journal_path, ec)) fs::remove(journal_path, ec);
    if (ec) logger.error("清空数据文件 " + log_text(journal->file_name) + " 失败: " + log_text(ec.message()));
    return {};
}

Result<std::uint64_t> append_line(AppDirsManager& store, const JsonListJournal& journal, std::uint64_t whole_size,
                                  const Json& change)
{
    const std::string line = change.dump(-1, ' ', false, Json::error_handler_t::replace);
    const Status appended = append_journal_line(data_file_path(store, journal.file_name), whole_size, line);
    if (!appended) return fail(appended.error());
    return whole_size + line.size() + 1;
}

void report_fold_failure(const std::string& file_name, const std::string& error)
{
    logger.error("整理数据文件 " + log_text(file_name) + " 失败: " + log_text(error));
}

std::optional<Json> journal_change(const std::string& journal_name, const std::string& line)
{
    Result<Json> parsed = parse_json(line);
    if (!parsed || !parsed->is_object()) {
        logger.error("数据文件 " + log_text(journal_name) +
                     " 有一行无法读取，已跳过: " + log_text(line.substr(0, 200)));
        return std::nullopt;
    }
    return std::move(*parsed);
}

}  // namespace json_list_detail
