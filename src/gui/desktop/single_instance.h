// One program per data directory, settled before the main window is built:
// a second start shows one box and ends, touching no data file, the keyring
// or the service (see utils/fileUtils/instance_lock.h for the lock itself).
#pragma once

#include <memory>

class QLockFile;

struct ProgramInstance {
    // Another copy holds the data directory, or may (the author said no to
    // taking its lock over): the box has been shown, and the caller ends with
    // status 0 at once.
    bool another_copy_runs = false;
    // This copy's lock, held while the value lives; empty when it could not
    // be taken.
    std::shared_ptr<QLockFile> lock;
};

// Needs the QApplication (for the boxes). A lock file whose holder cannot be
// confirmed alive (unreadable, or naming a process that does not hold it) is
// taken over after one yes/no question; no ends the program like a running
// copy. A lock that cannot be created (a read-only or full data directory)
// is said in a box and the program goes on, with runs refused until the
// lock can be taken (see api/tougao_api/records/mail_records_keepable.h).
ProgramInstance claim_program_instance();
