// What the client makes of the mails that come into the author's mailbox:
// the fixtures of tests/fixtures/mail (163's and a Postfix bounce byte for
// byte as those servers write them, a QQ notice, a delayed report, replies,
// auto-replies of every kind, an unrelated mail) read as the mailbox reader
// will hand them over, classified, and matched to the mails sent.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "utils/incomingMail/fetched_mail.h"
#include "utils/incomingMail/incoming_mail.h"
#include "utils/incomingMail/sent_copy.h"
#include "utils/incomingMail/sent_mail_match.h"

using namespace std::chrono;

namespace {

// A time at the +08:00 of both providers.
WallTime beijing(int year, unsigned month, unsigned day, int hour, int minute)
{
    const sys_days date{std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)};
    return WallTime(date) + hours(hour - 8) + minutes(minute);
}

std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(SCRIVORA_MAIL_FIXTURES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

constexpr const char* kSubject = "投稿：《长夜》";

// The mails sent that the fixtures answer.
std::vector<SentMailFacts> sent_mails()
{
    return {
        {"mail1@example.com", "<5f1c2a9d0b7e4c3a8d6e2f1a0b9c8d7e@163.com>", "", kSubject, beijing(2027, 1, 4, 10, 2),
         "163-mail1"},
        // Sent before the client gave its mails a Message-ID of its own.
        {"mail2@example.com", "", "", kSubject, beijing(2027, 1, 4, 10, 1), "163-mail2"},
        {"ed2@example.org", "aaaa0000aaaa0000@163.com", "", kSubject, beijing(2026, 12, 1, 9, 0), "postfix-older"},
        {"ed2@example.org", "0f0e0d0c0b0a09080706050403020100@163.com", "", kSubject, beijing(2027, 1, 4, 10, 59),
         "postfix-ed2"},
        {"slow@example.org", "bbbb1111bbbb1111@163.com", "", kSubject, beijing(2027, 1, 4, 11, 30), "slow"},
        {"editor.qq@example.net", "cccc2222cccc2222@qq.com", "", kSubject, beijing(2027, 1, 4, 10, 58), "qq-dead"},
        {"Zhang@Example.com", "9a8b7c6d5e4f30211f2e3d4c5b6a7980@qq.com",
         "tencent_3C1F6A0E2B7D4C5A9E8F7061D2C3B4A5@qq.com", kSubject, beijing(2027, 1, 4, 10, 0), "qq-zhang"},
        {"li@example.org", "dddd3333dddd3333@qq.com", "", kSubject, beijing(2027, 1, 5, 10, 0), "qq-li"},
    };
}

// Each fixture as the reader fetches it, with its arrival time.
FetchedMail fetched(const std::string& name, WallTime arrived, std::uint32_t uid = 7)
{
    return read_whole_message(fixture(name), uid, arrived);
}

using K = IncomingMailKind;
using M = IncomingMatchKind;
using By = MatchedBy;
using R = BounceReason;

struct FixtureCase {
    const char* file;
    WallTime arrived;
    K kind;
    M match;
    By by;
    const char* entry;
    R reason;                // for a bounce
    const char* diagnostic;  // for a bounce: the start of what the log line shows
    const char* subject;     // for a reply, letter or auto-reply
};

}  // namespace

