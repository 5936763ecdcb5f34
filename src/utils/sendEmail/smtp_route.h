// Where the two mail operations connect and how long they may take.
//
// The shipped program connects to the SMTP host of the sender's row in
// smtp_servers(), on SMTP_PORT (465) with implicit TLS, trusts the system's
// root certificates (or only TRUSTED_CA_FILE, when the build names one) and
// gives up when connecting, a reply or a stall while sending takes longer
// than 30 s, or the verdict on a message longer than 10 minutes. The environment's route, when it has one, replaces
// host, port, trusted CA and time-out (tests route both send_email and check_smtp_connection to a local server so); the
// domain checks still use smtp_servers(), so tests send from a qq.com or 163.com address. The route is read when an
// operation connects.
#pragma once

#include <chrono>
#include <string>

#include "config/environment.h"
#include "config/settings.h"

inline constexpr std::chrono::milliseconds kSmtpTimeout{30000};
// The wait for the verdict on the final "." (RFC 5321 4.5.3.2.6).
inline constexpr std::chrono::milliseconds kSmtpVerdictTimeout{std::chrono::minutes(10)};

// The route for a sender whose mail domain selected `row`.
SmtpRoute smtp_route_for(const SmtpServerRow& row);

// The deadlines of a whole mail operation in force (SmtpDeadlines).
SmtpDeadlines smtp_deadlines();

// The wait for the verdict on a final "." in force: the route's, or 10 minutes.
std::chrono::milliseconds verdict_timeout();

// The longest a send_email in force may take: its deadline and the wait for
// the verdict on its final ".".
std::chrono::milliseconds longest_send_email();

// The value of APP_ENV that check_smtp_connection acts on.
std::string current_app_env();
