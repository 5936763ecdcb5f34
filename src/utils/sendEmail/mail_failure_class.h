// What a failed submission mail means for the run: whether the editor is to
// blame, whether a later try may work, or whether only the author can put
// it right. Most failures of a real run are not about the editor: QQ Mail
// and 163 Mail answer a revoked code, a burst of mails, a spam verdict or a
// daily cap with codes that say little, so the reply's text decides first
// and its code second.
//
// What a run does about each class: api/tougao_api/engine/turn_failures.h.
#pragma once

#include <chrono>
#include <string>

#include "utils/sendEmail/smtp_failure.h"

enum class MailFailureClass {
    None,            // the mail was accepted
    Editor,          // this editor cannot be mailed; the run goes on with the next one
    EditorLater,     // this editor takes no mail for some hours; tried again after the others
    Temporary,       // nothing was accepted and a later try may work
    SlowDown,        // the provider asks the mailbox to send more slowly
    DoneForToday,    // the provider takes no more mail from this mailbox today
    MailboxRefused,  // the mailbox may not send (login, account, sender, certificate)
    ContentRefused,  // the letter or the work was refused; the next editor would get the same
    WorkFileUnread,  // the work file could not be read; the run waits for it
    UnknownOutcome,  // the final "." left and no verdict came: the mail may have been delivered
};

struct MailFailureVerdict {
    MailFailureClass kind = MailFailureClass::None;
    // SlowDown: how long to leave the mailbox alone.
    std::chrono::minutes wait{0};
    // MailboxRefused, ContentRefused: what the author can do, in Chinese.
    // EditorLater: why the editor waits, for the activity line (e.g.
    // "该编辑的邮箱已满").
    std::string advice;
};

// The class of a failure of the SMTP exchange. One table, in reading order,
// with the provider texts it matches (see mail_failure_class.cpp).
MailFailureVerdict classify_smtp_failure(const SmtpFailure& failure);

// "mailbox" or "content refused" and the others stop the run for the author;
// true for MailboxRefused and ContentRefused.
bool needs_the_author(MailFailureClass kind);

// A short Chinese name of the class for log lines.
const char* describe_failure_class(MailFailureClass kind);