TEST(IncomingMail, EachFixtureIsClassifiedAndMatchedToItsMail)
{
    const FixtureCase cases[] = {
        // 163: Status 5.0.0; the reason is in Diagnostic-Code only; matched by X-CM-Original-Message-ID.
        {"bounce_163_user_unknown.eml", beijing(2027, 1, 4, 10, 5), K::Bounce, M::Bounce, By::MessageId, "163-mail1",
         R::DeadAddress, "SMTP error, RCPT TO: 550 5.1.1 <mail1@example.com>: Recipient address rejected: User unknown",
         ""},
        // 163's second sample: a spam verdict of the receiving side, matched by Final-Recipient.
        {"bounce_163_rejected_by_system.eml", beijing(2027, 1, 4, 10, 6), K::Bounce, M::Bounce, By::Recipient,
         "163-mail2", R::ContentRefused, "rejected by system", ""},
        // Postfix: the original's Message-ID from its text/rfc822-headers picks the later of two mails.
        {"bounce_postfix.eml", beijing(2027, 1, 4, 11, 0), K::Bounce, M::Bounce, By::MessageId, "postfix-ed2",
         R::DeadAddress,
         "550 5.1.1 <ed2@example.org>: Recipient address rejected: User unknown in virtual mailbox table", ""},
        {"dsn_delayed.eml", beijing(2027, 1, 4, 12, 0), K::Bounce, M::Bounce, By::Recipient, "slow", R::Temporary,
         "connect to mx.example.org[192.0.2.9]:25: Connection timed out", ""},
        // QQ: no report, only a GB18030 notice naming the address and the reason.
        {"bounce_qq_notice.eml", beijing(2027, 1, 4, 11, 0), K::Bounce, M::Bounce, By::ReportAddress, "qq-dead",
         R::DeadAddress, "退信原因：Host not found: example.net", ""},
        // QQ rewrote our Message-ID; the reply names QQ's, read back from the Sent copy.
        {"reply_in_reply_to.eml", beijing(2027, 1, 8, 9, 30), K::Personal, M::Reply, By::Reference, "qq-zhang",
         R::Unrecognised, "", "回复：投稿：《长夜》"},
        {"reply_subject_only.eml", beijing(2027, 1, 9, 14, 0), K::Personal, M::Reply, By::Subject, "qq-li",
         R::Unrecognised, "", "Re: 投稿：《长夜》"},
        {"letter_later.eml", beijing(2027, 1, 18, 10, 0), K::Personal, M::Letter, By::Sender, "qq-li", R::Unrecognised,
         "", "约稿：新书计划"},
        {"auto_reply_auto_submitted.eml", beijing(2027, 1, 4, 10, 3), K::AutoReply, M::AutoReply, By::Sender,
         "qq-zhang", R::Unrecognised, "", "Re: 投稿：《长夜》"},
        {"auto_reply_x_autoreply.eml", beijing(2027, 1, 4, 10, 3), K::AutoReply, M::AutoReply, By::Sender, "qq-zhang",
         R::Unrecognised, "", "Re: 投稿：《长夜》"},
        {"auto_reply_x_autorespond.eml", beijing(2027, 1, 4, 10, 3), K::AutoReply, M::AutoReply, By::Sender, "qq-zhang",
         R::Unrecognised, "", "Re: 投稿：《长夜》"},
        {"auto_reply_precedence.eml", beijing(2027, 1, 4, 10, 3), K::AutoReply, M::AutoReply, By::Sender, "qq-zhang",
         R::Unrecognised, "", "Re: 投稿：《长夜》"},
        {"auto_reply_subject.eml", beijing(2027, 1, 4, 10, 3), K::AutoReply, M::AutoReply, By::Sender, "qq-zhang",
         R::Unrecognised, "", "自动回复: 投稿：《长夜》"},
        {"unrelated.eml", beijing(2027, 1, 5, 8, 0), K::Personal, M::None, By::Nothing, "", R::Unrecognised, "", ""},
    };
    const auto sent = sent_mails();
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const IncomingMail mail = classify_incoming_mail(fetched(c.file, c.arrived));
        EXPECT_EQ(mail.kind, c.kind);
        const IncomingMatch match = match_incoming_mail(mail, sent);
        EXPECT_EQ(match.kind, c.match);
        EXPECT_EQ(match.by, c.by);
        EXPECT_EQ(match.entry_key, c.entry);
        if (c.match == M::Bounce) {
            EXPECT_EQ(match.reason, c.reason);
            EXPECT_EQ(match.diagnostic, c.diagnostic);
            EXPECT_TRUE(match.subject.empty());
        } else if (c.match != M::None) {
            EXPECT_EQ(match.subject, c.subject);
            EXPECT_EQ(match.received_at, c.arrived);
        }
    }
}

