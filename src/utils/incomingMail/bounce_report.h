// The parts of a bounce read into a BounceReport: the delivery-status
// part's recipient blocks, the returned original's Message-ID and
// addresses, and for a notice without a report the line that says why.
#pragma once

#include "utils/incomingMail/header_fields.h"
#include "utils/incomingMail/incoming_mail.h"

// Whether the mail is a bounce by its form, sender or subject. A
// delivery-status report (multipart/report with report-type delivery-status,
// or a message/delivery-status part; types compared without case), a
// postmaster or mailer-daemon sender, or a subject that starts with a bounce
// word (系统退信, 退信, Undelivered...).
bool is_delivery_status_report(const MailHeader& header, const FetchedMail& mail);
bool looks_like_bounce(const MailHeader& header, const FetchedMail& mail);

BounceReport read_bounce_report(const MailHeader& header, const FetchedMail& mail);

// A report whose every recipient was delivered, relayed or expanded: no refusal.
bool reports_only_deliveries(const BounceReport& report);
