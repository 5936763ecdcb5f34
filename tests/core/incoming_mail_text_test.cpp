// The readers under the incoming-mail classification: header fields, media
// types, encoded words in the character sets QQ and 163 mail arrives in,
// transfer encodings, subjects and the table of bounce diagnostics.
#include <gtest/gtest.h>

#include "utils/incomingMail/bounce_reason.h"
#include "utils/incomingMail/header_fields.h"
#include "utils/incomingMail/mail_words.h"
#include "utils/incomingMail/text_decoding.h"
#include "utils/utf8.h"

TEST(IncomingMailText, HeaderValuesDecodeToUtf8)
{
    const std::pair<const char*, const char*> cases[] = {
        {"=?gb2312?B?z7XNs83L0MU=?=", "系统退信"},
        {"=?GB2312?b?z7XNs83L0MU=?=", "系统退信"},
        {"=?gbk?B?z7XNs83L0MU=?=", "系统退信"},
        {"=?utf-8?q?Re=3A_=E6=8A=95=E7=A8=BF?=", "Re: 投稿"},
        {"=?UTF-8?Q?a_b?= =?UTF-8?Q?_c?=", "a b c"},
        // The blanks between two encoded words are no text, those beside plain text are.
        {"Re: =?utf-8?b?5oqV56i/?= x", "Re: 投稿 x"},
        {"=?utf-8?b?5oqV?=\t =?utf-8?b?56i/?=", "投稿"},
        // One GB18030 character's two bytes split over two words.
        {"=?gb18030?B?z7U=?= =?gb18030?B?zbM=?=", "系统"},
        // Words of two charsets side by side.
        {"=?gb2312?B?z7XNsw==?= =?utf-8?b?6YCA5L+h?=", "系统退信"},
        // RFC 2231's language after the charset.
        {"=?utf-8*zh?b?5oqV56i/?=", "投稿"},
        // Not encoded words: kept as written.
        {"=?utf-8?x?abc?=", "=?utf-8?x?abc?="},
        {"=?utf-8?b?abc", "=?utf-8?b?abc"},
        {"50% =? off", "50% =? off"},
        // Raw 8-bit text: UTF-8, else GB18030.
        {"\xe6\x8a\x95\xe7\xa8\xbf", "投稿"},
        {"\xcf\xb5\xcd\xb3\xcd\xcb\xd0\xc5 =?utf-8?b?5oqV56i/?=", "系统退信 投稿"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(decode_header_text(value), text);
    }
}

TEST(IncomingMailText, CharsetsAndTransferEncodings)
{
    EXPECT_EQ(decode_charset("\xcf\xb5\xcd\xb3", "GB2312"), "系统");
    EXPECT_EQ(decode_charset("\xcf\xb5\xcd\xb3", "x-gbk"), "系统");
    // A character of GB18030 beyond GBK's set (U+20087, four bytes).
    EXPECT_EQ(decode_charset("\x95\x32\x90\x31", "gb18030"), "\xf0\xa0\x82\x87");
    EXPECT_EQ(decode_charset("plain", ""), "plain");
    EXPECT_EQ(decode_charset("caf\xe9", "ISO-8859-1"), "café");
    // Bytes no decoder takes still give valid UTF-8.
    for (const char* charset : {"utf-8", "gb2312", "no-such-charset", ""}) {
        EXPECT_FALSE(first_invalid_utf8(decode_charset("\xff\xfe\x80 ok \xc3", charset))) << charset;
    }

    EXPECT_EQ(decode_transfer_encoding("5oqV\r\n56i/\r\n", "BASE64"), "投稿");
    EXPECT_EQ(decode_transfer_encoding("YQ==", "base64"), "a");
    EXPECT_EQ(decode_transfer_encoding("YWI=", "base64"), "ab");
    EXPECT_EQ(decode_transfer_encoding("a=3Db=\r\nc=\nd= \r\ne=zz=4", "Quoted-Printable"), "a=bcde=zz=4");
    EXPECT_EQ(decode_transfer_encoding("=E6=8A=95", "8bit"), "=E6=8A=95");
}

TEST(IncomingMailText, HeaderFieldsUnfoldAndAreFoundWithoutCase)
{
    const MailHeader header = MailHeader::parse(
        "Subject: =?utf-8?q?a?=\r\n =?utf-8?q?b?=\r\nFROM: x@y.com\n"
        "no colon here\r\n\tstray continuation\r\nfrom: second@y.com\r\nX-Empty:\r\n\r\nBody: not a field\r\n");
    EXPECT_EQ(header.raw_value("subject"), "=?utf-8?q?a?= =?utf-8?q?b?=");
    EXPECT_EQ(header.text("Subject"), "ab");
    EXPECT_EQ(header.raw_value("From"), "x@y.com");
    EXPECT_EQ(header.raw_value("X-Empty"), "");
    EXPECT_EQ(header.raw_value("Body"), std::nullopt);
    EXPECT_EQ(header.fields().size(), 4u);
}

TEST(IncomingMailText, MediaTypesAndTheirParameters)
{
    const MediaType report =
        parse_media_type("Multipart/REPORT; Report-Type=delivery-status;\tboundary=\"a;b\\\"c\"; charset=GB2312");
    EXPECT_EQ(report.type, "multipart/report");
    EXPECT_EQ(report.parameter("report-type"), "delivery-status");
    EXPECT_EQ(report.parameter("boundary"), "a;b\"c");
    EXPECT_EQ(report.parameter("charset"), "GB2312");
    EXPECT_EQ(parse_media_type("").type, "text/plain");
    EXPECT_EQ(parse_media_type("garbage").type, "text/plain");
}

TEST(IncomingMailText, AddressesAndMessageIds)
{
    EXPECT_EQ(addresses_in("\"Zhang, Bianji\" <zhang@example.com>, li@example.org (Li)"),
              (std::vector<std::string>{"zhang@example.com", "li@example.org"}));
    EXPECT_EQ(addresses_in("rfc822;ed2@example.org"), (std::vector<std::string>{"ed2@example.org"}));
    // In a header, a display name or comment that looks like an address is not the address.
    EXPECT_EQ(first_address("\"zhang@example.com\" <spoof@example.net>"), "spoof@example.net");
    EXPECT_EQ(first_address("spoof@example.net (zhang@example.com)"), "spoof@example.net");
    EXPECT_EQ(first_address("(a (nested zhang@example.com) comment) \"q\\\"x@y.z\" <real@example.net>"),
              "real@example.net");
    EXPECT_EQ(header_addresses("\"Li, Bianji\" <li@example.org>, zhang@example.com"),
              (std::vector<std::string>{"li@example.org", "zhang@example.com"}));
    EXPECT_EQ(first_address("rfc822; ed2@example.org"), "ed2@example.org");
    EXPECT_EQ(addresses_in("&lt;a@b.cn&gt; mailto:c@d.cn. @ x@ @y"), (std::vector<std::string>{"a@b.cn", "c@d.cn"}));
    EXPECT_EQ(message_ids_in("<a@b> (comment)\r\n <c@d>"), (std::vector<std::string>{"a@b", "c@d"}));
    EXPECT_EQ(message_ids_in("bare@id"), (std::vector<std::string>{"bare@id"}));
    EXPECT_TRUE(message_ids_in("two words").empty());
    // Brackets that hold no ID are not a bare ID either (a Sent copy read so
    // would pair with no mail, or with the wrong one).
    EXPECT_TRUE(message_ids_in("<>>>x@y>").empty());
    EXPECT_TRUE(message_ids_in("<x@y").empty());
}

TEST(IncomingMailText, ReplyPrefixesComeOffButAForwardStays)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Re: 投稿：《长夜》", "投稿：《长夜》"},
        {"RE:投稿：《长夜》", "投稿：《长夜》"},
        {"re : Re: 投稿", "投稿"},
        {"回复：投稿：《长夜》", "投稿：《长夜》"},
        {"答复: 投稿", "投稿"},
        {"Re[2]: 投稿", "投稿"},
        {"回复：Re: 投稿", "投稿"},
        {"  投稿  《长夜》 ", "投稿 《长夜》"},
        {"Fw: 投稿", "Fw: 投稿"},
        {"Fwd: Re: 投稿", "Fwd: Re: 投稿"},
        {"转发：投稿", "转发：投稿"},
        // Words that only start like a prefix.
        {"Research: 投稿", "Research: 投稿"},
        {"Re", "Re"},
    };
    for (const auto& [subject, stripped] : cases) {
        SCOPED_TRACE(subject);
        EXPECT_EQ(subject_without_reply_prefixes(subject), stripped);
    }
}

