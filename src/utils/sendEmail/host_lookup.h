// Looking up a mail server's host name within a deadline.
//
// A blocking socket looks the name up itself, with no limit at all: a
// resolver that never answers (a laptop resumed before its network, a dead
// DNS server) would hold the worker, or the window during a login check,
// for as long as it likes. Here the look-up runs on a thread of its own and
// the caller waits only until its deadline; a look-up that is still running
// then finishes unobserved and its answer is dropped. The resolver is the
// environment's, or the system's.
#pragma once

#include <QHostAddress>
#include <chrono>
#include <string>
#include <vector>

#include "utils/result.h"

// The addresses of `host` in the resolver's order (never none), or why
// there are none. An address literal is its own answer, without a look-up.
Result<std::vector<QHostAddress>> look_up_host(const std::string& host, std::chrono::milliseconds limit);
