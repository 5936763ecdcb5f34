// The mail sender sends one submission mail, or tests a mailbox login.
//
// Both operations block their thread for the whole exchange, open a
// connection of their own, never throw, and answer with an Outcome whose
// message the caller shows or logs (a mail of a run with a MailSendReport,
// which adds what the failure means for the run). Safe to run on two threads
// at once. Between calls they keep only what makes the next call cheaper:
// each thread's buffers and the last work file it read, the TLS settings
// (tls_client_config.h) and the servers' session tickets (smtp_client.h).
// Where they connect is read from the environment when they connect
// (smtp_route.h): a test points them at a server of its own through its
// `smtp_route`, or puts a byte stream in place of the socket through its
// `smtp_transport` (config/environment.h).
#pragma once

#include <functional>
#include <string>

#include "utils/outcome.h"
#include "utils/sendEmail/email_params.h"
#include "utils/sendEmail/mail_failure_class.h"

// Composes the mail of `params` and sends it from the sender's own mailbox.
// (true, "成功") once the server accepted the message. The verdict on its
// final "." is waited for as long as any other reply (the route's time-out):
// the test mail is sent while the author waits in front of the window.
Outcome send_email(const EmailParams& params);

// The same, calling `on_accepted` on this thread the moment the server has
// accepted the message, before QUIT: from then on the mail is out, however
// the exchange or the process ends, and the caller can record it at once.
// `on_accepted` must not throw.
Outcome send_email(const EmailParams& params, const std::function<void()>& on_accepted);

// What became of one submission mail, for the submission turn: the answer
// send_email gives, and what a failure means for the run.
struct MailSendReport {
    Outcome outcome;
    MailFailureVerdict verdict;  // kind None once the server accepted the mail
    // The Message-ID the mail carried, with its angle brackets, once it was
    // composed (whatever became of it then); empty when it never was. An
    // editor's reply names it, and 163 keeps it in its Sent copy.
    std::string message_id;
    // Why the mail failed, in the author's words, for a refusal that stops
    // the run: the server's reply quoted as it came and said to be the
    // server's, or this side's own refusal. Empty: the outcome's message.
    std::string reason = {};
};

struct MailSendHooks {
    // Runs once the whole message but its final "." has been sent: from the
    // moment the "." leaves, the server may have the mail whatever happens
    // next. False keeps the "." back, so the server cannot take the mail.
    std::function<bool()> before_final_dot;
    // Runs the moment the server has accepted the message, before QUIT.
    std::function<void()> on_accepted;
};

// send_email with the hooks of the submission turn, for a mail of a run: the
// verdict on its final "." is waited for up to the route's verdict_timeout
// (10 minutes), and the mail's deadline grows to cover that wait, since a
// verdict given up on leaves a mail of unknown outcome. Never throws. The
// mail carries `message_id` (made by new_message_id,
// utils/sendEmail/message_identity.h, so that a caller can keep it before the
// mail leaves), or a fresh one when it is empty.
MailSendReport send_submission_email(const EmailParams& params, const MailSendHooks& hooks,
                                     const std::string& message_id = {});

// Logs in to the mailbox's SMTP server and out again. (true, "连接成功"), or
// (true, "测试环境，不验证邮件服务器") without connecting when APP_ENV is "sit".
Outcome check_smtp_connection(const std::string& u_email, const std::string& u_email_key);
