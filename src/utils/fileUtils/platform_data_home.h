// The per-user folder for application data that stays on this machine
// (never the roaming profile), read afresh from the environment at each call.
#pragma once

#include <filesystem>

// Windows: the local application-data folder (%LOCALAPPDATA%).
// macOS:   ~/Library/Application Support.
// Linux and other Unix systems: $XDG_DATA_HOME, or ~/.local/share when it is
// unset, empty or not an absolute path.
std::filesystem::path platform_data_home();