TEST(IncomingMail, The163BounceIsReadFromItsCapitalisedParts)
{
    const IncomingMail mail =
        classify_incoming_mail(fetched("bounce_163_user_unknown.eml", beijing(2027, 1, 4, 10, 5)));
    EXPECT_EQ(mail.subject, "系统退信");
    EXPECT_EQ(mail.from_address, "Postmaster@163.com");
    EXPECT_TRUE(mail.bounce.delivery_status_report);
    ASSERT_EQ(mail.bounce.recipients.size(), 1u);
    const BouncedRecipient& recipient = mail.bounce.recipients[0];
    EXPECT_EQ(recipient.final_recipient, "mail1@example.com");
    EXPECT_EQ(recipient.action, "failed");
    EXPECT_EQ(recipient.status, "5.0.0");
    EXPECT_EQ(recipient.reason, BounceReason::DeadAddress);
    // The header's X-CM-Original-Message-ID and the returned original's own, once.
    EXPECT_EQ(mail.bounce.original_message_ids, (std::vector<std::string>{"5f1c2a9d0b7e4c3a8d6e2f1a0b9c8d7e@163.com"}));
    // The returned original's To and the notice's addresses, each once.
    EXPECT_EQ(mail.bounce.report_addresses, (std::vector<std::string>{"mail1@example.com"}));
}

TEST(IncomingMail, A163BounceWithoutItsReportPartIsStillReadFromItsGb2312Notice)
{
    // A reader that fetched only the notice: the sender and the notice say
    // what the report would.
    FetchedMail mail = fetched("bounce_163_user_unknown.eml", beijing(2027, 1, 4, 10, 5));
    ASSERT_GE(mail.parts.size(), 4u);
    EXPECT_EQ(mail.parts[0].content_type, "Text/Plain");
    EXPECT_EQ(mail.parts[0].charset, "gb2312");
    EXPECT_EQ(mail.parts[2].content_type, "Message/delivery-status");
    mail.parts.resize(1);
    mail.header = "From: Postmaster@163.com\r\nSubject: =?gb2312?B?z7XNs83L0MU=?=\r\n";
    const IncomingMail incoming = classify_incoming_mail(mail);
    EXPECT_EQ(incoming.kind, IncomingMailKind::Bounce);
    EXPECT_FALSE(incoming.bounce.delivery_status_report);
    ASSERT_EQ(incoming.bounce.recipients.size(), 1u);
    EXPECT_EQ(incoming.bounce.recipients[0].reason, BounceReason::DeadAddress);
    EXPECT_EQ(incoming.bounce.recipients[0].diagnostic, "该用户不存在");
    const IncomingMatch match = match_incoming_mail(incoming, sent_mails());
    EXPECT_EQ(match.by, MatchedBy::ReportAddress);
    EXPECT_EQ(match.entry_key, "163-mail1");
}

