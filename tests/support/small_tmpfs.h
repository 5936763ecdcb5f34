// A small memory file system mounted over one of a test's folders, so the
// test meets a full disk or a read-only folder for real rather than through
// a seam. Needs root (CAP_SYS_ADMIN), as the tests have under scripts/test.sh
// in CI; elsewhere the mount fails, mounted() says so, and the test takes
// its seam instead and says which path it ran.
//
//   SmallTmpfs disk(data_home_.root(), 64 * 1024);
//   if (disk.mounted()) { ...; disk.fill_to_the_brim(); ... }
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

class SmallTmpfs {
public:
    // Mounts a tmpfs of `size_bytes`, mode 0700, over the existing folder `dir`.
    SmallTmpfs(std::filesystem::path dir, std::size_t size_bytes);
    // Unmounts it, with whatever it holds.
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    // Why it is not mounted.
    const std::string& error() const { return error_; }

    // Writes a filler file until the file system takes not one byte more.
    // Answers how many bytes it took.
    std::size_t fill_to_the_brim() const;

    // Remounts it read-only: nothing below can be created, written, renamed
    // or removed, even by root. False, with error(), when that fails.
    bool make_read_only();

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
    std::string error_;
};
