// An append-only file of lines, each one change to a list kept elsewhere:
// a change costs one short write and one fsync, however long the list.
//
// A line reaches the disk whole or not at all, as far as a reader is
// concerned: append_journal_line writes it with its line end, syncs it, and
// cuts the file back to where it was when anything fails; a line a crash
// cut short (no line end) is not a line, and the next append writes over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "utils/result.h"

struct JournalLines {
    std::vector<std::string> lines;  // without their line ends
    std::uint64_t whole_size = 0;    // bytes up to the end of the last whole line
};

// The whole lines of `path`; a missing file has none.
Result<JournalLines> read_journal(const std::filesystem::path& path);

// Appends `line` (which must not hold a line end) after the first
// `whole_size` bytes of `path`, which is made (owner only) when missing, and
// syncs the file, and the folder when the file is new. On a failure the
// file ends where it did.
Status append_journal_line(const std::filesystem::path& path, std::uint64_t whole_size, const std::string& line);
