// Mails as they come into an author's mailbox, for the tests that read it:
// raw messages with CRLF line ends, built to the structure the providers'
// real mails have.
#pragma once

#include <string>

namespace imap_test_mails {

// The editor mailed in these mails, and the Message-ID of the mail to her.
inline constexpr const char* kEditor = "editor@example.com";
inline constexpr const char* kSentMessageId = "<scrivora.4f1c2a@qq.com>";

// 163's (Coremail) delivery report for a dead address: Multipart/report with
// capitalised media types, a GB2312 base64 notice, Status 5.0.0, the reason
// only in Diagnostic-Code, X-CM-Original-Message-ID and the original attached.
std::string coremail_bounce();
// A Postfix MAILER-DAEMON report (text/plain, message/delivery-status,
// text/rfc822-headers).
std::string postfix_bounce();
// The editor's answer naming the sent mail in In-Reply-To.
std::string reply_with_in_reply_to();
// The editor's answer from another client: no In-Reply-To, the subject with "回复：".
std::string reply_without_in_reply_to();
// An out-of-office answer (Auto-Submitted: auto-replied).
std::string auto_reply();
// A mail about something else from someone else.
std::string unrelated(const std::string& subject = "Newsletter");

}  // namespace imap_test_mails
