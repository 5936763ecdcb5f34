#include "utils/fileUtils/json_list_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <string_view>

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

Result<JsonList> keep_damaged_list_aside(AppDirsManager& store, const std::string& file_name, const std::string& reason,
                                         const std::string& bytes)
{
    const Result<std::string> path = store.get_data_file_path(file_name);
    if (!path) return fail(path.error());
    const Result<fs::path> kept = keep_file_aside(path_from_utf8(*path), std::chrono::system_clock::now());
    if (!kept) return fail(file_name + " 无法读取（" + reason + "），也无法另存: " + kept.error());
    const std::string kept_path = utf8_from_path(*kept);
    logger.error("数据文件 " + log_text(file_name) + " 无法读取（" + log_text(reason) + "），已另存为 " +
                 log_text(kept_path));
    add_kept_aside_notice({file_name, kept_path});
    JsonList list{Json::array(), kept_path, {}, {}, false, false};
    std::size_t end = 0;
    list.readable = readable_list_entries(bytes, end);
    list.unreadable_rest = bytes.substr(end);
    return list;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_blanks(std::string_view bytes, std::size_t at)
{
    while (at < bytes.size() && is_blank(bytes[at])) ++at;
    return at;
}

// Where the value that starts at `at` ends: the first ',' or ']' outside
// strings and nested values, or npos when the bytes end first.
std::size_t end_of_value(std::string_view bytes, std::size_t at)
{
    int depth = 0;
    for (std::size_t i = at; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"') {
            for (++i; i < bytes.size() && bytes[i] != '"'; ++i) {
                if (bytes[i] == '\\') ++i;
            }
            continue;
        }
        if (c == '[' || c == '{') ++depth;
        if ((c == ']' || c == '}') && depth > 0) {
            --depth;
            continue;
        }
        if (depth == 0 && (c == ',' || c == ']')) return i;
    }
    return std::string_view::npos;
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
    if (!fs::exists(path, ec) && !ec) {
        // A link whose file is gone stood for a list that is not there now.
        if (fs::is_symlink(fs::symlink_status(path, ec))) {
            return keep_damaged_list_aside(store, file_name, "a link to a file that is not there", {});
        }
        JsonList missing;
        missing.missing = true;
        return missing;
    }
    const Result<std::string> bytes = read_whole_file(path);
    if (!bytes) return fail(bytes.error());
    Result<Json> decoded = decode_json_file(*bytes);
    if (decoded && is_no_data(*decoded)) {
        JsonList none;
        none.empty = !decoded->is_array();
        return none;
    }
    if (decoded && decoded->is_array()) return JsonList{std::move(*decoded), std::nullopt, {}, {}, false, false};
    const std::string reason = decoded ? std::string("not a list but ") + decoded->type_name() : decoded.error();
    return keep_damaged_list_aside(store, file_name, reason, *bytes);
}

std::vector<Json> readable_list_entries(std::string_view bytes, std::size_t& end)
{
    end = 0;
    std::vector<Json> entries;
    std::size_t at = skip_blanks(bytes, 0);
    if (at >= bytes.size() || bytes[at] != '[') return entries;
    ++at;
    while (true) {
        at = skip_blanks(bytes, at);
        const std::size_t value_end = end_of_value(bytes, at);
        if (value_end == std::string_view::npos || value_end == at) return entries;
        Result<Json> entry = decode_json_file(std::string(bytes.substr(at, value_end - at)));
        if (!entry) return entries;
        entries.push_back(std::move(*entry));
        end = value_end + 1;
        if (bytes[value_end] == ']') return entries;
        at = value_end + 1;
    }
}

Status save_json_list(AppDirsManager& store, const Json& entries, const std::string& file_name)
{
    if (!entries.is_array()) return fail(file_name + ": not a list");
    return store.save_params_to_data(entries, file_name);
}

std::string list_entry_text(const Json& entry) { return entry.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

// Characters of a short JSON text that its laid-out form writes otherwise.
constexpr std::array<bool, 256> kLaidOutOtherwise = [] {
    std::array<bool, 256> special{};
    for (const unsigned char c : std::string_view("\"{}[],:")) special[c] = true;
    return special;
}();

// Appends `text` (JSON as dump(-1) writes it) as dump(4) writes it, every
// line one level further in: as the store writes an entry of a list. The
// two forms differ only outside strings, where the short one has no blanks.
void append_laid_out(std::string& out, std::string_view text)
{
    int depth = 1;
    const auto new_line = [&] {
        out += '\n';
        out.append(4 * static_cast<std::size_t>(depth), ' ');
    };
    out.append(4, ' ');
    std::size_t run = 0;  // the start of the characters not yet appended
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!kLaidOutOtherwise[static_cast<unsigned char>(c)]) continue;
        if (c == '"') {
            // The whole string as it stands, up to its closing quote.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
            continue;
        }
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
        case '{':
        case '[':
            out += c;
            if (i + 1 < text.size() && (text[i + 1] == '}' || text[i + 1] == ']')) {
                out += text[++i];
                run = i + 1;
            } else {
                ++depth;
                new_line();
            }
            break;
        case '}':
        case ']':
            --depth;
            new_line();
            out += c;
            break;
        case ',':
            out += ',';
            new_line();
            break;
        default:  // ':'
            out += ": ";
            break;
        }
    }
    out.append(text.substr(std::min(run, text.size())));
}

}  // namespace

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
    ReadFiles read{std::move(*list), {}, 0};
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
    // As the store writes a list: "[]", or the entries laid out one level in.
    // An entry's laid-out form is some two thirds longer than its text; room
    // for twice the text spares growing a string of megabytes.
    std::size_t size = 4;
    for (const std::string* text : texts) size += 2 * text->size() + 2;
    std::string list;
    list.reserve(size);
    list = texts.empty() ? "[]" : "[\n";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) list += ",\n";
        append_laid_out(list, *texts[i]);
    }
    if (!texts.empty()) list += "\n]";
    if (Status saved = store.save_text_to_data(std::move(list), file_name); !saved) return saved;
    if (!journal) return {};
    // A journal that cannot be emptied is only replayed once more at the
    // next read, which its changes allow. It is cut to nothing rather than
    // removed, so that its next line is no new name for the folder to sync.
    const fs::path journal_path = data_file_path(store, journal->file_name);
    std::error_code ec;
    if (fs::exists(journal_path, ec)) fs::resize_file(journal_path, 0, ec);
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
