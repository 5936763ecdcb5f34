// A data file that cannot be read as what this program wrote is never
// deleted and never written over: it is moved to a name of its own beside
// itself, byte for byte, where the author (or support) can still find it,
// and the program goes on with a fresh file.
//
// The new name keeps the old one and says when and why it was moved:
//
//     sentledger.json.damaged-20261216-193500
//     sentledger.json.damaged-20261216-193500-2   (a second one in that second)
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "utils/result.h"

inline constexpr const char* kKeptAsideMarker = ".damaged-";

// Renames `file` to "<name>.damaged-YYYYMMDD-HHMMSS" in its own folder, from
// the local time of `when`, with "-2", "-3", … added while that name is
// taken. An existing file is never replaced. Answers the file's new path, or
// why it could not be moved (it is then where it was).
Result<std::filesystem::path> keep_file_aside(const std::filesystem::path& file,
                                              std::chrono::system_clock::time_point when);

// True when `file_name` is a name keep_file_aside gives to a file once
// called `original_name`.
bool is_kept_aside_copy_of(const std::string& file_name, const std::string& original_name);
