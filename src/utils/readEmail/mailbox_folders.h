// Which folders of a mailbox the program reads, found in LIST: the inbox,
// junk (replies land there too) and the sent copies. A special-use marker
// decides where the server gives one (163, Dovecot); QQ gives none, so its
// folders are known by name, as are 163's. A folder that cannot be opened
// (\Noselect) is never one of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "utils/readEmail/imap_client.h"

enum class FolderRole { Inbox, Junk, Sent };

const char* folder_role_name(FolderRole role);

// The folder of `role` among `folders`, or nothing when there is none.
std::optional<ImapFolder> folder_for(FolderRole role, const std::vector<ImapFolder>& folders);
