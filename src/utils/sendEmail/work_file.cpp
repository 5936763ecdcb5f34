#include "utils/sendEmail/work_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

#include "utils/text.h"

namespace {

// In the author's words; std::strerror is English and may share one buffer
// between threads, and the work file is read on the worker while the window
// may read it too.
std::string system_error_text(int error) { return errno_text(error); }

// Closes the descriptor however the read ends.
struct OpenFile {
    int fd;
    ~OpenFile()
    {
        if (fd >= 0) ::close(fd);
    }
};

WorkFileRead failed(std::string error) { return {WorkFileReadKind::Failed, {}, std::move(error)}; }

std::int64_t nanoseconds_of(const struct timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

WorkFileVersion version_of(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), nanoseconds_of(info.st_mtim), nanoseconds_of(info.st_ctim)};
}

std::int64_t wall_clock_ns()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds_of(now);
}

// Opens `path` the one way a work file is opened and checks what it is.
// Nothing when the open file may be read; the answer otherwise. `version`
// gets the open file's version.
std::optional<WorkFileRead> open_work_file(const std::string& path, OpenFile& file, WorkFileVersion* version = nullptr)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. It changes nothing for a regular file.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
#ifdef O_NOFOLLOW
    // A link at the path could be pointed at any file of the user's after the
    // work file was picked; such a file is never mailed.
    flags |= O_NOFOLLOW;
#endif
    file.fd = ::open(path.c_str(), flags);
    if (file.fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return WorkFileRead{WorkFileReadKind::Missing, {}, {}};
        if (error == ELOOP) return failed("作品文件 " + path + " 是一个符号链接，不会读取它指向的文件");
        return failed("无法打开作品文件 " + path + "（" + system_error_text(error) + "）");
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        return failed("无法读取作品文件 " + path + "（" + system_error_text(errno) + "）");
    }
    if (!S_ISREG(info.st_mode)) return failed("作品文件 " + path + " 不是普通文件");
    if (info.st_size > static_cast<off_t>(kMaxWorkFileBytes)) return WorkFileRead{WorkFileReadKind::TooLarge, {}, {}};
    if (version != nullptr) *version = version_of(info);
    return std::nullopt;
}

// The whole open file from its start, at most kMaxWorkFileBytes + 1 bytes
// into `bytes`.
WorkFileRead read_open_file(const std::string& path, int fd, std::string bytes)
{
    // One byte more than the limit: a file that grew since fstat shows here.
    bytes.resize(kMaxWorkFileBytes + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed("无法读取作品文件 " + path + "（" + system_error_text(errno) + "）");
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > kMaxWorkFileBytes) return {WorkFileReadKind::TooLarge, {}, {}};
    bytes.resize(got);
    return {WorkFileReadKind::Read, std::move(bytes), {}};
}

}  // namespace

WorkFileRead probe_work_file(const std::string& path)
{
    OpenFile file{-1};
    if (auto answer = open_work_file(path, file)) return std::move(*answer);
    return {WorkFileReadKind::Read, {}, {}};
}

WorkFileRead read_work_file(const std::string& path, std::string buffer)
{
    OpenFile file{-1};
    if (auto answer = open_work_file(path, file)) return std::move(*answer);
    return read_open_file(path, file.fd, std::move(buffer));
}

KeptWorkFileRead read_work_file(const std::string& path, KeptWorkFile& kept, std::chrono::nanoseconds settle)
{
    // Whatever happens below, the bytes kept stand for no version until a
    // whole read of one is in them.
    const std::optional<WorkFileVersion> last = std::exchange(kept.version, std::nullopt);
    OpenFile file{-1};
    WorkFileVersion version;
    if (auto answer = open_work_file(path, file, &version)) {
        kept.bytes.clear();
        return {std::move(*answer), false};
    }
    if (last && *last == version) {
        kept.version = last;
        return {{WorkFileReadKind::Read, {}, {}}, true};
    }
    // A few tries: a file being saved by the author's word processor right
    // now settles within them, or is reported rather than mailed half old.
    constexpr int kTries = 3;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const std::int64_t started = wall_clock_ns();
        WorkFileRead read = read_open_file(path, file.fd, std::move(kept.bytes));
        if (read.kind != WorkFileReadKind::Read) {
            kept.bytes.clear();
            return {std::move(read), false};
        }
        kept.bytes = std::move(read.bytes);
        struct stat after {};
        if (::fstat(file.fd, &after) != 0) {
            kept.bytes.clear();
            return {failed("无法读取作品文件 " + path + "（" + system_error_text(errno) + "）"), false};
        }
        const WorkFileVersion read_version = version_of(after);
        if (read_version == version && static_cast<std::int64_t>(kept.bytes.size()) == version.size) {
            const std::int64_t settled_before = started - settle.count();
            if (version.modified_ns < settled_before && version.changed_ns < settled_before) kept.version = version;
            return {{WorkFileReadKind::Read, {}, {}}, false};
        }
        version = read_version;
    }
    kept.bytes.clear();
    return {failed("作品文件 " + path + " 在读取时一直在变化，请等它保存完再试"), false};
}
