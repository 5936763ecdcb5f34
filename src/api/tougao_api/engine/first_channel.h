// What a turn does with the first channel still to handle, before any mail:
// end the run when none is left, pass over a channel that must not or need
// not be mailed (its editor stopped taking manuscripts, it cannot be
// recorded, its letter is too large, its editor has had the work), or plan
// the mail to its editor.
#pragma once

#include <memory>
#include <optional>

#include "api/tougao_api/engine/turn_view.h"
#include "api/tougao_api/records/sent_mail_guard.h"
#include "utils/json.h"

// The mail to send now, with `claim` held on it; nothing when the turn has
// already done all it should (its lines are written). Throws for a plan or
// channel record that cannot be read.
std::optional<PlannedMail> decide_about_first_channel(const TurnView& view, std::unique_ptr<SendClaim>& claim);
