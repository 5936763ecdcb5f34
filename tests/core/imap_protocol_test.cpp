// The byte-level rules of IMAP as the client reads and writes them: the
// response reader and its bounds, the values inside responses, status
// lines, quoted strings, folder names, body structures and dates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/readEmail/imap_body_structure.h"
#include "utils/readEmail/imap_response.h"
#include "utils/readEmail/imap_text.h"
#include "utils/readEmail/mailbox_look.h"

namespace {

// Plays a connection: cuts the stream into reads of that many bytes and collects the responses in
// order. The piece must be at least 1, since a piece of 0 would never move forward.
std::vector<ImapResponse> read_all(const std::string& stream, size_t piece)
{
    std::vector<ImapResponse> out;
    ImapResponseReader reader;
    // The end is included, so a stream that divides evenly into pieces ends with an empty read.
    // substr allows a start equal to the size and throws past it, which the condition rules out.
    for (size_t at = 0; at <= stream.size(); at += piece) {
        auto got = reader.feed(std::string_view(stream).substr(at, piece));
        while (got) {
            out.push_back(std::move(*got));
            // A feed hands back at most one response, and an empty feed asks for the next one
            // among the bytes already held. One read may carry several responses, so this goes on
            // until nothing whole is left.
            got = reader.feed({});
        }
    }
    return out;
}

// For tests that need a single response. The piece is one byte longer than the stream, so there is
// exactly one read, even for an empty stream.
ImapResponse one(const std::string& stream)
{
    const auto all = read_all(stream, stream.size() + 1);
    EXPECT_EQ(all.size(), 1u) << stream;
    // EXPECT lets the helper go on after a wrong count, so there must be something to return: a
    // response of one empty line, which callers can look at without reading past an empty list.
    return all.empty() ? ImapResponse{{""}, {}} : all.front();
}

}  // namespace

TEST(ImapResponseReader, ResponsesAndLiteralsWhateverTheReadSizes)
{
    const std::string stream =
        "* OK ready\r\n"
        "* 1 FETCH (UID 7 BODY[HEADER.FIELDS (FROM)] {21}\r\nFrom: a@b.c\r\n\r\n}{3}\r\n BODY[1] {0}\r\n)\r\n"
        "* 2 EXISTS\n"  // a bare LF ends a line too
        "a1 OK done\r\n";
    // Reads of 1 byte split each CRLF and each "{21}" marker, 2 and 7 bytes cut at shifting
    // places, and the last size brings all four responses in one read. The outcome must be the
    // same.
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{7}, stream.size()}) {
        SCOPED_TRACE(piece);
        const auto all = read_all(stream, piece);
        ASSERT_EQ(all.size(), 4u);
        EXPECT_EQ(all[0].lines, std::vector<std::string>{"* OK ready"});
        // The first literal is 13 bytes of header line, 2 of blank line and 6 of "}{3}" with its
        // line end, 21 in all. The "{3}" lies inside those bytes, so it must not open a literal of
        // its own.
        ASSERT_EQ(all[1].literals.size(), 2u);
        // A literal holds whatever bytes it announced, braces and line ends included.
        EXPECT_EQ(all[1].literals[0], "From: a@b.c\r\n\r\n}{3}\r\n");
        EXPECT_EQ(all[1].literals[1], "");
        // Even an empty literal splits its response: the text after "{0}" starts a new line, here
        // the lone closing bracket.
        EXPECT_EQ(all[1].lines.back(), ")");
        EXPECT_EQ(all[2].first_line(), "* 2 EXISTS");
        EXPECT_EQ(all[3].tag(), "a1");
    }
}

