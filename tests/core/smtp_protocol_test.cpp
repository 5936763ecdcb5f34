/*
 * Tests the parts of the SMTP client that work on bytes and strings alone, without a server:
 * cutting replies out of a stream, decoding their text, preparing a message for DATA, and the EHLO
 * name and keywords. ReplyAssembler keeps unfinished input between calls of feed and hands out a
 * reply once its last line is complete. DataPayload likewise remembers across pieces whether a
 * line is just beginning, so each message needs a fresh object and a closing call of finish.
 * Expected results come from tables, and for dot-stuffing also from a simple reference run on
 * random messages.
 */
#include <gtest/gtest.h>

#include <QStringDecoder>

#include <algorithm>
#include <random>

#include "utils/sendEmail/smtp_protocol.h"

namespace {

bool valid_utf8(const std::string& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8);
    (void)decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

std::string data_payload(std::string_view message)
{
    std::string out;
    DataPayload payload;
    payload.append(out, message);
    payload.finish(out);
    return out;
}

}  // namespace

// A code is three digits followed by a space, a hyphen or the end of the line. Anything else gives
// -1 with the whole line kept as text and more unset: "25" is too short, and the hyphen in
// "2x0-more" does not announce another line.
TEST(ReplyLine, CodeContinuationAndTextOrCodeMinusOne)
{
    struct Case {
        std::string line;
        int code;
        bool more;
        std::string text;
    };
    const std::vector<Case> cases{
        {"250 OK", 250, false, "OK"},
        {"250-SIZE 35882577", 250, true, "SIZE 35882577"},
        {"221", 221, false, ""},
        {"535 Error: authentication failed", 535, false, "Error: authentication failed"},
        {"bye now", -1, false, "bye now"},
        {"25", -1, false, "25"},
        {"2x0-more", -1, false, "2x0-more"},
        {"", -1, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ReplyLine parsed = parse_reply_line(c.line);
        EXPECT_EQ(parsed.code, c.code);
        EXPECT_EQ(parsed.more, c.more);
        EXPECT_EQ(parsed.text, c.text);
    }
}

TEST(ReplyAssembler, MultiLineReplyFedByteByByte)
{
    ReplyAssembler assembler;
    const std::string bytes = "250-smtp.qq.com\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n";
    // Stops one byte short, so even the CR of the last line must not complete the reply; only its
    // LF does.
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        ASSERT_FALSE(assembler.feed(bytes.substr(i, 1))) << "complete too early at " << i;
    }
    const auto reply = assembler.feed(bytes.substr(bytes.size() - 1));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 250);
    EXPECT_EQ(reply->lines, (std::vector<std::string>{"smtp.qq.com", "AUTH LOGIN PLAIN", "8BITMIME"}));
    // The code is written once, before the first line, and the lines are joined with LF.
    EXPECT_EQ(reply->describe(), "250 smtp.qq.com\nAUTH LOGIN PLAIN\n8BITMIME");
}

TEST(ReplyAssembler, BytesAfterAReplyWaitForTheNextOne)
{
    ReplyAssembler assembler;
    const auto first = assembler.feed("235 ok\n221 bye\r\n");  // a bare LF ends a line too
    ASSERT_TRUE(first);
    EXPECT_EQ(first->describe(), "235 ok");
    // Feeding nothing asks for a reply already held. A caller that waited for new bytes instead
    // could wait for a reply it has already received.
    const auto second = assembler.feed({});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->describe(), "221 bye");
    EXPECT_FALSE(assembler.feed({}));
}

TEST(ReplyAssembler, LineWithoutCodeEndsTheReplyWithCodeMinusOne)
{
    ReplyAssembler assembler;
    const auto reply = assembler.feed("250-first\r\nsomething odd\r\n250 last\r\n");
    ASSERT_TRUE(reply);
    // The odd line overrides the 250 seen before it and ends the reply at once, so "250 last" is
    // not part of it. The lines gathered so far are kept for the description.
    EXPECT_EQ(reply->code, -1);
    EXPECT_EQ(reply->describe(), "-1 first\nsomething odd");
}

