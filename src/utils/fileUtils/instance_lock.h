// One program per data directory: a lock file there, held for the whole life
// of the program.
//
// Two copies on one data directory would each run their own worker, so
// pausing in one would leave the other mailing, and both would rewrite the
// outbox and the ledger, the last rename dropping the other's entries. The
// lock is a QLockFile: its file names the holder's PID, host and program,
// and the holder keeps it locked (flock) while it lives. The lock of a copy
// that was killed (no such process any more, or a process of another
// program under that PID) is taken over at the next start. Its age is never
// held against it: a program may run for weeks.
//
// What QLockFile cannot settle is a lock file it cannot read (garbage bytes,
// no permission), or one whose holder it cannot see die: a process of our
// name under that PID that does not hold the file, or another machine. Left
// alone, such a file would keep the author out for ever; so it is reported as
// Unconfirmed, for the author to be asked, and taken over on their word.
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
        Unconfirmed,    // a lock file whose holder cannot be confirmed alive (`error` says why)
        Unavailable,    // it could not be created (`error`): a read-only or full data directory, say
    };
    Kind kind = Kind::Unavailable;
    std::shared_ptr<QLockFile> lock;
    std::string error;
    std::string path;    // the lock file's path
    std::string holder;  // Unconfirmed: the holder the file names ("process 4242 (scrivora-client) on host"),
                         // empty when the file cannot be read
};

// Takes the lock in `store`'s data directory, which is made first when
// missing. Reads the lock file of another copy but writes nothing else.
InstanceLock take_instance_lock(const AppDirsManager& store);

// Once the author has said no copy runs: removes the Unconfirmed lock file
// and takes the lock. A copy that has taken it meanwhile, or holds it after
// all, still answers HeldElsewhere.
InstanceLock take_over_instance_lock(const AppDirsManager& store);
