// A look at the mailbox against a scripted server that behaves as QQ Mail's
// and 163 Mail's IMAP servers do where a real Dovecot cannot show it, and
// against servers that fail: refusing the login, never greeting, sending a
// literal past every bound, holding the wrong certificate.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "config/settings.h"
#include "support/dovecot_test_server.h"
#include "support/log_capture.h"
#include "support/scripted_imap_server.h"
#include "support/temp_data_home.h"
#include "support/test_certificates.h"
#include "utils/readEmail/mailbox_look.h"
#include "utils/readEmail/mailbox_session_gate.h"
#include "utils/readEmail/mailbox_watch_marks.h"

namespace {

using namespace std::chrono;

// Midnight UTC, which is 08:00 at the +0800 of the scripted mails.
const system_clock::time_point kSince = sys_days(year(2027) / 1 / 4);

// One mail on each side of kSince: the old one arrived on 3 January at 01:00 UTC, the new one on 4
// January at 01:30 UTC. A first look must therefore take exactly one from each folder.
std::vector<ScriptedImapMail> two_mails()
{
    return {
        {1700000001, "03-Jan-2027 09:00:00 +0800", "From: old@example.com\r\nSubject: old\r\n\r\n"},
        {1700000355, "04-Jan-2027 09:30:00 +0800", "From: Postmaster@163.com\r\nSubject: new\r\n\r\n"},
    };
}

// Leaves the roles at their default, which gives the inbox and the junk folder. The deadline is
// far above what a scripted answer takes.
MailboxLookRequest look_request(const std::string& mailbox)
{
    MailboxLookRequest request;
    request.mailbox = mailbox;
    request.code = imap_test::kCode;
    request.since = kSince;
    request.deadline = seconds(10);
    return request;
}

bool starts(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

// The command verbs in order, without tags: "a3 EXAMINE x" gives "EXAMINE".
std::vector<std::string> verbs(const std::vector<std::string>& commands)
{
    // Only the word after the tag is kept, so "a7 UID FETCH ..." gives "UID". Whatever follows UID
    // has to be looked for in the whole line.
    std::vector<std::string> out;
    for (const std::string& line : commands) {
        const size_t space = line.find(' ');
        const std::string rest = space == std::string::npos ? line : line.substr(space + 1);
        out.push_back(rest.substr(0, rest.find(' ')));
    }
    return out;
}

class ImapProviderQuirksTest : public DataHomeTest {};

}  // namespace

// The three looks build on each other: the first leaves a mark for each folder, the second starts
// from those marks, and the third from an inbox mark set back by hand. The server's command list
// grows through all of them.
TEST_F(ImapProviderQuirksTest, Mail163LooksInTheOrderItNeedsAndNeverSearches)
{
    ScriptedImapOptions options;
    options.profile = "163";
    options.mails = two_mails();
    ScriptedImapServer server(options);
    // Declared after the server, so the route is taken back before the server it points to goes
    // away.
    ScopedImapRoute route(server.route());

    const MailboxLook first = look_at_mailbox(look_request(imap_test::kMailbox163));
    ASSERT_FALSE(first.failure) << first.failure->text;
    EXPECT_FALSE(first.idle_offered);
    // The junk folder by its special-use marker, opened by its wire name and
    // shown decoded.
    ASSERT_EQ(first.folders.size(), 2u);
    EXPECT_EQ(first.folders[1].wire_name, "&V4NXPpCuTvY-");
    EXPECT_EQ(first.folders[1].display_name, "垃圾邮件");
    // UIDVALIDITY 1 and no UIDNEXT: the mail since the date is found by its
    // INTERNALDATE, large sparse UIDs and all.
    ASSERT_EQ(first.mails.size(), 2u);  // one in each folder
    EXPECT_EQ(first.mails[0].uid, 1700000355u);
    // 09:30 at +0800 is 01:30 UTC.
    EXPECT_EQ(first.mails[0].internal_date, sys_days(year(2027) / 1 / 4) + hours(1) + minutes(30));

    // Nothing before LOGIN (163 answers it all with BAD), ID before any
    // EXAMINE, the capabilities after the login, no SEARCH at all.
    const auto first_verbs = verbs(server.commands());
    ASSERT_GE(first_verbs.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(first_verbs.begin(), first_verbs.begin() + 4),
              (std::vector<std::string>{"LOGIN", "ID", "CAPABILITY", "LIST"}));
    EXPECT_EQ(std::count(first_verbs.begin(), first_verbs.end(), "SEARCH"), 0);
    const auto sent = server.commands();
    // The count of verbs would miss "UID SEARCH", whose verb is "UID", so the whole lines are
    // checked as well.
    for (const std::string& line : sent) EXPECT_EQ(line.find("SEARCH"), std::string::npos) << line;
    EXPECT_EQ(sent[1], "a2 ID (\"name\" \"Scrivora Client\" \"version\" \"" + std::string(VERSION_TEXT) + "\")");
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& l) {
        return l.find("EXAMINE \"&V4NXPpCuTvY-\"") != std::string::npos;
    }));

    // A second look asks for the UIDs after the last one seen; "n:*" names
    // the last mail all the same, which is not taken for new, and no header
    // is fetched again.
    const size_t before = server.commands().size();
    const MailboxLook second = look_at_mailbox(look_request(imap_test::kMailbox163));
    ASSERT_FALSE(second.failure) << second.failure->text;
    EXPECT_TRUE(second.mails.empty());
    const auto lines = server.commands();
    // Only what the second look sent; the first one's header fetches would fail the check below.
    const std::vector<std::string> later(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    // The range starts one above the highest UID seen, 1700000355, and is asked for once in each
    // folder.
    EXPECT_EQ(
        std::count_if(later.begin(), later.end(),
                      [](const std::string& l) { return l.find("UID FETCH 1700000356:* (UID)") != std::string::npos; }),
        2);  // INBOX and junk
    for (const std::string& line : later) EXPECT_EQ(line.find("HEADER"), std::string::npos) << line;

    // A mail after the mark: found by its UID, then its headers fetched.
    ASSERT_TRUE(save_folder_mark(imap_test::kMailbox163, "INBOX", {1, 1700000001}));
    const MailboxLook third = look_at_mailbox(look_request(imap_test::kMailbox163));
    ASSERT_FALSE(third.failure) << third.failure->text;
    // One mail, not two: only the inbox mark was set back, and the junk folder still has its own.
    ASSERT_EQ(third.mails.size(), 1u);
    EXPECT_EQ(third.mails[0].uid, 1700000355u);
    EXPECT_NE(third.mails[0].header_bytes.find("Subject: new"), std::string::npos);
}