TEST(ImapResponseReader, EveryBoundBreaksTheStreamForGood)
{
    struct Row {
        std::string name;
        std::string stream;
        std::string error_part;
    };
    const std::vector<Row> rows{
        {"line without end", "* OK " + std::string(ImapResponseReader::kMaxLineBytes + 1, 'x'), "a line of more than"},
        {"literal past the bound",
         "* 1 FETCH (BODY[] {" + std::to_string(ImapResponseReader::kMaxLiteralBytes + 1) + "}\r\n",
         "a literal of 1048577 bytes"},

        {"response past the bound",
         [] {
             // Each literal is exactly as long as a single one may be, so none fails by itself and
             // it is their sum that breaks the bound.
             std::string s = "* 1 FETCH (";
             const std::string literal(ImapResponseReader::kMaxLiteralBytes, 'y');
             for (int i = 0; i < 3; ++i) s += "X {" + std::to_string(literal.size()) + "}\r\n" + literal;
             return s;
         }(),
         "a response of more than"},
    };
    // Too long to be a size, "{99999999999}" announces nothing: the line is whole.
    EXPECT_TRUE(ImapResponseReader().feed("* 1 FETCH (BODY[] {99999999999}\r\n"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImapResponseReader reader;
        EXPECT_FALSE(reader.feed(row.stream));
        EXPECT_NE(reader.error().find(row.error_part), std::string::npos) << reader.error();
        // After a failure the reader lets go of what it held, and the well-formed line fed next is
        // refused too: where the next response starts can no longer be known.
        EXPECT_EQ(reader.held_bytes(), 0u);
        EXPECT_FALSE(reader.feed("a1 OK fine\r\n"));
    }
}

TEST(ImapValues, AtomsStringsListsLiteralsAndSections)
{
    const ImapResponse response =
        one("* 12 FETCH (UID 7 FLAGS (\\Seen) INTERNALDATE \"04-Jan-2027 09:00:00 +0800\" "
            "BODY[HEADER.FIELDS (FROM TO)]<0> {5}\r\nab\"\\c)\r\n");
    // The 3 passes over "*", "12" and "FETCH"; what remains is one bracketed list. For the LIST
    // response below, 2 words come first.
    const auto values = parse_imap_values(response, 3);
    ASSERT_TRUE(values) << values.error();
    ASSERT_EQ(values->size(), 1u);
    const auto& items = (*values)[0].items;
    // UID, 7, FLAGS, its list, INTERNALDATE, its string, the BODY section and the literal make
    // eight. The section counts once, although it has spaces and brackets inside.
    ASSERT_EQ(items.size(), 8u);
    EXPECT_TRUE(items[0].is_atom("uid"));
    EXPECT_EQ(items[2].kind, ImapValue::Kind::Atom);
    EXPECT_EQ(items[3].items.at(0).text, "\\Seen");
    EXPECT_EQ(items[5].kind, ImapValue::Kind::String);
    EXPECT_EQ(items[6].text, "BODY[HEADER.FIELDS (FROM TO)]<0>");
    // A literal is taken as it stands: its quote and backslash are two of the 5 announced bytes,
    // not escapes. The quoted string in the next response does have its escapes undone.
    EXPECT_EQ(items[7].text, "ab\"\\c");

    const ImapResponse escaped = one("* LIST (\\HasNoChildren) \"/\" \"a \\\"b\\\\\" NIL\r\n");
    const auto list = parse_imap_values(escaped, 2);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ((*list)[2].text, "a \"b\\");
    EXPECT_TRUE((*list)[3].is_nil());
    // NIL reads as an empty string for callers that don't care, while is_nil still tells it from a
    // real "".
    EXPECT_EQ((*list)[3].string_or_empty(), "");

    // Each is a whole line to the response reader, so one() passes it on and the refusal has to
    // come from the value parser: an open list, an open string, a stray bracket, an open section.
    for (const std::string& bad : std::vector<std::string>{"* 1 FETCH (UID 1\r\n", "* 1 FETCH (A \"open)\r\n",
                                                           "* 1 FETCH )\r\n", "* 1 FETCH (BODY[1 x)\r\n"}) {
        SCOPED_TRACE(bad);
        const auto values_of_bad = parse_imap_values(one(bad), 3);
        EXPECT_FALSE(values_of_bad);
        EXPECT_FALSE(values_of_bad.error().empty());
    }
    std::string deep = "* 1 FETCH ";
    for (int i = 0; i <= kMaxImapListDepth; ++i) deep += "(";
    deep += "\r\n";
    EXPECT_FALSE(parse_imap_values(one(deep), 3));
}

TEST(ImapValues, StatusLines)
{
    const auto tagged = parse_status_line(one("a3 no [ALERT] Login fail. Account is abnormal\r\n"));
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->tag, "a3");
    // The status is compared in capitals whatever the server wrote, and the bracketed code is
    // taken out of the text that follows it.
    EXPECT_EQ(tagged->status, "NO");
    EXPECT_EQ(tagged->code, "ALERT");
    EXPECT_EQ(tagged->text, "Login fail. Account is abnormal");
    const auto code = parse_status_line(one("* OK [UIDVALIDITY 1799083848] UIDs valid\r\n"));
    ASSERT_TRUE(code);
    EXPECT_EQ(split_code(code->code), (std::pair<std::string, std::string>{"UIDVALIDITY", "1799083848"}));
    // QQ answers in GBK: the text arrives as UTF-8.
    const auto gbk = parse_status_line(one("a1 NO \xb5\xc7\xc2\xbc\xca\xa7\xb0\xdc\r\n"));
    ASSERT_TRUE(gbk);
    EXPECT_EQ(gbk->text, "登录失败");
    // Untagged data and a continuation line carry no status, so they give nothing rather than a
    // half-filled result.
    EXPECT_FALSE(parse_status_line(one("* 3 EXISTS\r\n")));
    EXPECT_FALSE(parse_status_line(one("+ idling\r\n")));
}

