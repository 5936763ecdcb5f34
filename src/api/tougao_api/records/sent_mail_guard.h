// What keeps a turn from mailing an editor the work a second time, whatever
// failed before: a service that never recorded a mail, a start while the last
// mail was still going out, a crash between the server's acceptance and the
// report, a final "." that got no answer.
//
//   before the mail     the ledger is asked (look_up_earlier_mail); another
//                       worker of this process must not be sending it right
//                       now (claim_send)
//   before the "."      the ledger holds the mail as in flight
//                       (record_mail_in_flight): from here on, whatever
//                       happens, the editor is not mailed again automatically
//   on acceptance       the entry becomes "sent" and the outbox gets the
//                       record, in one write (record_accepted_mail), both
//                       before QUIT
//   on a refusal        the entry goes again (forget_refused_mail)
//   without a verdict   the entry becomes "uncertain" (record_unknown_outcome)
//
// A save that fails after the server accepted a mail leaves that mail in
// memory; flush_unsaved_mail_records writes it as soon as the disk takes it,
// and until then no other editor is mailed.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "utils/json.h"
#include "utils/result.h"

// A channel needs an id to be reported; without one (missing, null or empty
// text) a mail to it could never reach the service's records.
bool has_channel_id(const Json& channel);

// A channel id that cannot be written as a plan's record (1e300, infinity).
bool channel_id_out_of_range(const Json& channel);

// What the ledger knows of an earlier mail of the plan to this channel or
// this address, or nothing. When it is this channel's own accepted mail whose
// record the service has not answered with 200, that record goes into the
// outbox again unless it is pending there, so the service hears of it;
// `works_name` names the work should the service refuse it. Throws when the
// ledger cannot be read: no mail goes out on a guess.
struct EarlierMail {
    SentMail mail;
    bool same_channel = false;
};
std::optional<EarlierMail> look_up_earlier_mail(const Json& planid, const Json& channelid,
                                                const std::string& bianji_email, const std::string& works_name);

// Writes `mail` to the ledger as in flight, just before the final "." of its
// message; `mail` gets its key. From now on until finish_awaiting_verdict the
// program waits for the server's verdict (see verdict_awaited). On failure
// nothing is awaited and the "." must not be sent.
Status record_mail_in_flight(SentMail& mail);

// The server accepted the mail: its ledger entry becomes "sent" and its
// record goes to the outbox (`pending` gets its key), in one write of the
// ledger's journal. Should that fail, the outbox is tried alone. What cannot
// be saved is kept in memory for flush_unsaved_mail_records. Answers whether
// both were saved, and if not, why.
struct AcceptedMailSaved {
    bool ledger = false;
    bool outbox = false;
    std::string error;  // the first failure's text
};
AcceptedMailSaved record_accepted_mail(const SentMail& mail, PendingRecord& pending);

// The server refused the mail outright: its in-flight entry goes. On failure
// the entry stays, and blocks the editor as an uncertain one would.
Status forget_refused_mail(const SentMail& mail);

// No verdict came after the final ".": the entry becomes "uncertain".
Status record_unknown_outcome(const SentMail& mail);

// The service answered the mail's record with 200.
void note_record_answered(const SentMail& mail);

// Writes what an earlier failed save left in memory: succeeds when nothing
// is left unsaved.
Status flush_unsaved_mail_records();

// The verdict on a final "." is being awaited, from record_mail_in_flight
// until finish_awaiting_verdict; the program waits for it before it ends.
bool verdict_awaited();
void finish_awaiting_verdict();
// Waits until no verdict is awaited, at most `limit`; true when none is.
bool wait_for_verdict(std::chrono::milliseconds limit);

// A mail whose verdict is awaited, as a closing window names it to the author.
struct AwaitedVerdict {
    std::string works_name;
    std::string pingtai;
    std::string bianji;
    std::string bianji_email;
    // When its sender gives up on the verdict: the route's verdict time-out
    // after the final ".", in real time (the SMTP session's own clock),
    // whatever the engine's clock does.
    std::chrono::steady_clock::time_point given_up_at;
};
// Every mail whose verdict is awaited now, oldest first.
std::vector<AwaitedVerdict> awaited_verdicts();

// Part of reset_process_state: no claim held, nothing unsaved, no verdict
// awaited.
void forget_sent_mail_guard_state();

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
