// One program per data directory, settled before the main window is built:
// a second start shows one box and ends, touching no data file, the keyring
// or the service (see utils/fileUtils/instance_lock.h for the lock itself).
#pragma once

#include <memory>

class QLockFile;

struct ProgramInstance {
    // Another copy holds the data directory: its box has been shown, and the
    // caller ends with status 0 at once.
    bool another_copy_runs = false;
    // This copy's lock, held while the value lives; empty when it could not
    // be taken.
    std::shared_ptr<QLockFile> lock;
};

// Needs the QApplication (for the box). A lock that cannot be taken for
// another reason than a running copy (a read-only data directory, say) is
// logged and the program goes on, as it would without the lock.
ProgramInstance claim_program_instance();
