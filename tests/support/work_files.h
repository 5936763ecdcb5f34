// Files made for one test in a fresh temporary folder, removed with it.
#pragma once

#include <cstddef>
#include <string>

class WorkFiles {
public:
    WorkFiles();
    ~WorkFiles();
    WorkFiles(const WorkFiles&) = delete;
    WorkFiles& operator=(const WorkFiles&) = delete;

    const std::string& dir() const { return dir_; }
    // Writes `bytes` to dir/name (UTF-8 name) and returns the full path.
    std::string make(const std::string& name, const std::string& bytes);
    // A file of `size` pseudo-random bytes.
    std::string make_of_size(const std::string& name, size_t size);
    // The path dir/name, which need not exist.
    std::string path(const std::string& name) const;

private:
    std::string dir_;
};

// Bytes that change with `seed`, for attachments that are not all alike.
std::string pseudo_random_bytes(size_t size, unsigned seed = 1);

// Lower-case hex SHA-256, as the SMTP test server reports it.
std::string sha256_hex(const std::string& bytes);
