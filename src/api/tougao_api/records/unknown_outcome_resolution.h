// The author's answer about a mail of unknown outcome, given in the plan's
// submission history after looking in the mailbox's 已发送 folder.
//
// Found there: the entry becomes "sent" and its send record goes to the
// outbox, so the service hears of it as of any accepted mail. Not found: the
// entry becomes "not_sent"; it stays in the history, and the next run mails
// that editor again.
#pragma once

#include <string>

#include "utils/json.h"
#include "utils/result.h"

enum class UnknownOutcomeAnswer {
    FoundInSentFolder,
    NotSent,
};

// Whether the entry `key` of plan `planid` can be answered now: it is of
// unknown outcome, and no verdict on a final "." is being awaited for it.
bool unknown_outcome_answerable(const Json& planid, const std::string& key);

// Settles the entry `key` of plan `planid` as `answer` says, or fails with the
// author's reason why not (the entry is no longer of unknown outcome, a file
// cannot be written).
Status resolve_unknown_outcome(const Json& planid, const std::string& key, UnknownOutcomeAnswer answer);
