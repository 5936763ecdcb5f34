// The ledger of accepted mails (sentledger.json in the data directory).
//
// The outbox makes sure the service hears of every mail that went out; the
// ledger makes sure this client remembers it, whatever the service answers or
// forgets. One entry per mail a mail server accepted, written the moment it
// accepted it (before QUIT, and before the outbox entry), and kept after the
// record has been posted. Before a turn mails an editor it looks here: a mail
// of the same plan to the same channel, or to the same address, means the
// editor has had the work already.
//
// The file is a JSON array in the store's form, oldest first:
//
//     [
//         {
//             "planid": 57,
//             "channelid": 301,
//             "bianji_email": "zhang@163.com",
//             "time": "2025-01-31 10:02:00",
//             "works_name": "春天的故事",
//             "record": {"cid": "…", "email": "…", "planid": 57, "channelid": 301}
//         }
//     ]
//
// `planid` and `channelid` are kept as received and compared as decimal text
// (57 and "57" name the same plan). `time` is the local time of the
// acceptance; entries older than kSentLedgerKeep are dropped when the file is
// loaded, so it does not grow without end. `record` is the send record that
// went to the outbox, so the same record can be queued again.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "utils/json.h"
#include "utils/outcome.h"

inline constexpr const char* kSentLedgerFile = "sentledger.json";
inline constexpr std::chrono::hours kSentLedgerKeep{180 * 24};

struct SentMail {
    Json planid;
    Json channelid;
    std::string bianji_email;
    std::string works_name;
    Json record;  // the send record body, as posted
};

// Appends `mail`, stamped with the engine's clock. ok, or why not.
Outcome add_sent_mail(const SentMail& mail);

struct SentMailLookup {
    bool ok = false;                // false: the ledger could not be read (`error`)
    std::optional<SentMail> found;  // the earliest matching entry
    std::string error;
};

// The entry of plan `planid` for channel `channelid`, or else for the address
// `bianji_email`. An empty address matches nothing.
SentMailLookup find_sent_mail(const Json& planid, const Json& channelid, const std::string& bianji_email);

// Two mailbox addresses name the same mailbox when they are equal after
// blanks around them are removed and ASCII letters are folded to lower case.
// The local part is folded too: the providers the client mails to treat it
// without regard to case, and a wrong "same" costs one missing mail where a
// wrong "different" costs a second one.
bool same_mail_address(const std::string& a, const std::string& b);
