// Whole-file reads and writes with the platform's own error messages.
#pragma once

#include <filesystem>
#include <string>

struct FileBytes {
    bool ok = false;
    std::string bytes;
    std::string error;
};

// The whole content of `path`.
FileBytes read_whole_file(const std::filesystem::path& path);

// Puts `bytes` at `path` in one step: they go to a temporary file in the same
// folder, reach the disk, and only then is it renamed over `path`. A crash, a
// full disk or any other failure leaves the previous file as it was.
// On Linux and macOS the file is readable and writable by its owner only.
// Answers the empty text on success, else the failure's message.
std::string write_file_atomically(const std::filesystem::path& path, const std::string& bytes);
