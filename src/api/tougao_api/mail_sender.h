// How the submission turn sends its mail: send_submission_email, unless a
// test has put a recording sender in its place (to choose the outcome, or to
// hold a send open while it stops the worker).
#pragma once

#include <functional>

#include "utils/sendEmail/email_params.h"
#include "utils/sendEmail/send_email.h"

using MailSender = std::function<MailSendReport(const EmailParams&)>;

// Sends through the sender in force. Blocks for the whole exchange. With a
// test's sender the hooks run after it, when it answers that the mail was
// accepted or got no verdict: `before_final_dot`, then (accepted)
// `on_accepted`.
MailSendReport send_submission_mail(const EmailParams& params, const MailSendHooks& hooks);

// Test seam: every later send goes to `sender`; an empty function restores
// send_submission_email. Process-wide.
void set_mail_sender_for_tests(MailSender sender);