TEST(ReplyAssembler, EndlessLineAndEndlessReplyKeepMemoryBounded)
{
    ReplyAssembler assembler;
    const std::string chunk(16384, 'x');
    ASSERT_FALSE(assembler.feed("220 "));
    for (int i = 0; i < 640; ++i) {  // 10 MiB without a line end
        ASSERT_FALSE(assembler.feed(chunk));
        ASSERT_LE(assembler.held_bytes(), ReplyAssembler::kMaxLineBytes);
    }
    const auto reply = assembler.feed("\r\n");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 220);
    // The line is cut at the limit, not rejected, and its code survives. The 4 bytes taken off are
    // "220 ", which count towards the limit but are not text.
    EXPECT_EQ(reply->text().size(), ReplyAssembler::kMaxLineBytes - 4);

    std::string many;
    // 1000 continuation lines, fed 100 times below: 100,000 lines, none of which ends the reply.
    for (int i = 0; i < 1000; ++i) many += "250-" + std::string(100, 'y') + "\r\n";
    for (int i = 0; i < 100; ++i) {
        ASSERT_FALSE(assembler.feed(many));
        // Room for the kept lines of 100 bytes each, plus one line still unfinished.
        ASSERT_LE(assembler.held_bytes(), ReplyAssembler::kMaxLines * 100 + ReplyAssembler::kMaxLineBytes);
    }
    const auto long_reply = assembler.feed("250 end\r\n");
    ASSERT_TRUE(long_reply);
    // Surplus lines are dropped, but the closing "250 end" is still recognised and ends the reply.
    EXPECT_EQ(long_reply->lines.size(), ReplyAssembler::kMaxLines);
}

