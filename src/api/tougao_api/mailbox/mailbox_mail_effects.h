// What the program does with the mail a look at the author's mailbox found:
// each mail is read (utils/incomingMail), matched to a mail the ledger holds
// as sent from that mailbox, and acted on.
//
//   bounce          the entry's outcome "bounced" and a line; a dead address
//                   is kept from every later plan's mail (first_channel); a
//                   content verdict or a refusal of no known kind is shown
//                   and changes no mail; a delay is a note only
//   reply           the outcome "replied", a line and a desktop notice
//   letter (来信)   a later mail of the editor about something else: a line
//                   and a notice, the outcome as it was
//   auto-reply      the outcome "auto_replied" (unless a reply or bounce
//                   came first) and a line, no notice
//   Sent copy       the provider's Message-ID kept; an entry of unknown
//                   outcome whose copy it is (by the client's own
//                   Message-ID only) becomes sent, its record to the outbox
//
// Of a mail that matches no entry nothing is kept or logged here: the look
// logged its UID, and that is all.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/tougao_api/run/tougao_host.h"
#include "utils/incomingMail/fetched_mail.h"
#include "utils/readEmail/mailbox_look.h"

// A fetched mail as the incoming-mail reader takes it.
FetchedMail fetched_mail_of(const MailboxMail& mail);

struct MailboxFindings {
    int bounces = 0;
    int replies = 0;
    int letters = 0;
    int auto_replies = 0;
    int sent_copies = 0;  // Sent copies matched to an entry
    int unrelated = 0;    // mails that match no entry
};

// Acts on `mails`, found in the mailbox `mailbox`, in order; lines and
// notices go to `host`. Never throws.
MailboxFindings act_on_mailbox_mails(const std::string& mailbox, const std::vector<MailboxMail>& mails,
                                     const std::shared_ptr<TougaoHost>& host);
