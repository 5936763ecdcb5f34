// Every object of the engine that lives as long as the process, put back as
// a fresh process finds it: the run state and its worker, the ledger's and
// the outbox's lists kept in memory, the sent-mail guard's claims, unsaved
// records and awaited verdicts, the late instance lock and the notices of
// kept-aside files not yet shown. What a restart knows afterwards is what
// the data directory holds, and nothing else.
//
// For a simulation that restarts the program many times in one process.
// Only when no worker thread runs (the driven ticks have none). The caches
// that a new process would make again to the same effect (the environment,
// the diagnostic log, libcurl and its connections, TLS tickets and trusted
// authorities, the random source) are left alone; the test of this seam
// lists every such object of the sources and which of the two it is.
#pragma once

void reset_process_state();
