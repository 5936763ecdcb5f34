// Whether a mail's final "." may still leave once the window is closing.
// From the moment the "." leaves, the server may have the mail, and the
// window waits for its verdict before the program ends; before it, the
// mail can still be stopped. The close shuts this gate first thing, and a
// worker passes it just before its "."; the two meet under one lock, so no
// "." slips out between the window's look at the awaited verdicts and the
// end of the program.
//
// The gate is shut for the worker that is current at the close (and any
// older one still ending); a worker started afterwards (a new window in the
// same process) passes again.
#pragma once

#include <chrono>
#include <functional>

// How long the close waits for a worker that is recording its mail as in
// flight (a save of the ledger) before it takes the "." as gone.
inline constexpr std::chrono::seconds kFinalDotPassingWait{10};

enum class FinalDot { MayLeave, NotRecorded, StoppedByClose };

// On the worker, just before the final ".": runs `record_in_flight`, which
// writes the mail to the ledger and starts the wait for its verdict, unless
// the program is ending. MayLeave when it ran and answered true.
FinalDot pass_final_dot(const std::function<bool()>& record_in_flight);

// On the UI thread, when the window closes: no final "." of the current
// worker leaves from now on. True when one has left (or a worker is still
// recording one) whose verdict is awaited.
bool close_final_dots();
