// Four moments of a submission that nothing outside the process can see:
// the mail has just been written to the ledger as in flight (its final "."
// not yet sent), the accepted mail has just been written to the ledger and
// the outbox (QUIT not yet sent), the service has just answered a send
// record (the outbox entry not yet removed), and the answer and the removal
// have just been written. The crash tests hold the process at one of them to
// kill it there (the environment's turn_checkpoint); in the program they
// cost a look at the environment.
#pragma once

enum class TurnCheckpoint {
    MailInFlight,    // the ledger holds the mail as in flight, its final "." not yet sent
    MailRecorded,    // ledger and outbox saved, QUIT not yet sent
    RecordAnswered,  // the service answered a send record, its entry still pending
    RecordSettled,   // the answer noted in the ledger and the entry taken out, the turn not yet ended
};

// Runs the environment's checkpoint hook, if any, on the calling thread.
void reach_turn_checkpoint(TurnCheckpoint point);
