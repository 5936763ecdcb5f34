// What a turn does when its mail was not accepted, by what the failure means
// for the run (see utils/sendEmail/mail_failure_class.h):
//
//   editor            the failure line; the editor is dropped, the run goes on
//   editor later      the editor goes behind the others, once; then as above
//   temporary         the editor stays first; tried again after a back-off of
//                     2, 10, 30, then 60 minutes; the fifth failure in a row
//                     stops the run for the author
//   slow down         the editor stays first; the run waits as the provider asks
//   done for today    the editor stays first; the run waits for the next day
//   mailbox / content the editor stays first; the run stops for the author,
//                     with a line, a box and a notice, and tries no login
//   work file unread  the editor stays first; the gate waits for the file
//   unknown outcome   the editor is not mailed again automatically
#pragma once

#include <string>

#include "api/tougao_api/engine/turn_view.h"
#include "utils/sendEmail/send_email.h"

// How many temporary failures in a row the run takes before it stops.
inline constexpr int kTemporaryFailuresBeforePause = 5;

// The wait after the n-th temporary failure in a row (n from 1).
std::chrono::minutes temporary_back_off(int failures_in_a_row);

void act_on_failure(const TurnView& view, const PlannedMail& mail, const MailSendReport& sent);

// The server took a mail: the failures "in a row" end there, so blips days
// apart never add up to a long back-off or a pause.
void end_temporary_failure_streak(const TurnView& view);

// Before a turn picks its editor: the first editor who is not put off
// ("editor later") comes first. When only such editors are left, a line says
// until when they wait, and the turn mails nobody: true.
bool wait_for_editors_put_off(const TurnView& view);

// The ledger or the outbox could not be written (`error`): the run stops, as
// no other editor may be mailed while the program cannot remember a mail.
void pause_for_unsaved_records(const TurnView& view, const PlannedMail& mail, const std::string& error);
