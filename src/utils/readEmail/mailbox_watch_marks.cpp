#include "utils/readEmail/mailbox_watch_marks.h"

#include <mutex>

#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/text.h"

namespace {

// Addresses are kept in lower case: the provider treats the mailbox so.
std::string mailbox_key(const std::string& mailbox)
{
    std::string key = mailbox;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

std::optional<uint32_t> stored_number(const Json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
    const auto value = it->get<uint64_t>();
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value);
}

}  // namespace

Result<std::optional<FolderMark>> load_folder_mark(const std::string& mailbox, const std::string& folder)
{
    std::lock_guard lock(app_file_manager.lock());
    const Result<Json> loaded = app_file_manager.load_params_from_data(kMailboxWatchFile);
    if (!loaded) return fail(loaded.error());
    const Json& marks = *loaded;
    if (!marks.is_object()) return std::optional<FolderMark>{};
    const auto box = marks.find(mailbox_key(mailbox));
    if (box == marks.end() || !box->is_object()) return std::optional<FolderMark>{};
    const auto entry = box->find(folder);
    if (entry == box->end() || !entry->is_object()) return std::optional<FolderMark>{};
    const auto validity = stored_number(*entry, "uidvalidity");
    const auto highest = stored_number(*entry, "highest_uid");
    if (!validity || !highest) return std::optional<FolderMark>{};
    return std::optional<FolderMark>{FolderMark{*validity, *highest}};
}

Status save_folder_mark(const std::string& mailbox, const std::string& folder, FolderMark mark)
{
    std::lock_guard lock(app_file_manager.lock());
    const Result<Json> loaded = app_file_manager.load_params_from_data(kMailboxWatchFile);
    Json marks = loaded && loaded->is_object() ? *loaded : Json::object();
    Json& box = marks[mailbox_key(mailbox)];
    if (!box.is_object()) box = Json::object();
    box[folder] = Json{{"uidvalidity", mark.uid_validity}, {"highest_uid", mark.highest_uid}};
    return app_file_manager.save_params_to_data(marks, kMailboxWatchFile);
}