TEST_F(ImapProviderQuirksTest, Mail163UnsafeLoginRefusalEndsTheLookWithItsText)
{
    ScriptedImapOptions options;
    options.profile = "163";
    // LOGIN itself succeeds here. The server turns the client away later, at EXAMINE, so the
    // failure is of the Protocol kind and not LoginRefused, and the password is not blamed.
    options.id_accepted = false;
    ScriptedImapServer server(options);
    ScopedImapRoute route(server.route());

    const MailboxLook look = look_at_mailbox(look_request(imap_test::kMailbox163));
    ASSERT_TRUE(look.failure);
    EXPECT_EQ(look.failure->kind, ImapFailureKind::Protocol);
    EXPECT_EQ(look.failure->server_text, "EXAMINE Unsafe Login. Please contact kefu@188.com for help");
}

TEST_F(ImapProviderQuirksTest, QqGreetingIsAwaitedAndItsFoldersKnownByName)
{
    ScriptedImapOptions options;
    options.profile = "qq";
    // The pause gives a client that writes too early time to do so; the scripted server would note
    // such lines as "#dropped".
    options.greeting_pause = milliseconds(300);
    options.mails = two_mails();
    ScriptedImapServer server(options);
    ScopedImapRoute route(server.route());

    MailboxLookRequest request = look_request(imap_test::kMailbox);
    // The Sent folder is looked at only when asked for, so the roles are named here.
    request.roles = {FolderRole::Inbox, FolderRole::Junk, FolderRole::Sent};
    const MailboxLook look = look_at_mailbox(request);
    ASSERT_FALSE(look.failure) << look.failure->text;
    EXPECT_TRUE(look.idle_offered);
    ASSERT_EQ(look.folders.size(), 3u);
    EXPECT_EQ(look.folders[1].wire_name, "Junk");
    EXPECT_EQ(look.folders[2].wire_name, "Sent Messages");
    // The one mail since the date, once in each of the three folders.
    EXPECT_EQ(look.mails.size(), 3u);
    // The transcript is complete only when the connection has closed; reading it earlier could
    // miss a late line.
    ASSERT_TRUE(server.wait_for_closed(1));
    // Nothing was written before the greeting, so QQ dropped nothing.
    for (const std::string& line : server.transcript()) EXPECT_FALSE(starts(line, "#dropped")) << line;
    // A bounce-looking mail of one part: its body is fetched, bounded.
    const auto lines = server.commands();
    // PEEK leaves the mail unread for its owner, and "<0.16384>" asks for no more than the first
    // 16384 bytes.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("UID FETCH 1700000355 (UID BODY.PEEK[1]<0.16384>)") != std::string::npos;
    }));
}

