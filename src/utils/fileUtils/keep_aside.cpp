#include "utils/fileUtils/keep_aside.h"

#include <cerrno>
#include <ctime>
#include <system_error>

#ifdef __linux__
#include <fcntl.h>

#include <cstdio>
#endif

#include "utils/fileUtils/atomic_file.h"
#include "utils/fileUtils/utf8_path.h"
#include "utils/local_time.h"

namespace fs = std::filesystem;

namespace {

// Enough for a file damaged again and again within one second; beyond that
// something keeps writing it, and moving more copies would not help.
constexpr int kMaxNamesPerSecond = 1000;

// Moves `from` to `to` unless `to` exists; EEXIST then.
std::error_code rename_without_replacing(const fs::path& from, const fs::path& to)
{
#ifdef __linux__
    // One step, so nothing can appear at `to` between a look and the move.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return {errno, std::generic_category()};
        // A file system that does not know the flag: look, then move. The
        // store's lock and the program's lock keep everyone else of ours away.
#endif
    std::error_code ec;
    if (fs::exists(to, ec)) return std::make_error_code(std::errc::file_exists);
    if (ec) return ec;
    fs::rename(from, to, ec);
    return ec;
}

}  // namespace

Result<fs::path> keep_file_aside(const fs::path& file, std::chrono::system_clock::time_point when)
{
    const std::string base = utf8_from_path(file.filename()) + kKeptAsideMarker + format_local(when, "%Y%m%d-%H%M%S");
    std::error_code ec;
    for (int n = 1; n <= kMaxNamesPerSecond; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        const fs::path kept = file.parent_path() / path_from_utf8(name);
        ec = rename_without_replacing(file, kept);
        if (ec == std::errc::file_exists) continue;
        if (ec) break;
        // The new name should reach the disk too, or a crash could bring
        // the damaged file back under its old name (and it would be kept
        // aside once more). The move itself has happened either way.
        (void)sync_directory(file.parent_path());
        return kept;
    }
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return fail(fs::filesystem_error("cannot keep the file aside", file, ec).what());
}

bool is_kept_aside_copy_of(const std::string& file_name, const std::string& original_name)
{
    const std::string prefix = original_name + kKeptAsideMarker;
    return file_name.size() > prefix.size() && file_name.compare(0, prefix.size(), prefix) == 0;
}
