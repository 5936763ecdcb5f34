// Words that mark a mail by its subject, and the subject compared as a
// person sees it.
#pragma once

#include <string>
#include <string_view>

// `subject` without the blanks and opening brackets ([, 【, (, （) before
// its first word.
std::string_view subject_start(std::string_view subject);

// Whether `subject` starts (after subject_start) with one of the bounce
// words: 系统退信, 退信, Undelivered, Undeliverable, Delivery Status
// Notification, Mail delivery failed, Returned mail...
bool has_bounce_subject(std::string_view subject);

// Whether `subject` starts with an auto-reply word (自动回复, 自动答复, 休假,
// Auto Reply, Automatic reply, Autoreply, Out of Office, Auto:), after any
// reply prefixes: an away notice is often "Re: 自动回复".
bool has_auto_reply_subject(std::string_view subject);

// `subject` without its reply prefixes (Re:, RE:, Re[2]:, 回复：, 答复：,
// with an ASCII or full-width colon, repeated) and with its blanks made
// single and trimmed. A forward's prefix (Fw:, Fwd:, 转发：) stays: a
// forwarded mail is no reply.
std::string subject_without_reply_prefixes(std::string_view subject);

// The local part of `address` is postmaster or mailer-daemon (any case).
bool is_bounce_sender(std::string_view address);