TEST(IncomingMail, MailThatMatchesNothingGivesNothingButNone)
{
    const auto sent = sent_mails();
    const std::pair<const char*, WallTime> cases[] = {
        {"unrelated.eml", beijing(2027, 1, 5, 8, 0)},
        // From an editor who was mailed only after this came.
        {"letter_later.eml", beijing(2027, 1, 5, 9, 59)},
        {"auto_reply_x_autoreply.eml", beijing(2027, 1, 4, 9, 59)},
    };
    for (const auto& [file, arrived] : cases) {
        SCOPED_TRACE(file);
        const IncomingMatch match = match_incoming_mail(classify_incoming_mail(fetched(file, arrived)), sent);
        EXPECT_EQ(match.kind, IncomingMatchKind::None);
        EXPECT_TRUE(match.entry_key.empty());
        EXPECT_TRUE(match.subject.empty());
        EXPECT_TRUE(match.diagnostic.empty());
    }
    // A bounce that came well before the only mail to its address: it is
    // about a mail sent some other way, and nothing of it is kept. Within a
    // quarter of an hour, two clocks may disagree.
    const std::pair<WallTime, IncomingMatchKind> dated[] = {
        {beijing(2027, 1, 4, 9, 0), IncomingMatchKind::None},
        {beijing(2027, 1, 4, 9, 55), IncomingMatchKind::Bounce},
    };
    for (const auto& [arrived, kind] : dated) {
        const IncomingMatch early =
            match_incoming_mail(classify_incoming_mail(fetched("bounce_163_rejected_by_system.eml", arrived)), sent);
        EXPECT_EQ(early.kind, kind);
        EXPECT_EQ(early.entry_key, kind == IncomingMatchKind::None ? "" : "163-mail2");
    }
    // A bounce about none of the mails sent.
    std::vector<SentMailFacts> others = {
        {"someone@example.com", "x@163.com", "", kSubject, beijing(2027, 1, 1, 0, 0), "k"}};
    const IncomingMatch bounce =
        match_incoming_mail(classify_incoming_mail(fetched("bounce_postfix.eml", beijing(2027, 1, 4, 11, 0))), others);
    EXPECT_EQ(bounce.kind, IncomingMatchKind::None);
    EXPECT_TRUE(bounce.diagnostic.empty());
}

TEST(IncomingMail, AnAutoReplyNamingTheMailIsNeverAReply)
{
    FetchedMail mail = fetched("auto_reply_auto_submitted.eml", beijing(2027, 1, 4, 10, 3));
    mail.header.insert(0, "In-Reply-To: <tencent_3C1F6A0E2B7D4C5A9E8F7061D2C3B4A5@qq.com>\r\n");
    const IncomingMatch match = match_incoming_mail(classify_incoming_mail(mail), sent_mails());
    EXPECT_EQ(match.kind, IncomingMatchKind::AutoReply);
    EXPECT_EQ(match.by, MatchedBy::Reference);
    EXPECT_EQ(match.entry_key, "qq-zhang");
}

TEST(IncomingMail, ABounceMarkedAutoSubmittedIsABounce)
{
    // Postfix marks its report Auto-Submitted: auto-replied.
    const IncomingMail mail = classify_incoming_mail(fetched("bounce_postfix.eml", beijing(2027, 1, 4, 11, 0)));
    EXPECT_EQ(mail.kind, IncomingMailKind::Bounce);
    EXPECT_EQ(mail.auto_reply_sign, AutoReplySign::None);
}

TEST(IncomingMail, TheSignOfEachAutoReplyIsTheOneItCarries)
{
    const std::pair<const char*, AutoReplySign> cases[] = {
        {"auto_reply_auto_submitted.eml", AutoReplySign::AutoSubmitted},
        {"auto_reply_x_autoreply.eml", AutoReplySign::XAutoreply},
        {"auto_reply_x_autorespond.eml", AutoReplySign::XAutorespond},
        {"auto_reply_precedence.eml", AutoReplySign::Precedence},
        {"auto_reply_subject.eml", AutoReplySign::Subject},
        // Auto-Submitted: no is a person's mail.
        {"reply_subject_only.eml", AutoReplySign::None},
    };
    for (const auto& [file, sign] : cases) {
        SCOPED_TRACE(file);
        EXPECT_EQ(classify_incoming_mail(fetched(file, beijing(2027, 1, 9, 0, 0))).auto_reply_sign, sign);
    }
}

