// What the clear-cache action deletes from the data directory: everything but
// the files that stand for mails already sent and the lock of the running
// program.
//
//   pendingrecords.json  records the service has not answered yet; without
//                        them the next start would list those editors again
//   sentledger.json      every accepted mail; it is what keeps a second mail
//                        from going out when the service never learned of one
//   scrivora-client.lock held by this very program; deleting it would let a
//                        second copy start on the same data directory
//   *.damaged-…          a damaged outbox or ledger kept aside: it may still
//                        hold the only trace of mails that went out
//   mailboxconsent.json  the author's answer whether the mailbox may be read
//   mailboxwatch.json    how far the mailbox was read: without it the next
//                        look would report every bounce and reply again
//
// They are passed over in the walk, never deleted and written back, so no
// moment exists at which a kill would lose them.
#pragma once

// Answers what AppDirsManager::clear_user_files answers.
bool clear_user_files_keeping_mail_records();
