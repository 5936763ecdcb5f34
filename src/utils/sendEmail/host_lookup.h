// Looking up a mail server's host name within a deadline.
//
// A blocking socket looks the name up itself, with no limit at all: a
// resolver that never answers (a laptop resumed before its network, a dead
// DNS server) would hold the worker, or the window during a login check,
// for as long as it likes. Here the look-up runs on a thread of its own and
// the caller waits only until its deadline; a look-up that is still running
// then finishes unobserved and its answer is dropped.
#pragma once

#include <QHostAddress>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct HostLookup {
    std::vector<QHostAddress> addresses;  // in the resolver's order; empty on failure
    std::string error;                    // why there is none
};

// The addresses of `host`, or why there are none. An address literal is its
// own answer, without a look-up.
HostLookup look_up_host(const std::string& host, std::chrono::milliseconds limit);

using HostResolver = std::function<HostLookup(const std::string& host)>;

// Test seam: later look-ups ask `resolver` (on the look-up's own thread);
// nullopt restores the system's resolver. Process-wide.
void set_host_resolver_for_tests(std::optional<HostResolver> resolver);