TEST(IncomingMail, AReplyByItsSubjectNamesTheLatestMailToThatEditorBeforeIt)
{
    std::vector<SentMailFacts> sent = {
        {"li@example.org", "a@qq.com", "", kSubject, beijing(2027, 1, 2, 10, 0), "first"},
        {"li@example.org", "b@qq.com", "", kSubject, beijing(2027, 1, 6, 10, 0), "second"},
        {"li@example.org", "c@qq.com", "", kSubject, beijing(2027, 1, 20, 10, 0), "after-the-reply"},
        {"li@example.org", "d@qq.com", "", "另一部作品", beijing(2027, 1, 8, 10, 0), "other-subject"},
    };
    const IncomingMatch match = match_incoming_mail(
        classify_incoming_mail(fetched("reply_subject_only.eml", beijing(2027, 1, 9, 14, 0))), sent);
    EXPECT_EQ(match.kind, IncomingMatchKind::Reply);
    EXPECT_EQ(match.entry_key, "second");
}

TEST(IncomingMail, SentCopiesPairTheClientsMessageIdWithTheProvidersOwn)
{
    const SentCopyIds qq = read_sent_copy(fixture("sent_copy_qq.eml"));
    EXPECT_EQ(qq.own_message_id, "9a8b7c6d5e4f30211f2e3d4c5b6a7980@qq.com");
    EXPECT_EQ(qq.provider_message_id, "tencent_3C1F6A0E2B7D4C5A9E8F7061D2C3B4A5@qq.com");
    const SentCopyIds netease = read_sent_copy(fixture("sent_copy_163.eml"));
    EXPECT_EQ(netease.own_message_id, "5f1c2a9d0b7e4c3a8d6e2f1a0b9c8d7e@163.com");
    EXPECT_EQ(netease.provider_message_id, netease.own_message_id);

    const auto sent = sent_mails();
    EXPECT_EQ(entry_of_sent_copy(qq, sent), "qq-zhang");
    EXPECT_EQ(entry_of_sent_copy(netease, sent), "163-mail1");
    // Only the client's own ID pairs a copy: not the provider's, not an
    // address and subject that fit another mail.
    EXPECT_EQ(entry_of_sent_copy({"", "tencent_3C1F6A0E2B7D4C5A9E8F7061D2C3B4A5@qq.com"}, sent), std::nullopt);
    EXPECT_EQ(entry_of_sent_copy({"tencent_3C1F6A0E2B7D4C5A9E8F7061D2C3B4A5@qq.com", ""}, sent), std::nullopt);
    EXPECT_EQ(entry_of_sent_copy(read_sent_copy("From: author@qq.com\r\nTo: li@example.org\r\n"), sent), std::nullopt);
}

TEST(IncomingMail, ADeliveryReportThatRefusesNothingMatchesNothing)
{
    std::string report = fixture("dsn_delayed.eml");
    const std::string delayed = "Action: delayed";
    report.replace(report.find(delayed), delayed.size(), "Action: delivered");
    const IncomingMail mail = classify_incoming_mail(read_whole_message(report, 3, beijing(2027, 1, 4, 12, 0)));
    EXPECT_EQ(mail.kind, IncomingMailKind::DeliveryNotice);
    EXPECT_EQ(match_incoming_mail(mail, sent_mails()).kind, IncomingMatchKind::None);
}

TEST(IncomingMail, EveryCutOfABounceStillGivesAnAnswer)
{
    // A mail cut short by a dropped connection or a size bound is read as far
    // as it goes; no cut may throw or read past the bytes.
    for (const char* file : {"bounce_163_user_unknown.eml", "bounce_postfix.eml", "reply_subject_only.eml"}) {
        const std::string whole = fixture(file);
        for (size_t size = 0; size <= whole.size(); size += 7) {
            const IncomingMail mail =
                classify_incoming_mail(read_whole_message(whole.substr(0, size), 1, beijing(2027, 1, 4, 11, 0)));
            (void)match_incoming_mail(mail, sent_mails());
        }
        const IncomingMail whole_mail =
            classify_incoming_mail(read_whole_message(whole, 1, beijing(2027, 1, 9, 14, 0)));
        EXPECT_NE(match_incoming_mail(whole_mail, sent_mails()).kind, IncomingMatchKind::None) << file;
    }
}
