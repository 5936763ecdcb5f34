// A scripted IMAP server with implicit TLS that plays QQ Mail's or 163
// Mail's server where Dovecot cannot: 163's refusals before the login and
// its ID rule ("Unsafe Login"), its empty SEARCH, its UIDVALIDITY 1 without
// UIDNEXT and its marked folders; QQ's dropping of a command sent before
// its greeting and its unmarked folders; a refused login, a server that
// never greets or stops answering, a literal far past any bound. Runs on
// 127.0.0.1 and a free port as a child process (Debian's python3), stopped
// by its PID, and records every line it receives.
//
//     ScriptedImapOptions script;
//     script.profile = "163";
//     ScriptedImapServer server(script);
//     ScopedImapRoute route(server.route());
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "config/environment.h"

#include "support/python_test_server.h"

struct ScriptedImapMail {
    uint32_t uid = 0;
    std::string internal_date;  // e.g. "04-Jan-2027 09:00:00 +0800"
    std::string header;         // the header fields the server gives for any HEADER.FIELDS
};

struct ScriptedImapOptions {
    std::string profile = "qq";  // "qq" or "163"
    std::chrono::milliseconds greeting_pause{0};
    bool greets = true;
    std::string login_refusal;  // non-empty: LOGIN is answered NO with this text
    bool id_accepted = true;    // false: ID is answered BAD, as for a badly formed one
    std::string silent_after;   // a verb after which nothing is answered
    bool oversized_literal = false;
    bool mail_on_noop = false;            // every NOOP finds one more mail (needs a mail to copy)
    std::vector<ScriptedImapMail> mails;  // in INBOX and the junk folder alike
    // Empty: the trusted test server certificate for 127.0.0.1 and localhost.
    std::string cert_file;
    std::string key_file;
};

class ScriptedImapServer {
public:
    explicit ScriptedImapServer(ScriptedImapOptions options = {});
    ScriptedImapServer(const ScriptedImapServer&) = delete;
    ScriptedImapServer& operator=(const ScriptedImapServer&) = delete;

    int port() const { return server_.port(); }
    // 127.0.0.1, the port, the test CA and `timeout`.
    ImapRoute route(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Every line received, with markers ("#accept", "#tls-ok", "#dropped ...", "#closed").
    std::vector<std::string> transcript() const;
    // The received lines only, without markers.
    std::vector<std::string> commands() const;
    // Waits (up to 10 s) until `count` connections have ended.
    bool wait_for_closed(int count) const;

private:
    PythonTestServer server_;
};