TEST(IncomingMailText, BounceAndAutoReplySubjectsAndSenders)
{
    for (const char* subject :
         {"系统退信", "退信：投稿", "Undelivered Mail Returned to Sender", "【退信】投稿", "Undeliverable: 投稿",
          "Mail delivery failed: returning message to sender", "Delivery Status Notification (Failure)"}) {
        EXPECT_TRUE(has_bounce_subject(subject)) << subject;
    }
    for (const char* subject : {"Re: 投稿", "关于退信的问题", "投稿：《退信》", ""}) {
        EXPECT_FALSE(has_bounce_subject(subject)) << subject;
    }
    for (const char* subject : {"自动回复: 投稿", "Re: 自动回复：投稿", "Automatic reply: 投稿", "Out of Office: x",
                                "[Auto Reply] 投稿", "休假中", "Auto: 投稿"}) {
        EXPECT_TRUE(has_auto_reply_subject(subject)) << subject;
    }
    for (const char* subject : {"Re: 投稿：《自动回复》", "Automobile", "投稿", ""}) {
        EXPECT_FALSE(has_auto_reply_subject(subject)) << subject;
    }
    EXPECT_TRUE(is_bounce_sender("Postmaster@163.com"));
    EXPECT_TRUE(is_bounce_sender("MAILER-DAEMON@qq.com"));
    EXPECT_TRUE(is_bounce_sender("MAILER-DAEMON"));
    EXPECT_FALSE(is_bounce_sender("postmaster.zhang@example.com"));
}

