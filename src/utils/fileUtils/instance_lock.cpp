#include "utils/fileUtils/instance_lock.h"

#include <QFile>
#include <QLockFile>
#include <QString>
#include <system_error>

#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/utf8_path.h"
#include "utils/result.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

std::string reason_of(QLockFile::LockError error)
{
    switch (error) {
    case QLockFile::PermissionError: return "no permission to create the lock file";
    case QLockFile::UnknownError: return "the lock file could not be written";
    default: return "unknown lock error";
    }
}

std::string system_message(int error_number)
{
    return std::error_code(error_number, std::generic_category()).message();
}

// The lock file's path, the data directory made first; or why there is none.
Result<std::string> lock_path(const AppDirsManager& store)
{
    const std::string data_dir = store.user_data_dir();
    if (Status made = store.ensure_directory_exists(data_dir); !made) return fail(made.error());
    return utf8_from_path(path_from_utf8(data_dir) / path_from_utf8(kInstanceLockFile));
}

enum class Holder { Alive, NotHolding, Gone, Unknown };

struct HolderCheck {
    Holder holder = Holder::Unknown;
    std::string why;  // for Unknown: why the check could not tell
};

// Whether a live process holds the lock file. Every QLockFile holder keeps an
// exclusive flock on it for as long as it lives, and the system drops that
// flock when the process dies, however it dies.
HolderCheck check_holder(const std::string& path)
{
#ifdef _WIN32
    (void)path;
    return {Holder::Alive, {}};
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {Holder::Gone, {}};
        return {Holder::Unknown, "the lock file cannot be opened: " + system_message(errno)};
    }
    const int locked = ::flock(fd, LOCK_EX | LOCK_NB);
    const int error_number = errno;
    // Closing drops the flock again, should we have got it.
    ::close(fd);
    if (locked == 0) return {Holder::NotHolding, {}};
    if (error_number == EWOULDBLOCK) return {Holder::Alive, {}};
    return {Holder::Unknown, "the lock file cannot be checked: " + system_message(error_number)};
#endif
}

// The holder a lock file names, for the author; empty when it cannot be read.
std::string named_holder(const QLockFile& lock)
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app)) return {};
    return "process " + std::to_string(pid) + " (" + app.toStdString() + ") on " + host.toStdString();
}

struct Removal {
    bool held = false;  // a live process holds it: it stays
    std::string error;  // it could not be removed
};

// Removes the lock file at `path` unless a live process holds it; only the
// very file looked at, so a copy that has just made a new one keeps it.
Removal remove_lock_file(const std::string& path)
{
#ifdef _WIN32
    if (QFile::exists(QString::fromStdString(path)) && !QFile::remove(QString::fromStdString(path))) {
        return {false, "the lock file cannot be removed"};
    }
    return {};
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        // Unreadable to us: whether it can go is the folder's to say.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return {false, "the lock file cannot be removed: " + system_message(errno)};
        }
        return {};
    }
    Removal removal;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        removal.held = true;
    } else {
        struct stat looked_at {};
        struct stat there {};
        const bool same = ::fstat(fd, &looked_at) == 0 && ::stat(path.c_str(), &there) == 0 &&
                          looked_at.st_dev == there.st_dev && looked_at.st_ino == there.st_ino;
        // Removed while our flock is on it, so no copy can take it in between.
        if (same && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
            removal.error = "the lock file cannot be removed: " + system_message(errno);
        }
    }
    ::close(fd);
    return removal;
#endif
}

}  // namespace

InstanceLock take_instance_lock(const AppDirsManager& store)
{
    const Result<std::string> path = lock_path(store);
    if (!path) return {InstanceLock::Kind::Unavailable, nullptr, path.error(), {}, {}};

    // Twice at most: a holder that ends between the two looks leaves no file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto lock = std::make_shared<QLockFile>(QString::fromStdString(*path));
        // Only a dead holder makes a lock stale, never its age.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) return {InstanceLock::Kind::Taken, std::move(lock), {}, *path, {}};
        if (lock->error() != QLockFile::LockFailedError) {
            return {InstanceLock::Kind::Unavailable, nullptr, reason_of(lock->error()) + ": " + *path, *path, {}};
        }
        // A lock file QLockFile does not take for stale: see who holds it.
        HolderCheck checked = check_holder(*path);
        switch (checked.holder) {
        case Holder::Alive: return {InstanceLock::Kind::HeldElsewhere, nullptr, {}, *path, {}};
        case Holder::Gone: continue;
        case Holder::NotHolding:
        case Holder::Unknown: break;
        }
        std::string holder = named_holder(*lock);
        std::string why = std::move(checked.why);
        if (why.empty()) {
            why = holder.empty() ? "the lock file cannot be read"
                                 : "the lock file names " + holder + ", which does not hold it";
        }
        return {InstanceLock::Kind::Unconfirmed, nullptr, why, *path, std::move(holder)};
    }
    return {InstanceLock::Kind::Unavailable, nullptr, "the lock file keeps changing: " + *path, *path, {}};
}

InstanceLock take_over_instance_lock(const AppDirsManager& store)
{
    const Result<std::string> path = lock_path(store);
    if (!path) return {InstanceLock::Kind::Unavailable, nullptr, path.error(), {}, {}};
    const Removal removal = remove_lock_file(*path);
    if (removal.held) return {InstanceLock::Kind::HeldElsewhere, nullptr, {}, *path, {}};
    if (!removal.error.empty())
        return {InstanceLock::Kind::Unavailable, nullptr, removal.error + ": " + *path, *path, {}};
    return take_instance_lock(store);
}