TEST(ImapText, QuotedStringsAndModifiedUtf7)
{
    EXPECT_EQ(imap_quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(imap_quoted(""), "\"\"");
    // A quoted string cannot hold a line end, a NUL or bytes beyond ASCII, and no escape helps, so
    // these fail. The NUL row gives its length, or the string would stop at "a".
    for (const std::string& bad : std::vector<std::string>{std::string("a\r\nb"), std::string("a\nb"),
                                                           std::string("a\0b", 3), std::string("码")}) {
        EXPECT_FALSE(imap_quoted(bad)) << bad;
    }
    // The wire form goes between "&" and "-" in a base64 that writes "," for "/", as "&U,BTFw-"
    // shows; "&-" is a plain "&". A name that breaks the rules comes back whole, so there is still
    // something to show.
    const std::vector<std::pair<std::string, std::string>> names{
        {"INBOX", "INBOX"},
        {"&XfJT0ZAB-", "已发送"},
        {"&V4NXPpCuTvY-", "垃圾邮件"},
        {"&UXZO1mWHTvZZOQ-", "其他文件夹"},
        {"Sent Messages", "Sent Messages"},
        {"A&-B", "A&B"},
        {"~peter/mail/&U,BTFw-/&ZeVnLIqe-", "~peter/mail/台北/日本語"},
        // Not modified UTF-7: shown as the wire name.
        {"&XfJT0ZAB", "&XfJT0ZAB"},
        {"&AGE-", "&AGE-"},  // a shifted "a"
        {"&2D0-", "&2D0-"},  // half a surrogate pair
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& [wire, shown] : names) EXPECT_EQ(decode_modified_utf7(wire), shown) << wire;
}

TEST(ImapBodyStructure, PartsWithTheirSections)
{
    // 163's report as Dovecot describes it, capitalised types and all.
    const ImapResponse response = one(
        "* 3 FETCH (BODYSTRUCTURE (((\"Text\" \"Plain\" (\"charset\" \"GB2312\") NIL NIL \"base64\" 42 1 NIL NIL NIL)"
        "(\"Text\" \"HTML\" (\"charset\" \"gb2312\") NIL NIL \"base64\" 58 1 NIL NIL NIL) \"Alternative\" "
        "(\"boundary\" \"x\") NIL NIL)(\"Message\" \"delivery-status\" NIL NIL NIL \"7BIT\" 200 NIL NIL NIL)"
        "(\"Message\" \"Rfc822\" NIL NIL NIL \"7BIT\" 300 (NIL NIL NIL NIL NIL NIL NIL NIL NIL NIL) "
        "(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 10 1 NIL NIL NIL) 9 NIL NIL NIL) \"report\" "
        "(\"report-type\" \"delivery-status\") NIL NIL))\r\n");
    const auto values = parse_imap_values(response, 3);
    ASSERT_TRUE(values) << values.error();
    const auto parts = parse_body_structure((*values)[0].items.at(1));
    ASSERT_TRUE(parts);
    std::vector<std::string> shown;
    for (const MailPartInfo& part : *parts) {
        shown.push_back(part.section + " " + part.media_type + " " + part.charset + " " + part.encoding);
    }
    // The root has an empty section and its children count from 1, with "1.1" inside "1".
    // Multiparts have neither charset nor encoding, hence the two trailing spaces. The returned
    // message stays one part: its inner text is not listed.
    EXPECT_EQ(shown, (std::vector<std::string>{" multipart/report  ", "1 multipart/alternative  ",
                                               "1.1 text/plain gb2312 base64", "1.2 text/html gb2312 base64",
                                               "2 message/delivery-status  7bit", "3 message/rfc822  7bit"}));
    EXPECT_EQ(parts->at(4).size, 200u);
    // Of the report, the plain text is fetched but not its HTML twin, then the delivery status,
    // and only the headers of the returned original.
    EXPECT_EQ(parts_a_bounce_needs("From: Postmaster@163.com\r\n", *parts),
              (std::vector<std::string>{"1.1", "2", "3.HEADER"}));

    const ImapResponse single = one("* 1 FETCH (BODYSTRUCTURE (\"TEXT\" \"PLAIN\" NIL NIL NIL \"8BIT\" 6 1))\r\n");
    const auto plain = parse_body_structure(parse_imap_values(single, 3)->at(0).items.at(1));
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->size(), 1u);
    EXPECT_EQ(plain->at(0).section, "1");
    EXPECT_EQ(parts_a_bounce_needs("From: MAILER-DAEMON@qq.com\r\n", *plain), std::vector<std::string>{"1"});
    // It is the sender that makes a mail look like a bounce; the word in a subject does not count,
    // and then no body is asked for.
    EXPECT_TRUE(parts_a_bounce_needs("From: editor@example.com\r\nSubject: postmaster\r\n", *plain).empty());

    // All three parse as values, so the refusal is the body structure's own: no list at all, a
    // type without its subtype, and a multipart whose parts are followed by no subtype.
    for (const std::string& bad :
         std::vector<std::string>{"* 1 FETCH (BODYSTRUCTURE NIL)\r\n", "* 1 FETCH (BODYSTRUCTURE (\"TEXT\"))\r\n",
                                  "* 1 FETCH (BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" NIL NIL NIL \"8BIT\" 6 1)))\r\n"}) {
        const auto v = parse_imap_values(one(bad), 3);
        ASSERT_TRUE(v) << bad;
        EXPECT_FALSE(parse_body_structure(v->at(0).items.at(1))) << bad;
    }
}

