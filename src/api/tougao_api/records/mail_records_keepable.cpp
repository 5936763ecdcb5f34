/*
 * Answers whether a run may start by making two checks in order and returning the first failure:
 * the data directory's lock, then a trial save. The lock is tried only while start-up's note that
 * it is missing stands; taking it clears the note, so later calls go straight to the trial save.
 * Note and late lock share one process-wide state under its own mutex.
 */
#include "api/tougao_api/records/mail_records_keepable.h"

#include <QLockFile>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/fileUtils/atomic_file.h"
#include "utils/fileUtils/instance_lock.h"
#include "utils/fileUtils/utf8_path.h"

namespace fs = std::filesystem;

namespace {

// Written and removed again at each check.
constexpr const char* kWriteCheckFile = ".write-check";
// Room beyond the two files' present size, for the next mail's entries.
constexpr std::uintmax_t kRoomToSpare = std::uintmax_t{16} * 1024;

struct LockState {
    std::mutex mutex;
    bool missing = false;
    // The lock taken after start-up; held until the process ends, when its
    // destruction removes the file.
    std::shared_ptr<QLockFile> taken_late;
};

LockState& lock_state()
{
    static LockState state;
    return state;
}

// A file that is absent or cannot be measured counts as 0, so a first run asks only for the spare
// 16384 bytes.
std::uintmax_t size_of(const fs::path& file)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

Status hold_lock_if_missing()
{
    LockState& state = lock_state();
    std::lock_guard lock(state.mutex);
    if (!state.missing) return {};
    InstanceLock instance = take_instance_lock(app_file_manager);
    switch (instance.kind) {
    case InstanceLock::Kind::Taken:
        state.taken_late = std::move(instance.lock);
        state.missing = false;
        return {};
    case InstanceLock::Kind::HeldElsewhere:
        return fail("另一个AI邮箱客户端正在使用数据目录 " + app_file_manager.user_data_dir());
    // The note stays set here, as it does when another copy holds the lock, so the next call tries
    // again.
    case InstanceLock::Kind::Unconfirmed:
    case InstanceLock::Kind::Unavailable: break;
    }
    return fail("无法锁定数据目录 " + app_file_manager.user_data_dir() + "（" + instance.error + "）");
}

Status data_directory_takes_a_save()
{
    // Ledger and outbox change under this same lock, so their sizes hold still until the trial is
    // over.
    std::lock_guard lock(app_file_manager.lock());
    const std::string data_dir = app_file_manager.user_data_dir();
    const Status made = app_file_manager.ensure_directory_exists(data_dir);
    if (!made) return fail("无法创建数据目录 " + data_dir + "（" + made.error() + "）");
    const fs::path dir = path_from_utf8(data_dir);
    // As much as both files hold now and some more: what their next saves
    // will need at once.
    const std::uintmax_t size = size_of(dir / kSentLedgerFile) + size_of(dir / kPendingRecordsFile) + kRoomToSpare;
    const fs::path check = dir / kWriteCheckFile;
    // With a ledger of 300000 bytes and an outbox of 2000, this writes 318384 spaces.
    const Status written = write_file_atomically(check, std::string(size, ' '));
    std::error_code ignored;
    // Removed before the result is looked at, so a failed trial is cleaned up too; failing to
    // remove it does not refuse the run.
    fs::remove(check, ignored);
    if (!written) return fail("无法在数据目录 " + data_dir + " 中写入文件（" + written.error() + "）");
    return {};
}

}  // namespace

void note_instance_lock_missing()
{
    std::lock_guard lock(lock_state().mutex);
    lock_state().missing = true;
}

void forget_instance_lock_state()
{
    std::lock_guard lock(lock_state().mutex);
    lock_state().missing = false;
    lock_state().taken_late.reset();
}

Status mail_records_keepable()
{
    // Comes first so that a copy without the lock writes no trial file.
    if (Status held = hold_lock_if_missing(); !held) return held;
    return data_directory_takes_a_save();
}
