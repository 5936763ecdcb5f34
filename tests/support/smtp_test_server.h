// A real SMTP server for the tests: Debian's aiosmtpd with implicit TLS and
// AUTH, on 127.0.0.1 and a free port, run as a child process and stopped by
// its PID. It stores every message it accepts, read back here through
// Python's email package, and records connections and login attempts.
//
//     SmtpTestServer server;                       // default options
//     ScopedSmtpRoute route(server.route());       // send_email now goes there
//     send_email({.u_email = smtp_test::kSender, .u_email_key = smtp_test::kAuthCode, ...});
//     auto mails = server.messages();              // what arrived, parsed
//
// Start one server per test suite where the options allow (it takes a few
// hundred milliseconds) and compare counts before and after each test.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "utils/sendEmail/smtp_route.h"

#include "support/python_test_server.h"

namespace smtp_test {
// Logins the server accepts by default, all with kAuthCode.
inline constexpr const char* kSender = "author@qq.com";
inline constexpr const char* kSender163 = "author@163.com";
inline constexpr const char* kCorpSender = "author@scrivora.com";
inline constexpr const char* kAuthCode = "Qx7-auth-code-9Zt";
}  // namespace smtp_test

struct SmtpServerOptions {
    std::vector<std::string> users{smtp_test::kSender, smtp_test::kSender163, smtp_test::kCorpSender};
    std::string password = smtp_test::kAuthCode;
    // Offered after AUTH (aiosmtpd lists them alphabetically).
    std::vector<std::string> mechanisms{"CRAM-MD5", "PLAIN", "LOGIN"};
    // Offered, but every login through them is refused with 535.
    std::vector<std::string> refusing_mechanisms;
    // Address -> the whole reply line given at MAIL FROM / RCPT TO.
    std::map<std::string, std::string> refused_senders;
    std::map<std::string, std::string> refused_recipients;
    // Login -> the whole reply line that refuses every login of that name.
    std::map<std::string, std::string> auth_refusals;
    // Mechanism -> the whole reply line that refuses every login through it
    // (e.g. "534 5.7.9 Authentication mechanism is too weak").
    std::map<std::string, std::string> mechanism_refusals;
    // The SIZE the server announces and enforces, in bytes (refused at MAIL
    // FROM when the client's SIZE= passes it, else after the data); 0 for
    // aiosmtpd's own 32 MiB.
    size_t size_limit = 0;
    // Recipient -> the whole reply line to the final "." of a mail to it (the
    // mail is then not stored, unless the line is a 2yz); "CLOSE" stores it and hangs up without a
    // reply, "SILENT" stores it and never answers.
    std::map<std::string, std::string> data_end_replies;
    // Held answers, for the first DATA command and the first message only: its
    // 354 comes this much later, or it is stored and accepted this much after
    // its data has arrived. A client that hangs up meanwhile leaves no message.
    std::chrono::milliseconds hold_first_data_command{0};
    std::chrono::milliseconds hold_first_acceptance{0};
    // Stage -> fault for the first `stage_fault_connections` connections: the
    // stages "EHLO", "AUTH", "MAIL", "RCPT", "DATA" (the command) and "DOT"
    // (the final "."); the faults "RESET" (TCP reset), "CLOSE" (closed without
    // a reply), "SILENT" (never answers) or a whole reply line. At "DOT" the
    // message is stored first unless the line is a 4yz or 5yz refusal.
    std::map<std::string, std::string> stage_faults;
    int stage_fault_connections = 1;
    // Certificate and key; empty means the trusted test server certificate
    // for 127.0.0.1 and localhost.
    std::string cert_file;
    std::string key_file;
    // The port to listen on; 0 for a free one.
    int port = 0;
    // The one key-exchange group the server takes, in OpenSSL's short name
    // ("secp384r1"); empty for its defaults.
    std::string ecdh_curve;
};

struct MimeHeader {
    std::string name;
    std::string raw;      // as it stands in the message, folding included
    std::string decoded;  // RFC 2047 words decoded
};

struct MimePart {
    std::vector<MimeHeader> headers;
    std::string content_type;                      // e.g. "text/html"
    std::vector<std::string> content_type_params;  // parameter names, e.g. {"charset"}
    std::string charset;
    std::string transfer_encoding;
    std::string disposition;  // "attachment" or empty
    std::string filename;     // as the parser decodes it (RFC 2231 included)
    std::string text;         // decoded content of a text part
    size_t size = 0;          // decoded body bytes
    std::string sha256;       // of the decoded body, lower-case hex

    const MimeHeader* header(const std::string& name) const;
};

struct ReceivedMail {
    std::string mail_from;
    std::vector<std::string> mail_options;  // the parameters of MAIL FROM, upper case ("SIZE=1234")
    std::vector<std::string> rcpt_tos;
    std::string login;  // the AUTH login the session used
    std::string raw;    // bytes as received, dot-stuffing removed
    std::vector<MimeHeader> headers;
    std::string content_type;
    std::string boundary;
    std::vector<MimePart> parts;       // leaf parts in order
    std::vector<std::string> defects;  // whatever the parser complained about

    const MimeHeader* header(const std::string& name) const;
};

struct AuthAttempt {
    std::string mechanism;
    std::string login;
    bool accepted = false;
    bool operator==(const AuthAttempt&) const = default;
};

class SmtpTestServer {
public:
    explicit SmtpTestServer(SmtpServerOptions options = {});
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    int port() const { return server_.port(); }
    // 127.0.0.1, the port, the test CA and `timeout`, for each reply and for
    // the verdict on a message alike.
    SmtpRoute route(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    std::vector<ReceivedMail> messages() const;
    int connections() const;          // TLS sessions opened since the start
    int resumed_connections() const;  // of those, the ones that resumed an earlier TLS session
    int data_commands() const;        // DATA commands received, answered or held
    int faults_met() const;           // stage faults acted out
    int data_received() const;        // messages whose data has arrived, accepted or held
    std::vector<AuthAttempt> auth_attempts() const;
    std::vector<std::string> greeting_names() const;  // names given with EHLO or HELO

    // From now on, the next `connections` connections meet `faults` (as
    // SmtpServerOptions::stage_faults); an empty map disarms them.
    void arm_stage_faults(const std::map<std::string, std::string>& faults, int connections = 1);

    void stop();

private:
    std::vector<std::string> events(const std::string& kind) const;

    PythonTestServer server_;
    int fault_generation_ = 0;
};

// The route of the mail operations for the scope's lifetime.
class ScopedSmtpRoute {
public:
    explicit ScopedSmtpRoute(SmtpRoute route)
        : scope_([route = std::move(route)](Environment& e) { e.smtp_route = route; })
    {
    }

private:
    ScopedEnvironment scope_;
};

// APP_ENV as the login check sees it for the scope's lifetime.
class ScopedAppEnv {
public:
    explicit ScopedAppEnv(std::string app_env)
        : scope_([app_env = std::move(app_env)](Environment& e) { e.app_env = app_env; })
    {
    }

private:
    ScopedEnvironment scope_;
};