TEST_F(ImapProviderQuirksTest, RefusedLoginIsItsOwnKindWithTheServersText)
{
    const std::string qq_refusal =
        "Login fail. Account is abnormal, service is not open, password is incorrect, login frequency limited, or "
        "system is busy.";
    ScriptedImapOptions options;
    options.login_refusal = qq_refusal;
    ScriptedImapServer server(options);
    ScopedImapRoute route(server.route());
    // Set up before the look, so that what the look logs is caught.
    LogCapture log;

    const MailboxLook look = look_at_mailbox(look_request(imap_test::kMailbox));
    ASSERT_TRUE(look.failure);
    EXPECT_EQ(look.failure->kind, ImapFailureKind::LoginRefused);
    EXPECT_EQ(look.failure->server_text, qq_refusal);
    ASSERT_TRUE(server.wait_for_closed(1));
    const auto sent = verbs(server.commands());
    EXPECT_EQ(server.commands().front(), std::string("a1 LOGIN \"author@qq.com\" \"") + imap_test::kCode + "\"");
    // A refusal is final for this look: no second try with the same code, which a server that
    // limits login frequency could hold against the mailbox, and no further command such as ID.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "LOGIN"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "ID"), 0);
    // The code has to go out in the LOGIN line, as checked above, but must not turn up in the log.
    EXPECT_EQ(log.all_text().find(imap_test::kCode), std::string::npos);
}

