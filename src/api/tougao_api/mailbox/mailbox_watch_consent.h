// Whether the author allowed the program to read the headers of new mail in
// the inbox and junk folder, to find bounces and editors' replies. Asked once,
// when a run first starts; the history window shows it as a switch. Kept in
// the data directory in mailboxconsent.json, saved through the data store
// like every data file:
//
//     {"read_mailbox": true}
#pragma once

#include <optional>

#include "utils/result.h"

inline constexpr const char* kMailboxWatchConsentFile = "mailboxconsent.json";

// The author's answer; nothing when never asked (or the file cannot be
// read: then the author is asked again, and nothing is read meanwhile).
std::optional<bool> mailbox_watch_consent();

// Keeps the answer, or says why it could not.
Status save_mailbox_watch_consent(bool allowed);
