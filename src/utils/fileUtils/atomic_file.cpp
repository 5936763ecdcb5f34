#include "utils/fileUtils/atomic_file.h"

#include <QFile>
#include <QString>

#include "config/environment.h"
#include "utils/fileUtils/utf8_path.h"
#include "utils/text.h"

#ifdef _WIN32
#include <QSaveFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#endif

namespace fs = std::filesystem;

namespace {

QString qt_path(const fs::path& path) { return QString::fromStdString(utf8_from_path(path)); }

#ifndef _WIN32

// Where the bytes of `path` really go: a data file that is a link (into a
// synced folder, say) stays a link, and the file it points to is replaced.
fs::path link_target(const fs::path& path)
{
    fs::path target = path;
    std::error_code ec;
    // The system's own limit on links in a row.
    for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

// The error the environment asks for at `step` (a test's), or 0.
int injected_error(SaveStep step)
{
    const auto env = environment();
    if (env->save_fault) {
        if (const int error_number = env->save_fault(step)) return error_number;
    }
    const auto failure = env->save_failure;
    return failure && failure->step == step ? failure->error_number : 0;
}

Failure failure(const std::string& what, const fs::path& path, int error_number)
{
    return fail(what + "：" + errno_text(error_number) + "（" + utf8_from_path(path) + "）");
}

std::string random_suffix()
{
    thread_local std::mt19937_64 source{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(source()));
    return text;
}

// The temporary file beside the target: removed again unless it was renamed
// over the target.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    // A new file of a name nobody else uses (O_EXCL), the owner's alone.
    Status create(const fs::path& target)
    {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const fs::path candidate =
                target.parent_path() / ("." + target.filename().string() + ".tmp-" + random_suffix());
            int error_number = injected_error(SaveStep::Create);
            if (error_number == 0) {
                fd_ = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
                if (fd_ >= 0) {
                    path_ = candidate;
                    // 0600 exactly: the umask could only have taken bits away,
                    // and the mode goes with the file over the rename.
                    if (::fchmod(fd_, S_IRUSR | S_IWUSR) != 0) {
                        return failure("无法把临时文件设为仅本人可读写", path_, errno);
                    }
                    return {};
                }
                error_number = errno;
            }
            if (error_number != EEXIST) return failure("无法在同一文件夹中创建临时文件", target, error_number);
        }
        return failure("无法在同一文件夹中创建临时文件", target, EEXIST);
    }

    // Every byte, however the system splits the writes.
    Status write_all(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            if (const int injected = injected_error(SaveStep::Write)) return failure("写入文件失败", path_, injected);
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failure("写入文件失败", path_, errno);
            // A regular file that takes nothing more is full.
            if (n == 0) return failure("写入文件失败", path_, ENOSPC);
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

    Status sync()
    {
        int error_number = injected_error(SaveStep::Sync);
        if (error_number == 0 && ::fsync(fd_) != 0) error_number = errno;
        if (error_number != 0) return failure("无法把文件写入磁盘", path_, error_number);
        return {};
    }

    // Some file systems (NFS, a full quota) report a failed write only here.
    Status close()
    {
        const int fd = fd_;
        fd_ = -1;
        int error_number = injected_error(SaveStep::Close);
        // Linux has closed the descriptor even when close answers EINTR.
        if (::close(fd) != 0 && errno != EINTR && error_number == 0) error_number = errno;
        if (error_number != 0) return failure("无法关闭文件", path_, error_number);
        return {};
    }

    Status rename_over(const fs::path& target)
    {
        int error_number = injected_error(SaveStep::Rename);
        if (error_number == 0 && ::rename(path_.c_str(), target.c_str()) != 0) error_number = errno;
        if (error_number != 0) return failure("无法用新写入的文件替换原文件", target, error_number);
        path_.clear();
        return {};
    }

private:
    int fd_ = -1;
    fs::path path_;
};

#endif

}  // namespace

Result<std::string> read_whole_file(const fs::path& path)
{
    QFile file(qt_path(path));
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString().toStdString());
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) return fail(file.errorString().toStdString());
    return content.toStdString();
}

Status write_file_atomically(const fs::path& path, const std::string& bytes)
{
#ifdef _WIN32
    // QSaveFile writes to a temporary file beside the target, flushes it and
    // renames it over the target on commit; cancelled or failed, it removes
    // the temporary file and leaves the target alone.
    QSaveFile file(qt_path(path));
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString().toStdString());
    const qint64 written = file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (written != static_cast<qint64>(bytes.size())) {
        std::string error = file.errorString().toStdString();
        file.cancelWriting();
        return fail(std::move(error));
    }
    if (!file.commit()) return fail(file.errorString().toStdString());
    return {};
#else
    const fs::path target = link_target(path);
    TemporaryFile temp;
    Status done = temp.create(target);
    if (done) done = temp.write_all(bytes);
    if (done) done = temp.sync();
    if (done) done = temp.close();
    if (done) done = temp.rename_over(target);
    if (!done) return done;
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (const int injected = injected_error(SaveStep::SyncFolder))
        return failure("无法把文件夹写入磁盘", dir, injected);
    return sync_directory(dir);
#endif
}

Status sync_directory(const fs::path& dir)
{
#ifdef _WIN32
    (void)dir;
    return {};
#else
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failure("无法打开文件夹", dir, errno);
    Status synced;
    if (::fsync(fd) != 0) synced = failure("无法把文件夹写入磁盘", dir, errno);
    ::close(fd);
    return synced;
#endif
}
