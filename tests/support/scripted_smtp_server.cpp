/*
 * Plays a mail server whose reply to each SMTP verb the test can change. The constructor lays the
 * test's replies over a set that accepts a mail from greeting to QUIT, writes the result as a JSON
 * script and starts the Python server on it. What the client sent comes back through the
 * transcript file, which the other methods read anew each time.
 */
#include "support/scripted_smtp_server.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/python_test_server.h"
#include "support/test_certificates.h"

namespace {

using nlohmann::json;

// Only a sent reply has bytes and a pause; the other kinds go out as their name alone. The bytes
// travel as hex so that a reply need not be valid UTF-8: "\r\n" becomes "0d0a".
json action_of(const ScriptedReply& reply)
{
    switch (reply.kind) {
    case ScriptedReply::Kind::Send: {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex;
        for (const char ch : reply.bytes) {
            const auto c = static_cast<unsigned char>(ch);
            hex += kHex[c >> 4];
            hex += kHex[c & 15];
        }
        return {{"kind", "send"}, {"hex", hex}, {"pause_ms", reply.pause.count()}};
    }
    case ScriptedReply::Kind::Close: return {{"kind", "close"}};
    case ScriptedReply::Kind::Silent: return {{"kind", "silent"}};
    case ScriptedReply::Kind::Endless: return {{"kind", "endless"}};
    }
    // Reached only by a value outside the enumeration, which then closes the connection like
    // Kind::Close.
    return {{"kind", "close"}};
}

// In the EHLO reply "250-" marks a line with more to follow and "250 " the last one. DATA has two
// entries, one for the command and one for the end of the message.
std::map<std::string, ScriptedReply> default_replies()
{
    return {
        {"EHLO", ScriptedReply::send("250-fake.test\r\n250-8BITMIME\r\n250 AUTH PLAIN\r\n")},
        {"HELO", ScriptedReply::send("250 fake.test\r\n")},
        {"AUTH", ScriptedReply::send("235 2.7.0 Authentication successful\r\n")},
        {"MAIL", ScriptedReply::send("250 2.1.0 Ok\r\n")},
        {"RCPT", ScriptedReply::send("250 2.1.5 Ok\r\n")},
        {"DATA", ScriptedReply::send("354 End data with <CR><LF>.<CR><LF>\r\n")},
        {"DATA_END", ScriptedReply::send("250 2.0.0 Ok: queued\r\n")},
        {"QUIT", ScriptedReply::send("221 2.0.0 Bye\r\n")},
        {"*", ScriptedReply::send("502 5.5.2 Error: command not recognized\r\n")},
    };
}

}  // namespace

ScriptedSmtpServer::ScriptedSmtpServer(ScriptedSmtpOptions options) : server_("scrivora-fake-smtp")
{
    const auto& certs = test_certificates();
    if (options.cert_file.empty()) {
        options.cert_file = certs.server_cert;
        options.key_file = certs.server_key;
    }
    auto replies = default_replies();
    // Replaces whole replies by verb: a test that gives only RCPT keeps the defaults for the rest,
    // and a verb without a default is added.
    for (auto& [verb, reply] : options.replies) replies[verb] = reply;
    json script = {{"tls_handshake", options.tls_handshake}, {"greeting", action_of(options.greeting)}};
    for (const auto& [verb, reply] : replies) script["replies"][verb] = action_of(reply);
    const std::string script_path = server_.dir() + "/script.json";
    // Must come before start(), which hands the path to the server; the unnamed stream has closed
    // the file by then.
    std::ofstream(script_path) << script.dump();

    server_.start("scripted_smtp_server.py", {"--cert", options.cert_file, "--key", options.key_file, "--script",
                                              script_path, "--transcript", server_.dir() + "/transcript.txt"});
}

ScriptedSmtpServer::~ScriptedSmtpServer() = default;

// The server's folder goes with it, so a test has to read the transcript first.
void ScriptedSmtpServer::stop() { server_.stop(); }

// The one timeout fills both time limits of the route.
SmtpRoute ScriptedSmtpServer::route(std::chrono::milliseconds timeout) const
{
    return SmtpRoute{"127.0.0.1", server_.port(), test_certificates().ca_cert, timeout, timeout};
}

std::vector<std::string> ScriptedSmtpServer::transcript() const
{
    std::vector<std::string> lines;
    std::ifstream in(server_.dir() + "/transcript.txt");
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> ScriptedSmtpServer::commands() const
{
    std::vector<std::string> lines;
    // Markers start with '#'. An empty line is kept, as the client may have sent it.
    for (auto& line : transcript()) {
        if (line.empty() || line[0] != '#') lines.push_back(line);
    }
    return lines;
}

bool ScriptedSmtpServer::wait_for_closed(int count) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const auto lines = transcript();
        // The count covers the server's whole life, so after one closed connection a wait for the
        // next one needs 2. The transcript is checked before the deadline, so a count already
        // reached returns at once.
        if (std::count(lines.begin(), lines.end(), "#closed") >= count) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
