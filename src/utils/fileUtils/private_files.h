// The data directory holds the account ID and the mailbox, which the service
// takes as the login: on Linux and macOS it is the owner's alone (0700), as
// are its files (0600, see write_file_atomically).
#pragma once

#include <filesystem>
#include <system_error>

// Creates `dir` with every missing parent, each new one readable, writable
// and searchable by its owner only. An existing directory is no error and
// is left as it is.
std::error_code create_private_directories(const std::filesystem::path& dir);

// Takes group and other permissions away from an existing directory, one
// that an earlier release may have made open to others.
std::error_code make_directory_private(const std::filesystem::path& dir);
