// Where a look at the author's mailbox connects and how long it may take.
//
// The shipped program connects to the IMAP host of the mailbox's domain in
// imap_servers(), on IMAP_PORT (993) with implicit TLS, trusting the
// system's root certificates (or only TRUSTED_CA_FILE, when the build names
// one), and gives up when connecting, a response or a stall while sending
// takes longer than 30 s. The environment's route, when it has one,
// replaces host, port, trusted CA and time-out; the domain still has to be
// one of imap_servers(), so tests read a qq.com or 163.com mailbox.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "config/environment.h"

inline constexpr std::chrono::milliseconds kImapTimeout{30000};

// The route for `mailbox` ("name@domain"); nothing when its domain has no
// IMAP host in imap_servers().
std::optional<ImapRoute> imap_route_for(const std::string& mailbox);
