// A write to a pipe nobody reads (standard error handed to a program that has
// since gone, a socket the peer closed) raises SIGPIPE, which ends the process
// by default. Here such a write must only fail: a log line written between a
// mail server's acceptance and the ledger's save would otherwise end the
// program with the mail out and unrecorded.
#pragma once

// Sets SIGPIPE to be ignored for the whole process. Call once, first thing.
void ignore_broken_pipe_signal();
