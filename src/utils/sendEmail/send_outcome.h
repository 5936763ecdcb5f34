// What each failure of a mail operation writes to the diagnostic log and
// answers to its caller.
#pragma once

#include <string>

#include "utils/outcome.h"
#include "utils/sendEmail/smtp_failure.h"

struct FailureReport {
    std::string error_line;  // written at ERROR
    Outcome outcome;
};

// send_email. A mail counts as sent exactly when the server accepted it at the
// end of DATA: once `message_accepted`, a later failure (at QUIT or while
// closing) is only logged and the answer is success. Before that the failure
// decides by its kind alone, whatever its text says.
FailureReport report_send_failure(const SmtpFailure& failure, bool message_accepted);

// check_smtp_connection: every failure is a failure, a bad reply to QUIT included.
FailureReport report_check_failure(const SmtpFailure& failure);
