/*
 * Creates directories that only their owner can enter and closes existing ones to other users.
 * File system errors come back in the returned std::error_code.
 */
#include "utils/fileUtils/private_files.h"

#include <vector>

#ifndef _WIN32
#include <sys/stat.h>

#include <cerrno>
#endif

namespace fs = std::filesystem;

std::error_code create_private_directories(const fs::path& dir)
{
    std::error_code ec;
#ifdef _WIN32
    fs::create_directories(dir, ec);
    return ec;
#else
    // The missing components, innermost first.
    std::vector<fs::path> missing;
    // With only a present, a/b/c collects a/b/c and then a/b. A relative path ends at its empty
    // parent.
    for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        // exists() is false on an error too; ec tells that from a plain absence.
        if (ec) return ec;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    if (ec) return ec;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // 0700 whatever the umask: it can only take bits away.
        if (::mkdir(it->c_str(), S_IRWXU) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    }
    // EEXIST also comes back for a regular file, so the end result is checked.
    if (!fs::is_directory(dir, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    return ec;
#endif
}

std::error_code make_directory_private(const fs::path& dir)
{
    std::error_code ec;
#ifndef _WIN32
    const fs::perms now = fs::status(dir, ec).permissions();
    if (ec) return ec;
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    if ((now & others) != fs::perms::none) fs::permissions(dir, others, fs::perm_options::remove, ec);
#else
    (void)dir;
#endif
    return ec;
}
