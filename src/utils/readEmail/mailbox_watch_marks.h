// How far the program has read each folder of each mailbox: the folder's
// UIDVALIDITY and the highest UID seen in it, so that the next look fetches
// only newer mail. Kept in the data directory in mailboxwatch.json, saved
// through the data store like every data file:
//
//     {"author@qq.com": {"INBOX": {"uidvalidity": 1, "highest_uid": 42}, ...}}
//
// Nothing about any mail but these two numbers per folder is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "utils/result.h"

inline constexpr const char* kMailboxWatchFile = "mailboxwatch.json";

struct FolderMark {
    uint32_t uid_validity = 0;
    uint32_t highest_uid = 0;
    bool operator==(const FolderMark&) const = default;
};

// The mark of `folder` (its wire name) of `mailbox`; nothing when the folder
// was never read, or the file cannot be read (then the look starts afresh,
// from its date).
Result<std::optional<FolderMark>> load_folder_mark(const std::string& mailbox, const std::string& folder);

// Keeps the mark, every other mailbox's and folder's as it was.
Status save_folder_mark(const std::string& mailbox, const std::string& folder, FolderMark mark);
