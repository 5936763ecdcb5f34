// The outside things the program reaches, in one object: the service, the
// mail servers and the name look-up, the clock, the worker's pace, the data
// files' saves, the browser and the desktop's notices. The shipped program
// runs in the environment made from the compiled-in settings; a test changes
// the fields it needs for the span of a ScopedEnvironment, and every part of
// the program reads the one in force when it reaches out.
//
//     ScopedEnvironment routed([&](Environment& e) { e.smtp_route = server.route(); });
//     ... send_email(...) connects to the test's server ...
//
// The data directory follows XDG_DATA_HOME and the credential store is given
// to the main window; neither is here.
//
// A few types of the floors above travel through the functions below; this
// header needs only their names.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "utils/result.h"

struct EmailParams;         // utils/sendEmail/email_params.h
struct MailSendReport;      // utils/sendEmail/send_email.h
enum class TurnCheckpoint;  // api/tougao_api/run/turn_checkpoints.h
enum class SaveStep;        // utils/fileUtils/atomic_file.h
class SmtpTransport;        // utils/sendEmail/smtp_transport.h

// Where the service's requests go.
struct ServiceEndpoint {
    std::string base_url;                      // scheme and host (and port), no trailing "/"
    std::string ca_file;                       // empty: trust the system's certificate authorities
    std::chrono::milliseconds timeout{15000};  // for the whole request
};

// Where a mail operation connects, in place of the compiled-in table.
struct SmtpRoute {
    std::string host;
    int port = 465;
    // PEM file holding the only CA trusted for the server certificate; empty
    // means the system's trusted roots.
    std::string ca_file;
    // Limit for connecting and for each reply, and for each stall while sending.
    std::chrono::milliseconds timeout{30000};
    // Limit for the reply to the final "." of a message: the server may check
    // the whole mail before it answers, and RFC 5321 4.5.3.2.6 gives it 10
    // minutes. A verdict given up on too soon leaves a mail of unknown outcome.
    std::chrono::milliseconds verdict_timeout{std::chrono::minutes(10)};
};

// Where a look at the author's mailbox connects, in place of the compiled-in
// IMAP table: the same fields as a mail route, with IMAP's port.
struct ImapRoute {
    std::string host;
    int port = 993;
    // PEM file holding the only CA trusted for the server certificate; empty
    // means the system's trusted roots.
    std::string ca_file;
    // Limit for connecting and for each response, and for each stall while sending.
    std::chrono::milliseconds timeout{30000};
};

// How long one whole mail operation may take, however the server paces its
// replies. Each wait of the exchange already ends after the route's time-out
// (30 s); these bound the sum, so a server that answers every command just
// before that time-out still cannot hold the worker, or the UI thread, for
// longer than this.
struct SmtpDeadlines {
    // send_email: connecting, logging in and uploading a work file of up to
    // 1 MiB. Once the final "." has left, the deadline grows to cover the
    // wait for its verdict (the route's verdict_timeout), so a mail may take
    // up to this and that wait together.
    std::chrono::milliseconds send_email = std::chrono::minutes(5);
    // check_smtp_connection: connecting, logging in and out, on the UI thread.
    std::chrono::milliseconds check_smtp_connection = std::chrono::seconds(60);
};

// The pace of the mailbox watch (api/tougao_api/mailbox/mailbox_watch.h).
struct MailboxWatchPace {
    // From the first accepted mail of a run to the first look.
    std::chrono::milliseconds first_look_after = std::chrono::minutes(5);
    // From a mail's 250 to the look that reads the Sent folder for its copy.
    std::chrono::milliseconds sent_copy_after = std::chrono::minutes(3);
    // Between two looks where the server offers no IDLE (163).
    std::chrono::milliseconds poll_period = std::chrono::minutes(15);
    // The least time between two logins of looks at one mailbox.
    std::chrono::milliseconds login_spacing = std::chrono::minutes(15);
    // The longest one IDLE connection stays (QQ); then it logs in again.
    std::chrono::milliseconds idle_relogin = std::chrono::minutes(30);
    // How often the watch's thread reads the clock and its stop signal
    // while it waits: it waits by the engine's clock, which a test moves.
    std::chrono::milliseconds step = std::chrono::seconds(1);
};

