// A light SMTP server for long runs and benchmarks: tests/support/
// smtp_sink_server.py, with implicit TLS and AUTH on 127.0.0.1 and a free
// port, run as a child process and stopped by its PID. It takes every
// message and keeps only its size, so thousands of mails with a 1 MiB work
// file cost the server little time and no disk. Tests that look at what a
// mail holds use SmtpTestServer instead.
//
//     SmtpSinkServer sink;
//     ScopedSmtpRoute route(sink.route());
//     ... send mails from smtp_test::kSender with smtp_test::kAuthCode ...
//     EXPECT_EQ(sink.message_sizes().size(), mails);
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "support/python_test_server.h"
#include "utils/sendEmail/smtp_route.h"

class SmtpSinkServer {
public:
    // Accepts the login smtp_test::kSender with smtp_test::kAuthCode.
    SmtpSinkServer();
    SmtpSinkServer(const SmtpSinkServer&) = delete;
    SmtpSinkServer& operator=(const SmtpSinkServer&) = delete;

    int port() const { return server_.port(); }
    // 127.0.0.1, the port, the test CA and `timeout`, for each reply and for
    // the verdict on a message alike.
    SmtpRoute route(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // The data size of each message taken, in order.
    std::vector<std::size_t> message_sizes() const;

private:
    PythonTestServer server_;
};
