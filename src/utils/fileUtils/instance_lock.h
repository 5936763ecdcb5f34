// One program per data directory: a lock file there, held for the whole life
// of the program.
//
// Two copies on one data directory would each run their own worker, so
// pausing in one would leave the other mailing, and both would rewrite the
// outbox and the ledger, the last rename dropping the other's entries. The
// lock is a QLockFile: its file names the holder's PID, host and program, so
// the lock of a copy that was killed (no such process any more) is taken over
// at the next start. Its age is never held against it: a program may run for
// weeks.
#pragma once

#include <memory>
#include <string>

class QLockFile;
class AppDirsManager;

inline constexpr const char* kInstanceLockFile = "scrivora-client.lock";

struct InstanceLock {
    enum class Kind {
        Taken,          // this process holds it; `lock` keeps it until destroyed
        HeldElsewhere,  // a running copy holds it
        Unavailable,    // it could not be taken or read (`error`)
    };
    Kind kind = Kind::Unavailable;
    std::shared_ptr<QLockFile> lock;
    std::string error;
};

// Takes the lock in `store`'s data directory, which is made first when
// missing. Reads the lock file of another copy but writes nothing else.
InstanceLock take_instance_lock(const AppDirsManager& store);
