#include "utils/readEmail/mailbox_folders.h"

#include <algorithm>
#include <array>

#include "utils/text.h"

namespace {

// The wire names of QQ Mail and 163 Mail, for a server without markers.
constexpr std::array<const char*, 2> kSentNames{"Sent Messages", "&XfJT0ZAB-"};
constexpr std::array<const char*, 2> kJunkNames{"Junk", "&V4NXPpCuTvY-"};

bool selectable(const ImapFolder& folder)
{
    return !folder.has_attribute("\\Noselect") && !folder.has_attribute("\\NonExistent");
}

template <size_t N>
std::optional<ImapFolder> by_marker_or_name(const std::vector<ImapFolder>& folders, const char* marker,
                                            const std::array<const char*, N>& names)
{
    for (const ImapFolder& folder : folders) {
        if (selectable(folder) && folder.has_attribute(marker)) return folder;
    }
    for (const char* name : names) {
        for (const ImapFolder& folder : folders) {
            if (selectable(folder) && folder.wire_name == name) return folder;
        }
    }
    return std::nullopt;
}

}  // namespace

const char* folder_role_name(FolderRole role)
{
    switch (role) {
    case FolderRole::Inbox: return "INBOX";
    case FolderRole::Junk: return "Junk";
    case FolderRole::Sent: return "Sent";
    }
    return "";
}

std::optional<ImapFolder> folder_for(FolderRole role, const std::vector<ImapFolder>& folders)
{
    switch (role) {
    case FolderRole::Inbox:
        for (const ImapFolder& folder : folders) {
            if (selectable(folder) && equal_ignoring_ascii_case(folder.wire_name, "INBOX")) return folder;
        }
        // Every server has an inbox, listed or not.
        return ImapFolder{"INBOX", "INBOX", {}};
    case FolderRole::Junk: return by_marker_or_name(folders, "\\Junk", kJunkNames);
    case FolderRole::Sent: return by_marker_or_name(folders, "\\Sent", kSentNames);
    }
    return std::nullopt;
}
