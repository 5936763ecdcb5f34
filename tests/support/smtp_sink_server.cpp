/*
 * Runs a Python script as the mail server and reads back, from a file in the folder handed to that
 * script, the sizes of the messages it took.
 */
#include "support/smtp_sink_server.h"

#include <fstream>

#include "support/smtp_test_server.h"
#include "support/test_certificates.h"

SmtpSinkServer::SmtpSinkServer() : server_("scrivora-smtp-sink")
{
    const auto& certs = test_certificates();
    server_.start("smtp_sink_server.py",
                  {"--cert", certs.server_cert, "--key", certs.server_key, "--dir", server_.dir(), "--user",
                   smtp_test::kSender, "--password", smtp_test::kAuthCode});
}

SmtpRoute SmtpSinkServer::route(std::chrono::milliseconds timeout) const
{
    return SmtpRoute{"127.0.0.1", port(), test_certificates().ca_cert, timeout, timeout};
}

// Reads pairs of number and size and drops the number: "1 500 2 700" gives {500, 700}. A file that
// does not exist gives an empty list.
std::vector<std::size_t> SmtpSinkServer::message_sizes() const
{
    std::vector<std::size_t> sizes;
    std::ifstream in(server_.dir() + "/messages.txt");
    std::size_t number = 0;
    std::size_t size = 0;
    while (in >> number >> size) sizes.push_back(size);
    return sizes;
}
