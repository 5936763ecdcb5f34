// How long one whole mail operation may take, however the server paces its
// replies. Each wait of the exchange already ends after the route's time-out
// (30 s); these bound the sum, so a server that answers every command just
// before that time-out still cannot hold the worker, or the UI thread, for
// longer than this.
#pragma once

#include <chrono>
#include <optional>

struct SmtpDeadlines {
    // send_email: connecting, logging in and uploading a work file of up to 1 MiB.
    std::chrono::milliseconds send_email = std::chrono::minutes(5);
    // check_smtp_connection: connecting, logging in and out, on the UI thread.
    std::chrono::milliseconds check_smtp_connection = std::chrono::seconds(60);
};

// The deadlines in force: the ones above, unless a test has set others.
SmtpDeadlines smtp_deadlines();

// Test seam: nullopt restores the program's deadlines. Process-wide.
void set_smtp_deadlines_for_tests(std::optional<SmtpDeadlines> deadlines);