// A save that fails at `step` with the system error `error_number` (ENOSPC,
// EIO…), as if the system had answered so.
struct SaveFailure {
    SaveStep step;
    int error_number = 0;
};

struct Environment {
    // The engine's clock, local wall-clock time. Empty: the system clock.
    std::function<std::chrono::system_clock::time_point()> clock;
    // The time that has really passed, from any fixed origin: a step of the
    // clock above does not move it. Read only while `clock` is replaced.
    // Empty: the system's boot-time clock, or, while `clock` is replaced,
    // that clock (a test that moves it so moves both, as time passing would).
    std::function<std::chrono::nanoseconds()> elapsed_clock;

    // The service: BASE_API_URL, TRUSTED_CA_FILE and a 15-second time-out.
    ServiceEndpoint service;

    // Where both mail operations connect. Nothing: the SMTP host of the
    // sender's row of smtp_servers(), on SMTP_PORT, trusting TRUSTED_CA_FILE
    // (or the system's roots) with a 30-second time-out and 10 minutes for
    // the verdict on a message. A route replaces
    // only those: the domain checks still use smtp_servers().
    std::optional<SmtpRoute> smtp_route;
    SmtpDeadlines smtp_deadlines;
    // Where a look at the mailbox connects. Nothing: the IMAP host of the
    // mailbox's row of imap_servers(), on IMAP_PORT, trusting
    // TRUSTED_CA_FILE (or the system's roots) with a 30-second time-out.
    std::optional<ImapRoute> imap_route;
    MailboxWatchPace mailbox_watch_pace;
    // The value of APP_ENV that the login check acts on.
    std::string app_env;
    // The addresses of a mail server's name, as texts, or why there are none.
    // Empty: the system's resolver. Runs on a look-up thread of its own.
    std::function<Result<std::vector<std::string>>(const std::string& host)> host_resolver;
    // Answers for the whole submission mail in place of the SMTP exchange
    // (to choose the outcome, or to hold a send open). Empty: the real one.
    std::function<MailSendReport(const EmailParams&)> mail_sender;
    // A byte stream in place of the TLS socket for every SMTP session (a
    // mail server played in memory). Empty: OpenSSL over implicit TLS.
    std::function<std::unique_ptr<SmtpTransport>()> smtp_transport;
    // Answers a service request in place of HTTPS: the reply's body for a
    // POST of `body` to `path`, or the failure (a time-out, a refused
    // connection, an HTTP status of 400 or more). Empty: libcurl.
    std::function<Result<std::string>(const std::string& path, const std::string& body,
                                      std::chrono::milliseconds timeout)>
        service_transport;

    // How often a worker started from now on wakes: once a minute.
    std::chrono::milliseconds worker_period = std::chrono::seconds(60);
    // How long a new worker waits for an ending one. Nothing: the deadline of
    // a mail plus a minute for its requests.
    std::optional<std::chrono::milliseconds> ending_worker_wait;
    // Runs on the worker at each of the turn's checkpoints. Empty: nothing.
    std::function<void(TurnCheckpoint)> turn_checkpoint;

    // Every data-file save fails so. Nothing: saves are the system's.
    std::optional<SaveFailure> save_failure;
    // Asked at every step of every data-file save and journal line: the
    // system error that step fails with, or 0. Empty: none.
    std::function<int(SaveStep step)> save_fault;

    // The worker ticks only when run_driven_worker_tick is called (a
    // simulation in simulated time), with no thread and no timer.
    bool driven_worker_ticks = false;

    // Opens a web page. Empty: the desktop's browser.
    std::function<void(const std::string& url)> browser;
    // The D-Bus connection, by name, that desktop notices go to. Empty: the
    // session bus.
    std::string notification_bus;
};

// The environment of the shipped program, from the compiled-in settings.
Environment shipped_environment();

// The environment in force. Any thread; what it answers stays as it is,
// whatever a test changes afterwards.
std::shared_ptr<const Environment> environment();

// Tests: within the scope, the environment in force has `change` applied to
// it, after the changes of the scopes that started before. At its end the
// change is gone again, whichever scopes remain. The environment is made
// afresh from the shipped one and every change in force whenever a scope
// starts or ends, so a change captures by value what it sets.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::function<void(Environment&)> change);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::uint64_t id_;
};
