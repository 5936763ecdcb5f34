// Where the two mail operations connect, and the one test seam for it.
//
// The shipped program connects to the SMTP host of the sender's row in
// smtp_servers(), on SMTP_PORT (465) with implicit TLS, trusts the system's
// root certificates (or only TRUSTED_CA_FILE, when the build names one) and
// gives up when connecting, a reply or a stall while sending takes longer
// than 30 s. A test routes both
// send_email and check_smtp_connection to a local server instead:
//
//     set_smtp_route_for_tests(SmtpRoute{"127.0.0.1", server.port(), certs.ca_cert, 2s});
//     ... send_email(...) ...
//     set_smtp_route_for_tests(std::nullopt);
//
// The route replaces only host, port, trusted CA and time-out: the domain
// checks still use smtp_servers(), so tests send from a qq.com or 163.com
// address. The route is process-wide and read when an operation connects,
// so set it before starting a worker that mails.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "config/settings.h"

struct SmtpRoute {
    std::string host;
    int port = 465;
    // PEM file holding the only CA trusted for the server certificate; empty
    // means the system's trusted roots.
    std::string ca_file;
    // Limit for connecting and for each reply, and for each stall while sending.
    std::chrono::milliseconds timeout{30000};
};

inline constexpr std::chrono::milliseconds kSmtpTimeout{30000};

// The route for a sender whose mail domain selected `row`.
SmtpRoute smtp_route_for(const SmtpServerRow& row);

// Test seam: routes every following connection to `route`; nullopt restores
// the compiled-in table.
void set_smtp_route_for_tests(std::optional<SmtpRoute> route);

// The value of APP_ENV that check_smtp_connection acts on: the compiled-in
// setting, unless a test has set another.
std::string current_app_env();

// Test seam: nullopt restores the compiled-in APP_ENV.
void set_app_env_for_tests(std::optional<std::string> app_env);
