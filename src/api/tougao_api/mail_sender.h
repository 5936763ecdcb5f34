// How the submission turn sends its mail: send_email, unless a test has put
// a recording sender in its place (to choose the outcome, or to hold a send
// open while it stops the worker).
#pragma once

#include <functional>

#include "utils/outcome.h"
#include "utils/sendEmail/email_params.h"

using MailSender = std::function<Outcome(const EmailParams&)>;

// Sends through the sender in force. Blocks for the whole exchange.
// `on_accepted` runs once the mail is out: with send_email the moment the
// server accepted it (before QUIT), with a test's sender when it answers
// success.
Outcome send_submission_mail(const EmailParams& params, const std::function<void()>& on_accepted);

// Test seam: every later send goes to `sender`; an empty function restores
// send_email. Process-wide.
void set_mail_sender_for_tests(MailSender sender);
