// The end the desktop session asks for: SIGTERM (logout, shutdown, `kill`)
// and SIGHUP (the terminal went away) become a call on the UI thread instead
// of ending the process on the spot, so a mail whose verdict is awaited is
// recorded before the program ends.
#pragma once

#include <functional>

class QObject;

// From now on those signals run `action` on `context`'s thread, through the
// event loop. Answers false (and changes nothing) when the signals cannot be
// routed there; the process then ends on them as before.
bool route_termination_signals(QObject* context, std::function<void()> action);
