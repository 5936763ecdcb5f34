// Three moments of a submission that nothing outside the process can see:
// the mail has just been written to the ledger as in flight (its final "."
// not yet sent), the accepted mail has just been written to the ledger and
// the outbox (QUIT not yet sent), and the service has just answered a send
// record (the outbox entry not yet removed). The crash tests hold the process at one of them to
// kill it there; in the program they cost a lock and an empty check.
#pragma once

#include <functional>

enum class TurnCheckpoint {
    MailInFlight,    // the ledger holds the mail as in flight, its final "." not yet sent
    MailRecorded,    // ledger and outbox saved, QUIT not yet sent
    RecordAnswered,  // the service answered a send record, its entry still pending
};

// Runs the test hook, if any, on the calling thread.
void reach_turn_checkpoint(TurnCheckpoint point);

// Test seam: `hook` runs at every checkpoint from now on; an empty function
// removes it. Process-wide.
void set_turn_checkpoint_hook_for_tests(std::function<void(TurnCheckpoint)> hook);