TEST(ImapDates, InternalDates)
{
    using namespace std::chrono;
    const auto utc = [](int y, unsigned m, unsigned d, int h, int min) {
        return sys_days(year(y) / m / d) + hours(h) + minutes(min);
    };
    EXPECT_EQ(parse_internal_date("04-Jan-2027 09:00:00 +0800"), utc(2027, 1, 4, 1, 0));
    EXPECT_EQ(parse_internal_date(" 4-Jan-2027 09:00:00 +0800"), utc(2027, 1, 4, 1, 0));
    // A negative offset is added to reach UTC: 23:30 plus 1:30 is 01:00 on the next day, here in
    // the next year too.
    EXPECT_EQ(parse_internal_date("31-dec-2026 23:30:00 -0130"), utc(2027, 1, 1, 1, 0));
    // Some of these break the fixed layout, others only the calendar or the clock, like 31
    // February or hour 25. Year 9999 is well formed and refused all the same.
    for (const std::string& bad : std::vector<std::string>{
             "", "04-Foo-2027 09:00:00 +0800", "31-Feb-2027 09:00:00 +0800", "04-Jan-2027 9:00:00 +0800",
             "04-Jan-2027 09:00:00 0800", "04-Jan-2027 25:00:00 +0800", "04-Jan-2027 09:00:00 +08000",
             "04-Jan-9999 09:00:00 +0800"}) {
        EXPECT_FALSE(parse_internal_date(bad)) << bad;
    }
}
