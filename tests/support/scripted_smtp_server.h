// A scripted SMTP server with implicit TLS, for the replies a real server
// won't give: a greeting other than 220, a reply without a code, a QUIT
// answered with something else than 221, a reply in GBK, a line that never
// ends, silence. Runs on 127.0.0.1 and a free port as a child process
// (Debian's python3), stopped by its PID. It records every line it receives.
//
//     ScriptedSmtpOptions script;
//     script.replies["QUIT"] = ScriptedReply::send("bye\r\n");
//     ScriptedSmtpServer server(script);
//     ScopedSmtpRoute route(server.route());
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "utils/sendEmail/smtp_route.h"

#include "support/python_test_server.h"

struct ScriptedReply {
    enum class Kind { Send, Close, Silent, Endless };
    Kind kind = Kind::Send;
    std::string bytes;
    std::chrono::milliseconds pause{0};  // before the bytes of a Send go out

    static ScriptedReply send(std::string bytes) { return {Kind::Send, std::move(bytes)}; }
    // The bytes after a pause: a server slow to answer, but within any time-out.
    static ScriptedReply after(std::chrono::milliseconds pause, std::string bytes)
    {
        return {Kind::Send, std::move(bytes), pause};
    }
    static ScriptedReply close() { return {Kind::Close, {}, {}}; }      // hang up without a word
    static ScriptedReply silent() { return {Kind::Silent, {}, {}}; }    // never answer
    static ScriptedReply endless() { return {Kind::Endless, {}, {}}; }  // "220 xxxx..." without end
};

struct ScriptedSmtpOptions {
    // false: accept TCP but never take part in the TLS handshake.
    bool tls_handshake = true;
    // Empty: the trusted test server certificate for 127.0.0.1 and localhost.
    std::string cert_file;
    std::string key_file;
    ScriptedReply greeting = ScriptedReply::send("220 fake.test ESMTP\r\n");
    // By a command's first word (EHLO, HELO, AUTH, MAIL, RCPT, DATA, QUIT),
    // "DATA_END" for the end of the message, "*" for anything else. Entries
    // given here replace the defaults, which play a willing server that
    // offers AUTH PLAIN and accepts everything.
    std::map<std::string, ScriptedReply> replies;
};

class ScriptedSmtpServer {
public:
    explicit ScriptedSmtpServer(ScriptedSmtpOptions options = {});
    ~ScriptedSmtpServer();
    ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;
    ScriptedSmtpServer& operator=(const ScriptedSmtpServer&) = delete;

    int port() const { return server_.port(); }
    // 127.0.0.1, the port, the test CA and `timeout`, for each reply and for
    // the verdict on a message alike.
    SmtpRoute route(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Every line received, with markers: "#accept", "#tls-ok",
    // "#tls-failed ...", "#data <n> bytes", "#closed", "#error ...".
    std::vector<std::string> transcript() const;
    // The received lines only (commands), without markers.
    std::vector<std::string> commands() const;
    // Waits (up to 10 s) until the server has finished with `count`
    // connections, so that the transcript is complete; false if it has not.
    bool wait_for_closed(int count) const;

    void stop();

private:
    PythonTestServer server_;
};
