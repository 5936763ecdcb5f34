// A real IMAP server for the tests: Debian's Dovecot (dovecot-imapd), on
// 127.0.0.1 and a free port with implicit TLS and the test certificate, a
// passwd-file user, its mail in a scratch folder, run in the foreground as
// a child process and stopped by its master's PID. The system's own Dovecot
// is never involved: the configuration, the state and the mail are all in
// the scratch folder.
//
//     DovecotTestServer server;                         // one per test suite
//     server.append("INBOX", raw_mail, when);            // mail as APPEND puts it there
//     ScopedImapRoute route(server.route());
//     look_at_mailbox({.mailbox = imap_test::kMailbox, .code = imap_test::kCode, ...});
//     server.client_lines()                              // what the client sent (rawlog)
//
// Folders: INBOX, Sent (\Sent) and Junk (\Junk).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "config/environment.h"

namespace imap_test {
inline constexpr const char* kMailbox = "author@qq.com";
inline constexpr const char* kMailbox163 = "author@163.com";
inline constexpr const char* kCode = "Qx7-auth-code-9Zt";
}  // namespace imap_test

class ChildProcess;

class DovecotTestServer {
public:
    // Users kMailbox and kMailbox163, both with kCode.
    DovecotTestServer();
    ~DovecotTestServer();
    DovecotTestServer(const DovecotTestServer&) = delete;
    DovecotTestServer& operator=(const DovecotTestServer&) = delete;

    int port() const { return port_; }
    // 127.0.0.1, the port, the test CA and `timeout`.
    ImapRoute route(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    struct Mail {
        std::string folder;                              // "INBOX", "Junk", "Sent"
        std::string raw;                                 // the whole message, CRLF line ends
        std::chrono::system_clock::time_point received;  // its INTERNALDATE
    };
    // APPENDs the mails, in order, into `user`'s folders.
    void append(const std::vector<Mail>& mails, const std::string& user = imap_test::kMailbox);

    // Puts the mails straight into `user`'s maildir as mail delivered while
    // no session looked, each dated by its file: thousands in a moment, where
    // APPEND takes a round trip each. Dovecot gives them UIDs at the next look.
    void deliver(const std::vector<Mail>& mails, const std::string& user = imap_test::kMailbox);

    // Makes every later session of `user` leave a protocol log (rawlog).
    void enable_rawlog(const std::string& user = imap_test::kMailbox);
    // The lines the clients of `user` sent in the logged sessions so far,
    // session after session, oldest first.
    std::vector<std::string> client_lines(const std::string& user = imap_test::kMailbox) const;
    // The bytes the server sent in those sessions.
    std::string server_bytes(const std::string& user = imap_test::kMailbox) const;
    // Forgets the logged sessions.
    void clear_rawlog(const std::string& user = imap_test::kMailbox);

    // Deletes `user`'s folder `folder` with its mail and makes it afresh:
    // the folder then has a new UIDVALIDITY.
    void recreate_folder(const std::string& folder, const std::string& user = imap_test::kMailbox);

    void stop();

private:
    std::vector<std::string> rawlog_files(const std::string& user, const std::string& suffix) const;
    void run_helper(const std::vector<std::string>& args);

    std::string dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// The route of the mailbox looks for the scope's lifetime.
class ScopedImapRoute {
public:
    explicit ScopedImapRoute(ImapRoute route)
        : scope_([route = std::move(route)](Environment& e) { e.imap_route = route; })
    {
    }

private:
    ScopedEnvironment scope_;
};
