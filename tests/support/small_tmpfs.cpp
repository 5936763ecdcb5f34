#include "support/small_tmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace {

std::string reason(const char* what)
{
    return std::string(what) + ": " + std::error_code(errno, std::generic_category()).message();
}

// Writes chunks of `chunk` bytes until the system refuses one.
std::size_t write_until_refused(int fd, std::size_t chunk)
{
    const std::vector<char> bytes(chunk, 'x');
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return total;
        total += static_cast<std::size_t>(n);
    }
}

}  // namespace

SmallTmpfs::SmallTmpfs(std::filesystem::path dir, std::size_t size_bytes) : dir_(std::move(dir))
{
    const std::string options = "size=" + std::to_string(size_bytes) + ",mode=0700";
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        error_ = reason("cannot mount a tmpfs");
        return;
    }
    mounted_ = true;
}

SmallTmpfs::~SmallTmpfs()
{
    // Detached, so a file a failed test left open cannot keep it mounted.
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

std::size_t SmallTmpfs::fill_to_the_brim() const
{
    const std::filesystem::path filler = dir_ / "filler";
    const int fd = ::open(filler.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    // Whole pages first, then single bytes into the last page begun.
    std::size_t total = write_until_refused(fd, 4096);
    total += write_until_refused(fd, 1);
    ::close(fd);
    return total;
}

bool SmallTmpfs::make_read_only()
{
    if (!mounted_) return false;
    if (::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
        error_ = reason("cannot remount read-only");
        return false;
    }
    return true;
}
