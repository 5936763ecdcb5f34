/*
 * Turns SIGTERM and SIGHUP into a callback run by the Qt event loop. The handler writes one byte
 * to a non-blocking socket pair, and a notifier on the other end drains it and runs the action.
 * The pair is shared by the whole process, so a second routing is refused.
 */
#include "gui/desktop/termination_signal.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

// The handler may only write to a descriptor: the pair's other end wakes
// the event loop, which does the real work.
int signal_pipe[2] = {-1, -1};

extern "C" void on_termination_signal(int)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    (void)!::write(signal_pipe[0], &byte, 1);
    errno = saved;
}

}  // namespace

bool route_termination_signals(QObject* context, std::function<void()> action)
{
    if (signal_pipe[0] >= 0) return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signal_pipe) != 0) return false;
    auto* notifier = new QSocketNotifier(signal_pipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [action = std::move(action)] {
        char bytes[16];
        // Three signals waiting together leave three bytes but run the action once.
        while (::read(signal_pipe[1], bytes, sizeof bytes) > 0) {
        }
        action();
    });
    struct sigaction handler {};
    handler.sa_handler = on_termination_signal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &handler, nullptr) == 0 && ::sigaction(SIGHUP, &handler, nullptr) == 0;
}
