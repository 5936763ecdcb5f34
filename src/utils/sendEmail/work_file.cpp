#include "utils/sendEmail/work_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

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

// Opens `path` the one way a work file is opened and checks what it is.
// Nothing when the open file may be read; the answer otherwise.
std::optional<WorkFileRead> open_work_file(const std::string& path, OpenFile& file)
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
    return std::nullopt;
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

    // One byte more than the limit: a file that grew since fstat shows here.
    std::string bytes = std::move(buffer);
    bytes.resize(kMaxWorkFileBytes + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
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
