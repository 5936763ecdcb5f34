#include "utils/fileUtils/instance_lock.h"

#include <QLockFile>
#include <QString>

#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/utf8_path.h"

namespace {

std::string reason_of(QLockFile::LockError error)
{
    switch (error) {
    case QLockFile::PermissionError: return "no permission to create the lock file";
    case QLockFile::UnknownError: return "the lock file could not be written";
    default: return "unknown lock error";
    }
}

}  // namespace

InstanceLock take_instance_lock(const AppDirsManager& store)
{
    const std::string data_dir = store.user_data_dir();
    const Outcome made = store.ensure_directory_exists(data_dir);
    if (!made.ok) return {InstanceLock::Kind::Unavailable, nullptr, made.message};

    const std::string path = utf8_from_path(path_from_utf8(data_dir) / path_from_utf8(kInstanceLockFile));
    auto lock = std::make_shared<QLockFile>(QString::fromStdString(path));
    // Only a dead holder makes a lock stale, never its age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) return {InstanceLock::Kind::Taken, std::move(lock), {}};
    if (lock->error() == QLockFile::LockFailedError) return {InstanceLock::Kind::HeldElsewhere, nullptr, {}};
    return {InstanceLock::Kind::Unavailable, nullptr, reason_of(lock->error()) + ": " + path};
}
