// What the blocking SMTP and IMAP clients share about their sockets: how long
// a wait may still last, how a wait is said to the author, and the names a
// server's certificate speaks for.
#pragma once

#include <QDeadlineTimer>
#include <QSslCertificate>

#include <chrono>
#include <string>

#include "utils/sendEmail/tls_host_name.h"

// The milliseconds left of `deadline`, as Qt's blocking waits take them.
int remaining_ms(const QDeadlineTimer& deadline);

// One wait: `timeout` from now, cut short where the session's deadline
// `ends_at` comes first (rounded up, so a wait cut short ends at or after it).
QDeadlineTimer wait_deadline(std::chrono::milliseconds timeout, std::chrono::steady_clock::time_point ends_at);

// "30 秒", or "1500 毫秒" for a wait that is not whole seconds.
std::string duration_text(std::chrono::milliseconds timeout);

// The DNS names, IP addresses and common names of `certificate`.
CertificateNames names_of(const QSslCertificate& certificate);
