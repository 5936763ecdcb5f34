/*
 * With the signal ignored, such a write returns an error (EPIPE) instead.
 */
#include "process/broken_pipe.h"

#include <csignal>

void ignore_broken_pipe_signal()
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}
