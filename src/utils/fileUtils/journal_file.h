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

struct JournalRead {
    bool ok = false;
    std::vector<std::string> lines;  // without their line ends
    std::uint64_t whole_size = 0;    // bytes up to the end of the last whole line
    std::string error;
};

// The whole lines of `path`; a missing file has none.
JournalRead read_journal(const std::filesystem::path& path);

// Appends `line` (which must not hold a line end) after the first
// `whole_size` bytes of `path`, which is made (owner only) when missing, and
// syncs the file, and the folder when the file is new. Answers the empty
// text on success, else why not; the file then ends where it did.
std::string append_journal_line(const std::filesystem::path& path, std::uint64_t whole_size, const std::string& line);
