#include "utils/fileUtils/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "config/environment.h"
#include "utils/fileUtils/atomic_file.h"
#include "utils/fileUtils/utf8_path.h"
#include "utils/text.h"

namespace {

Failure failure(const char* what, const std::filesystem::path& path, int error)
{
    return fail(std::string(what) + "：" + errno_text(error) + "（" + utf8_from_path(path) + "）");
}

// Closes the descriptor however the append ends.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<JournalLines> read_journal(const std::filesystem::path& path)
{
    std::error_code ec;
    // If the existence check itself fails, the read below goes ahead and reports the error.
    if (!std::filesystem::exists(path, ec) && !ec) return JournalLines{};
    const Result<std::string> content = read_whole_file(path);
    if (!content) return fail(content.error());
    JournalLines read;
    size_t start = 0;
    for (size_t end = content->find('\n'); end != std::string::npos; end = content->find('\n', start)) {
        read.lines.push_back(content->substr(start, end - start));
        start = end + 1;
    }
    // For "a\nbc" this is 2: the unfinished "bc" is neither returned nor counted.
    read.whole_size = start;
    return read;
}

Status append_journal_line(const std::filesystem::path& path, std::uint64_t whole_size, const std::string& line)
{
    const std::shared_ptr<const Environment> env = environment();
    if (env->save_fault) {
        if (const int error = env->save_fault(SaveStep::Write)) return failure("写入文件失败", path, error);
    }
    // A test's save that fails at one step fails a line at its write or its sync alike.
    const std::optional<SaveFailure>& injected = env->save_failure;
    if (injected && injected->step == SaveStep::Write) return failure("写入文件失败", path, injected->error_number);
    if (injected && injected->step == SaveStep::Sync)
        return failure("无法把文件写入磁盘", path, injected->error_number);
    std::error_code ec;
    const bool is_new = !std::filesystem::exists(path, ec);
    Descriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)};
    if (file.fd < 0) return failure("无法打开文件", path, errno);
    // Whatever lies after the last whole line (a line a crash cut short, or
    // the part of one that a failed append left) goes first. A file this
    // append made goes again with its line.
    const auto cut_back = [&] {
        if (is_new) return ::unlink(path.c_str()) == 0;
        return ::ftruncate(file.fd, static_cast<off_t>(whole_size)) == 0;
    };
    if (::ftruncate(file.fd, static_cast<off_t>(whole_size)) != 0) {
        const int error = errno;
        if (is_new) ::unlink(path.c_str());
        return failure("无法截断文件", path, error);
    }
    const std::string bytes = line + "\n";
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::pwrite(file.fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(whole_size + written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            cut_back();
            return failure("写入文件失败", path, error);
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(file.fd) != 0) {
        const int error = errno;
        cut_back();
        return failure("无法把文件写入磁盘", path, error);
    }
    if (is_new) return sync_directory(path.parent_path());
    return {};
}