TEST_F(ImapProviderQuirksTest, ServersThatBreakTheExchange)
{
    struct Row {
        std::string name;
        ScriptedImapOptions options;
        ImapFailureKind kind;
        std::string text_part;
        size_t commands;  // lines the client got to send
    };
    // Each script fails at a different stage, and the count in its row tells how far the client
    // got. Without a greeting, or with a certificate that does not verify, it is 0: the login code
    // never leaves.
    ScriptedImapOptions silent;
    silent.greets = false;
    ScriptedImapOptions stops;
    stops.silent_after = "LIST";
    ScriptedImapOptions oversized;
    oversized.oversized_literal = true;
    oversized.mails = two_mails();
    ScriptedImapOptions wrong_host;
    wrong_host.cert_file = test_certificates().wrong_host_cert;
    wrong_host.key_file = test_certificates().wrong_host_key;
    const std::vector<Row> rows{
        {"never greets", silent, ImapFailureKind::Network, "no complete response", 0},
        {"stops answering", stops, ImapFailureKind::Network, "LIST: no complete response", 4},
        {"oversized literal", oversized, ImapFailureKind::Protocol, "a literal of 5000000 bytes", 6},
        {"certificate for another host", wrong_host, ImapFailureKind::Tls, "does not verify", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedImapServer server(row.options);
        // The short timeout of the route ends the wait on a silent server, long before the look's
        // deadline of 10 seconds.
        ScopedImapRoute route(server.route(milliseconds(400)));
        const MailboxLook look = look_at_mailbox(look_request(imap_test::kMailbox));
        ASSERT_TRUE(look.failure);
        EXPECT_EQ(look.failure->kind, row.kind);
        EXPECT_NE(look.failure->text.find(row.text_part), std::string::npos) << look.failure->text;
        // The session ends at the failure: at most a LOGOUT follows.
        const auto sent = server.commands();
        EXPECT_GE(sent.size(), row.commands);
        EXPECT_LE(sent.size(), row.commands + 1);
    }
}

TEST_F(ImapProviderQuirksTest, OneConnectionAtATimePerMailbox)
{
    ScriptedImapServer server;
    ScopedImapRoute route(server.route());
    {
        // The lease goes by mailbox whatever the case of its letters: this spelling also blocks
        // the lower-case address used below.
        const auto held = MailboxSessionLease::try_take("Author@QQ.com");
        ASSERT_TRUE(held);
        const MailboxLook busy = look_at_mailbox(look_request(imap_test::kMailbox));
        ASSERT_TRUE(busy.failure);
        // A look that finds the mailbox taken fails at once instead of waiting. Another mailbox
        // can still be taken.
        EXPECT_EQ(busy.failure->kind, ImapFailureKind::Busy);
        EXPECT_FALSE(MailboxSessionLease::try_take(imap_test::kMailbox));
        EXPECT_TRUE(MailboxSessionLease::try_take(imap_test::kMailbox163));
    }
    // The block has ended and given the lease back, so the same look now goes through.
    const MailboxLook free = look_at_mailbox(look_request(imap_test::kMailbox));
    EXPECT_FALSE(free.failure) << free.failure->text;
    const auto lines = server.transcript();
    // Two looks but one connection: the busy one was turned away before it connected.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "#accept"), 1);
}

TEST_F(ImapProviderQuirksTest, WaitingForMailPollsWhereThereIsNoIdle)
{
    ScriptedImapOptions options;
    options.profile = "163";
    options.mails = two_mails();
    // The new mail is announced in answer to a NOOP, so the first poll finds it and exactly one
    // NOOP is sent, well within the 5 seconds.
    options.mail_on_noop = true;
    ScriptedImapServer server(options);
    ScopedImapRoute route(server.route());

    const NewMailWait waited =
        wait_for_new_mail(imap_test::kMailbox163, imap_test::kCode, seconds(5), milliseconds(50));
    ASSERT_FALSE(waited.failure) << waited.failure->text;
    EXPECT_FALSE(waited.idle_offered);
    EXPECT_TRUE(waited.new_mail);
    const auto sent = verbs(server.commands());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "NOOP"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "IDLE"), 0);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3),
              (std::vector<std::string>{"LOGIN", "ID", "CAPABILITY"}));
}

TEST_F(ImapProviderQuirksTest, TheLoginsStringsAreQuotedOrNotSentAtAll)
{
    ScriptedImapOptions options;
    options.login_refusal = "Login fail.";
    ScriptedImapServer server(options);
    ScopedImapRoute route(server.route());
    MailboxLookRequest request = look_request(imap_test::kMailbox);
    // Both characters that need a backslash inside a quoted string. Sent bare, the quote would end
    // the string early and garble the command.
    request.code = "a\"b\\c";
    const MailboxLook quoted = look_at_mailbox(request);
    ASSERT_TRUE(quoted.failure);
    EXPECT_EQ(quoted.failure->kind, ImapFailureKind::LoginRefused);
    ASSERT_TRUE(server.wait_for_closed(1));
    EXPECT_EQ(server.commands().front(), "a1 LOGIN \"author@qq.com\" \"a\\\"b\\\\c\"");

    // A code that a quoted string cannot carry never leaves this side.
    for (const char* code : {"ab\r\na2 LOGOUT", "码"}) {
        // The first code would end the LOGIN line and start a command of its own, "a2 LOGOUT"; the
        // second is not ASCII. Both fail as Local, since the server had no part in it.
        request.code = code;
        const MailboxLook refused = look_at_mailbox(request);
        ASSERT_TRUE(refused.failure);
        EXPECT_EQ(refused.failure->kind, ImapFailureKind::Local);
    }
    // The refused looks did connect, so three connections have closed by now, yet a single LOGIN
    // was written among them.
    ASSERT_TRUE(server.wait_for_closed(3));
    const auto sent = verbs(server.commands());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "LOGIN"), 1);
}
