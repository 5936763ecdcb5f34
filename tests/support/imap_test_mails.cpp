/*
 * Builds fixed raw mails as strings, which fit the `raw` field of DovecotTestServer::Mail. Each
 * message is put together from adjacent literals, one per header or body line, with a blank line
 * between headers and body. The mails form one story around a single sent message: its Message-ID
 * recurs in the delivery reports and in one answer, while the other mails leave it out. The
 * functions share no state and give the same text on every call with the same argument. The Date
 * headers are part of the text only; a test gives the server the arrival time separately.
 */
#include "support/imap_test_mails.h"

namespace imap_test_mails {

namespace {

// The original as the author's client sent it.
std::string original()
{
    // The Message-ID is spelled out here and again in the mails that refer to it, so it has to
    // change together with them and with kSentMessageId. The text ends in one CRLF, which
    // coremail_bounce() relies on when it attaches the message.
    return "From: author@qq.com\r\n"
           "To: editor@example.com\r\n"
           "Subject: =?UTF-8?B?5oqV56i/77ya44CK5pil5aSp44CL?=\r\n"
           "Message-ID: <scrivora.4f1c2a@qq.com>\r\n"
           "Date: Mon, 04 Jan 2027 09:00:00 +0800\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\n"
           "\r\n"
           "Dear editor\r\n";
}

}  // namespace

// Two multiparts are nested, so the inner boundary must close before the next outer one opens. The
// blank line after Reporting-MTA separates the fields about the whole report from those about the
// recipient. Diagnostic-Code spans two literals but is one header line, as the first has no CRLF.
// The CRLF added after original() belongs to the closing boundary, so the attached message keeps
// its own last line end.
std::string coremail_bounce()
{
    // "抱歉，您的邮件被退回来了……" in GB2312, base64.
    return "Received: from localhost (unknown [127.0.0.1])\r\n"
           "From: Postmaster@163.com\r\n"
           "To: author@163.com\r\n"
           "Subject: =?gb2312?B?z7XNs83L0MU=?=\r\n"
           "Date: Mon, 04 Jan 2027 09:03:11 +0800 (CST)\r\n"
           "Message-ID: <bounce.7d2f@163.com>\r\n"
           "X-CM-Original-Message-ID: <scrivora.4f1c2a@qq.com>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: Multipart/report; report-type=delivery-status;\r\n"
           "\tboundary=\"====003__MESSAGE__ID__54yg6f6h6y456345====\"\r\n"
           "\r\n"
           "--====003__MESSAGE__ID__54yg6f6h6y456345====\r\n"
           "Content-Type: Multipart/Alternative; boundary=\"====ALT_1====\"\r\n"
           "\r\n"
           "--====ALT_1====\r\n"
           "Content-Type: Text/Plain; charset=\"gb2312\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n"
           "safHuKOsxPq1xNPKvP6xu83Lu9jAtMHLoa2hrQ==\r\n"
           "\r\n"
           "--====ALT_1====\r\n"
           "Content-Type: Text/HTML; charset=\"gb2312\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n"
           "PGh0bWw+safHuKOsxPq1xNPKvP6xu83Lu9jAtMHLoa2hrTwvaHRtbD4=\r\n"
           "\r\n"
           "--====ALT_1====--\r\n"
           "\r\n"
           "--====003__MESSAGE__ID__54yg6f6h6y456345====\r\n"
           "Content-Type: Message/delivery-status\r\n"
           "\r\n"
           "Reporting-MTA: dns; 163.com\r\n"
           "\r\n"
           "Final-Recipient: rfc822; editor@example.com\r\n"
           "Action: failed\r\n"
           "Status: 5.0.0\r\n"
           "Diagnostic-Code: SMTP; SMTP error, RCPT TO: 550 5.1.1 <editor@example.com>: Recipient address "
           "rejected: User unknown\r\n"
           "\r\n"
           "--====003__MESSAGE__ID__54yg6f6h6y456345====\r\n"
           "Content-Type: Message/Rfc822\r\n"
           "\r\n" +
           original() +
           "\r\n"
           "--====003__MESSAGE__ID__54yg6f6h6y456345====--\r\n";
}

// Only the last part names the sent mail: the outer headers have neither In-Reply-To nor
// References, so a reader must go into the parts to match the report to it.
std::string postfix_bounce()
{
    // Auto-Submitted has the same value here as in auto_reply(), so that header alone can't tell a
    // failed delivery from an absence notice; the multipart/report type and the Action and Status
    // fields can.
    return "From: MAILER-DAEMON@mail.example.com (Mail Delivery System)\r\n"
           "To: author@qq.com\r\n"
           "Subject: Undelivered Mail Returned to Sender\r\n"
           "Date: Mon, 04 Jan 2027 09:05:00 +0800\r\n"
           "Message-ID: <20270104010500.ABC@mail.example.com>\r\n"
           "Auto-Submitted: auto-replied\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/report; report-type=delivery-status;\r\n"
           "\tboundary=\"B1\"\r\n"
           "\r\n"
           "--B1\r\n"
           "Content-Description: Notification\r\n"
           "Content-Type: text/plain; charset=us-ascii\r\n"
           "\r\n"
           "I'm sorry to have to inform you that your message could not\r\n"
           "be delivered to one or more recipients.\r\n"
           "\r\n"
           "<editor@example.com>: host mx.example.com said: 550 5.1.1 Mailbox not found\r\n"
           "\r\n"
           "--B1\r\n"
           "Content-Description: Delivery report\r\n"
           "Content-Type: message/delivery-status\r\n"
           "\r\n"
           "Reporting-MTA: dns; mail.example.com\r\n"
           "\r\n"
           "Final-Recipient: rfc822; editor@example.com\r\n"
           "Original-Recipient: rfc822;editor@example.com\r\n"
           "Action: failed\r\n"
           "Status: 5.1.1\r\n"
           "Diagnostic-Code: smtp; 550 5.1.1 Mailbox not found\r\n"
           "\r\n"
           "--B1\r\n"
           "Content-Description: Undelivered Message Headers\r\n"
           "Content-Type: text/rfc822-headers\r\n"
           "\r\n"
           "From: author@qq.com\r\n"
           "To: editor@example.com\r\n"
           "Message-ID: <scrivora.4f1c2a@qq.com>\r\n"
           "\r\n"
           "--B1--\r\n";
}

std::string reply_with_in_reply_to()
{
    // The sender has a display name here, unlike in the editor's other mails, so a comparison with
    // kEditor must first take the address out of the angle brackets. References repeats the ID, so
    // dropping In-Reply-To alone would still leave a link to the sent mail.
    return "From: Editor <editor@example.com>\r\n"
           "To: author@qq.com\r\n"
           "Subject: =?UTF-8?B?UmU6IOaKleeovu+8muOAiuaYpeWkqeOAiw==?=\r\n"
           "Date: Tue, 05 Jan 2027 10:00:00 +0800\r\n"
           "Message-ID: <answer.1@example.com>\r\n"
           "In-Reply-To: <scrivora.4f1c2a@qq.com>\r\n"
           "References: <scrivora.4f1c2a@qq.com>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\n"
           "\r\n"
           "We will publish it.\r\n";
}

std::string reply_without_in_reply_to()
{
    // References is missing too, so no header holds the sent mail's ID; what remains to go by is
    // the sender's address and the subject.
    return "From: editor@example.com\r\n"
           "To: author@qq.com\r\n"
           "Subject: =?UTF-8?B?5Zue5aSN77ya5oqV56i/77ya44CK5pil5aSp44CL?=\r\n"
           "Date: Wed, 06 Jan 2027 10:00:00 +0800\r\n"
           "Message-ID: <answer.2@example.com>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\n"
           "\r\n"
           "Please send the second chapter.\r\n";
}

std::string auto_reply()
{
    // It comes from the same address as the real answers, so the sender can't set it apart; the
    // two automatic-reply headers and the subject do. Its Date is 30 seconds after that of the
    // sent mail.
    return "From: editor@example.com\r\n"
           "To: author@qq.com\r\n"
           "Subject: Automatic reply: Out of Office\r\n"
           "Date: Mon, 04 Jan 2027 09:00:30 +0800\r\n"
           "Message-ID: <ooo.1@example.com>\r\n"
           "Auto-Submitted: auto-replied\r\n"
           "X-Autoreply: yes\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\n"
           "\r\n"
           "I am away until Monday.\r\n";
}

std::string unrelated(const std::string& subject)
{
    return "From: news@shop.example\r\n"
           "To: author@qq.com\r\n"
           "Subject: " +
           subject +
           "\r\n"
           "Date: Mon, 04 Jan 2027 08:00:00 +0800\r\n"
           "Message-ID: <news." +
           std::to_string(subject.size()) +
           "@shop.example>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\n"
           "\r\n"
           "Sale.\r\n";
}

}  // namespace imap_test_mails
