// One submission turn handles the first of the run's remaining channels.
// It skips a channel whose editor no longer takes manuscripts, or mails the
// work to its editor, counts the mail and reports it to the service. When no
// channel is left it ends the run by handing the pause action to the window.
#pragma once

#include <string>

#include "utils/json.h"

// True when a channel's `shougao_status` (a member that may be missing or
// null) says the editor has stopped taking manuscripts: the number 0 or 2.
bool stopped_taking_manuscripts(const Json& channel);

// The turn, on the worker thread, after the gate said a mail is due.
// Never throws.
void send_email_manager();
