// Whole-file reads and writes with the platform's own error messages.
#pragma once

#include <filesystem>
#include <string>

#include "utils/result.h"

// The whole content of `path`, or the system's reason why not.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Puts `bytes` at `path` in one step: they go to a new temporary file in the
// same folder, every write, the sync to disk and the close are checked, and
// only when all succeeded is it renamed over `path`; then the folder itself
// is synced, so the new name survives a crash too. Any failure before the
// rename (a full disk, an I/O error) removes the temporary file and leaves
// the previous file byte for byte as it was.
// On Linux and macOS the file is readable and writable by its owner only.
// A failure's message names the step and the system's reason ("cannot
// write …: No space left on device").
// A failure of the folder's sync comes after the rename: the new bytes are
// in place then, but not yet safe from a crash, and that is reported too.
Status write_file_atomically(const std::filesystem::path& path, const std::string& bytes);

// Makes the folder's list of names durable (a rename in it, say) on Linux
// and macOS; nothing to do on Windows.
Status sync_directory(const std::filesystem::path& dir);

// The steps of write_file_atomically. The environment's save_failure makes
// every save fail at one of them, as if the system had answered so: a test
// that cannot fill a real file system runs its cases so. Linux and macOS only.
enum class SaveStep { Create, Write, Sync, Close, Rename, SyncFolder };
