// How the submission turn sends its mail: send_submission_email, unless the
// environment names a sender in its place (a test's, to choose the outcome,
// or to hold a send open while it stops the worker).
#pragma once

#include <functional>
#include <string>

#include "utils/sendEmail/email_params.h"
#include "utils/sendEmail/send_email.h"

using MailSender = std::function<MailSendReport(const EmailParams&)>;

// Sends through the environment's sender, or the real one. Blocks for the whole exchange. With a
// test's sender the hooks run after it, when it answers that the mail was
// accepted or got no verdict: `before_final_dot`, then (accepted)
// `on_accepted`. The mail carries `message_id` (new_message_id), which a
// test's sender gets back in its report.
MailSendReport send_submission_mail(const EmailParams& params, const MailSendHooks& hooks,
                                    const std::string& message_id = {});
