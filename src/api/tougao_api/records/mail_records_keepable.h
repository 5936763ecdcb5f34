// Whether a run may start: only while this program can keep its records of
// the mails it sends (the ledger and the outbox).
//
// A mail the ledger does not remember may go to the same editor again, so
// a run is refused while the data directory cannot take a save, and while
// this copy does not hold the data directory's lock (another copy could be
// rewriting the same records). Where the lock could not be made at start-up
// (a read-only or full directory), it is tried again here, so that once the
// author has made room the runs can start without a restart.
#pragma once

#include "utils/result.h"

// Start-up could not make the data directory's lock; until it is taken,
// mail_records_keepable() tries again each time.
void note_instance_lock_missing();

// Fine, or the problem in the author's words ("无法在数据目录 … 中写入文件（…）"),
// to be shown when the start is refused. Writes and removes a small file in
// the data directory to find out.
Status mail_records_keepable();

// Part of reset_process_state: no lock taken late, none noted missing.
void forget_instance_lock_state();
