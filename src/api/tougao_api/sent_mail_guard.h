// What keeps a turn from mailing an editor the work a second time, whatever
// failed before: a service that never recorded a mail, a start while the last
// mail was still going out, a crash between the server's acceptance and the
// report.
//
//   before the mail   the ledger is asked (mailed_before); another worker of
//                     this process must not be sending it right now (claim_send)
//   on acceptance     the ledger entry first, then the outbox entry
//                     (record_accepted_mail), both before QUIT
//
// From the end of DATA to the end of the ledger's save the server may have
// the mail while the client does not know it yet; that span is one atomic
// file save long and no client can close it.
#pragma once

#include <memory>
#include <string>

#include "api/tougao_api/send_record_outbox.h"
#include "api/tougao_api/sent_ledger.h"
#include "utils/json.h"
#include "utils/outcome.h"

// A channel needs an id to be reported; without one (missing, null or empty
// text) a mail to it could never reach the service's records.
bool has_channel_id(const Json& channel);

// True when the ledger holds a mail of plan `planid` to channel `channelid`
// or to `bianji_email`. That mail's send record then goes into the outbox
// again unless it is pending there, so the service hears of it; `works_name`
// names the work should the service refuse it. Throws when the ledger cannot
// be read: no mail goes out on a guess.
bool mailed_before(const Json& planid, const Json& channelid, const std::string& bianji_email,
                   const std::string& works_name);

// Writes the accepted mail to the ledger, then its record to the outbox
// (`pending` gets its key). A ledger that cannot be written is logged and the
// outbox still tried. Answers what the outbox answered.
Outcome record_accepted_mail(const SentMail& mail, PendingRecord& pending);

// This process's claim on one mail while it is being sent; released when
// destroyed.
class SendClaim {
public:
    explicit SendClaim(std::string key) : key_(std::move(key)) {}
    ~SendClaim();
    SendClaim(const SendClaim&) = delete;
    SendClaim& operator=(const SendClaim&) = delete;

private:
    std::string key_;
};

// Claims the mail of plan `planid` to channel `channelid`; nothing when
// another thread of this process holds that claim, i.e. an ending worker is
// still sending it. Its sender writes the ledger before it lets go, so once
// the claim is free the ledger knows whether the mail went out.
std::unique_ptr<SendClaim> claim_send(const Json& planid, const Json& channelid);