TEST(IncomingMailText, DiagnosticsAreClassifiedByTheirWordsNotTheirStatus)
{
    using R = BounceReason;
    struct Case {
        const char* diagnostic;
        const char* action;
        const char* status;
        R reason;
    };
    const Case cases[] = {
        // 163 leaves Status at 5.0.0; the words decide.
        {"SMTP error, RCPT TO: 550 5.1.1 <a@b.com>: Recipient address rejected: User unknown", "failed", "5.0.0",
         R::DeadAddress},
        {"550 Mailbox not found or access denied", "failed", "5.0.0", R::DeadAddress},
        {"550 该用户不存在", "failed", "5.0.0", R::DeadAddress},
        {"Host or domain name not found. Name service error for name=example.net", "failed", "5.4.4", R::DeadAddress},
        {"550 5.1.1 <x@y.org>... mailbox unknown", "failed", "5.1.1", R::DeadAddress},
        {"rejected by system", "failed", "5.0.0", R::ContentRefused},
        {"554 DT:SPM 163 mx14,QMCowAD3", "failed", "5.0.0", R::ContentRefused},
        {"550 Error: content rejected", "failed", "5.0.0", R::ContentRefused},
        {"550 5.7.1 Message rejected as spam", "failed", "5.7.1", R::ContentRefused},
        // A 4xx code or a delayed action is temporary, whatever the words.
        {"451 DT:SPM 163 please try again", "failed", "5.0.0", R::Temporary},
        {"450 4.2.2 User unknown for now", "failed", "5.0.0", R::Temporary},
        {"User unknown", "delayed", "5.0.0", R::Temporary},
        {"connect to mx: Connection timed out", "failed", "4.4.1", R::Temporary},
        // QQ: the editor had much mail lately; try again in some hours.
        {"550 Mailbox unavailable or access denied", "failed", "5.0.0", R::Temporary},
        // Status alone never marks an address dead.
        {"", "failed", "5.1.1", R::Unrecognised},
        {"550 5.7.0 Access denied", "failed", "5.7.0", R::Unrecognised},
        {"550 5.1.10 Recipient address has null MX", "failed", "5.0.0", R::DeadAddress},
        {"554 5.1.8 Bad sender's system address", "failed", "5.0.0", R::Unrecognised},
        {"5501 and 15.1.1 and 5.1.1.2 are no codes", "failed", "", R::Unrecognised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diagnostic);
        EXPECT_EQ(classify_bounce_diagnostic(c.diagnostic, c.action, c.status), c.reason);
    }
}
