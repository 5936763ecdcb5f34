// The mailbox watch is a thread of its own that reads what came into the
// author's mailbox after the run's mails (bounces, editors' replies,
// auto-replies, the Sent copies) and acts on it (mailbox_mail_effects.h).
//
// It runs only for a mailbox and code that the SMTP login check accepted in
// this program run, and only once the author allowed it
// (mailbox_watch_consent.h; the window asks):
//
//   mailbox_watch_login_accepted(m, c, host)   the check accepted (m, c): a
//                                              new run; a watch of other
//                                              credentials stops
//   mailbox_watch_mail_accepted()              a mail of the run got its 250
//   stop_mailbox_watch()                       a refused SMTP login, the end
//                                              of the program
//
// Its pace (the environment's mailbox_watch_pace): the first look a few
// minutes after the first accepted mail of a run, reading only mail since
// the oldest ledger entry of that mailbox; the Sent folder read once a few
// minutes after each accepted mail; then, where the server offers IDLE
// (QQ), one IDLE connection, logged in again at most every 30 minutes, and
// a look when it tells of new mail; elsewhere (163) a look at most every 15
// minutes. A look logs in at most once every 15 minutes. The watch never
// runs on the UI thread and never holds up a mail: a turn never waits for it.
//
// A refused IMAP login (IMAP off in the mailbox's settings, a revoked code, a
// limited login) gives one line and one box, and no further login until the
// credentials change or the author asks again (retry_mailbox_watch). It
// changes nothing of the SMTP run. The code stays in memory only.
#pragma once

#include <memory>
#include <string>

#include "api/tougao_api/run/tougao_host.h"

void mailbox_watch_login_accepted(const std::string& mailbox, const std::string& code,
                                  const std::shared_ptr<TougaoHost>& host);
void mailbox_watch_mail_accepted();
void stop_mailbox_watch();
// The author asks the watch to log in again after a refused login.
void retry_mailbox_watch();
// Whether a watch thread is running now.
bool mailbox_watch_running();

// Part of reset_process_state: the watch stopped, no refused login remembered.
void forget_mailbox_watch_state();