TEST(ReplyText, Utf8AsItIsElseGb18030ElseReplacement)
{
    // "登录失败，请使用授权码" in GBK, as QQ Mail sends it.
    const std::string gbk = "\xb5\xc7\xc2\xbc\xca\xa7\xb0\xdc\xa3\xac\xc7\xeb\xca\xb9\xd3\xc3\xca\xda\xc8\xa8\xc2\xeb";
    QStringDecoder gb18030("GB18030");
    // Checked first, so that a Qt without this decoder is named as the cause instead of the GBK
    // row failing with garbled text.
    ASSERT_TRUE(gb18030.isValid()) << "this Qt has no GB18030 decoder";
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The order matters: UTF-8 is tried first, so "登录失败" is not misread as GB18030. The bytes FF
    // FE fit neither encoding, and each becomes one U+FFFD, written EF BF BD.
    const std::vector<Case> cases{
        {"Authentication failed", "Authentication failed"},
        {"登录失败", "登录失败"},
        {gbk, "登录失败，请使用授权码"},
        {"bad \xff\xfe end", "bad \xef\xbf\xbd\xef\xbf\xbd end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = decode_reply_text(c.bytes);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(valid_utf8(text));
    }
}

TEST(DataPayload, DotStuffingLineEndAndTerminator)
{
    struct Case {
        std::string message;
        std::string payload;
    };
    // Only a dot that opens a line is doubled. A message ending in a lone CR still gets a full CR
    // LF, hence "\r\r\n" before the terminator.
    const std::vector<Case> cases{
        {"a\r\n.b\r\n", "a\r\n..b\r\n.\r\n"},      {".\r\n", "..\r\n.\r\n"},
        {"..x\r\ny", "...x\r\ny\r\n.\r\n"},        {"no dot. here\r\n", "no dot. here\r\n.\r\n"},
        {"ends in CR\r", "ends in CR\r\r\n.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(data_payload(c.message), c.payload);
        // The same, fed one byte at a time as the client feeds pieces.
        DataPayload payload;
        std::string out;
        for (const char ch : c.message) payload.append(out, std::string_view(&ch, 1));
        payload.finish(out);
        EXPECT_EQ(out, c.payload);
    }
}

TEST(DataPayload, SameAsStuffingTheWholeMessageHoweverItIsCut)
{
    // Every dot that opens a line doubled, a line end added when missing,
    // then the terminator: done on the whole message at once.
    const auto stuffed_whole = [](const std::string& message) {
        std::string out;
        for (size_t i = 0; i < message.size(); ++i) {
            // A bare LF also begins a new line here; no CR is needed before it.
            if (message[i] == '.' && (i == 0 || message[i - 1] == '\n')) out += '.';
            out += message[i];
        }
        const bool ends_in_crlf = message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0;
        // An empty message gets no line end, only the terminator. One that ends in a bare LF does
        // get CR LF added.
        if (!message.empty() && !ends_in_crlf) out += "\r\n";
        return out + ".\r\n";
    };
    // The fixed seed gives the same messages in every run, so a failure can be repeated.
    std::mt19937 random(5);
    // The dot is listed twice to make dots at the start of a line, the case that matters, more
    // frequent.
    const char alphabet[] = {'.', '.', '\r', '\n', 'a'};
    for (int round = 0; round < 2000; ++round) {
        std::string message(random() % 40, '\0');
        for (auto& c : message) c = alphabet[random() % sizeof alphabet];
        SCOPED_TRACE(message);
        // As the client sends it: one scratch buffer for every piece.
        DataPayload payload;
        std::string scratch;
        std::string out;
        for (size_t at = 0; at < message.size();) {
            // 0 to 5 bytes, so empty pieces occur too and must not disturb the remembered line
            // state.
            const size_t piece = std::min<size_t>(random() % 6, message.size() - at);
            // The returned view may point into scratch, so it is copied out before the next call
            // reuses the buffer.
            out += payload.stuff(std::string_view(message).substr(at, piece), scratch);
            at += piece;
        }
        std::string end;
        payload.finish(end);
        ASSERT_EQ(out + end, stuffed_whole(message));
    }
}

TEST(DataPayload, APieceWithNoDotOpeningALineIsSentAsItStands)
{
    const std::string body = "UEsDBBQABgAIAAAAIQ.x\r\nAAAAAAAAAAAAAA==\r\n";
    DataPayload payload;
    // Stale content on purpose: none of it may show up in what stuff returns.
    std::string scratch = "left from before";
    const std::string_view sent = payload.stuff(body, scratch);
    // Comparing the pointers proves that the piece was passed through without a copy; equal text
    // would not.
    EXPECT_EQ(sent.data(), body.data());
    EXPECT_EQ(sent.size(), body.size());
    // The next piece starts a line, so its dot is doubled.
    EXPECT_EQ(payload.stuff(".\r\n", scratch), "..\r\n");
}

TEST(EhloDomain, FullyQualifiedNameElseAddressLiteral)
{
    struct Case {
        std::string host;
        std::string domain;
        std::string expected;
    };
    // A host that already has a dot ignores the domain. Otherwise the two are joined, and an
    // underscore, a space, a non-ASCII letter or an empty label makes the name unusable and brings
    // the address literal.
    const std::vector<Case> cases{
        {"writer-pc", "example.org", "writer-pc.example.org"},
        {"mail.example.org", "other.org", "mail.example.org"},
        // A bare host name is never the greeting: Postfix refuses it as not
        // fully qualified, so a host without a domain greets with its address.
        {"vm", "", "[192.0.2.7]"},
        {"vm", "not a domain", "[192.0.2.7]"},
        {"DESKTOP-4F2KQ9L", "", "[192.0.2.7]"},
        {"", "example.org", "[192.0.2.7]"},
        {"MY_PC", "lan", "[192.0.2.7]"},
        {"作者的电脑", "lan", "[192.0.2.7]"},
        {"bad..name", "", "[192.0.2.7]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(ehlo_domain(c.host, c.domain, "[192.0.2.7]"), c.expected);
    }
}

TEST(EhloAnnounces, AKeywordOnALineOfItsOwnInAnyCase)
{
    const std::vector<std::string> lines{"smtp.test Hello [127.0.0.1]", "8BITMIME", "size 35882577", "AUTH PLAIN",
                                         "SIZEABLE"};
    // Matches "size 35882577": case is ignored and a parameter may follow the keyword.
    EXPECT_TRUE(ehlo_announces(lines, "SIZE"));
    EXPECT_TRUE(ehlo_announces({"greeting", "SIZE"}, "SIZE"));
    // Neither a longer word that starts with the keyword nor the keyword as another one's
    // parameter counts.
    EXPECT_FALSE(ehlo_announces({"greeting", "SIZEABLE", "AUTH SIZE"}, "SIZE"));
    // The first line is the server's greeting, whatever it says.
    EXPECT_FALSE(ehlo_announces({"SIZE"}, "SIZE"));
    EXPECT_FALSE(ehlo_announces({}, "SIZE"));
}
