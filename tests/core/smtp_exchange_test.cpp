// Both mail operations against a scripted SMTP server, for the replies and
// failures a real server will not produce on demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "mail_test_helpers.h"
#include "support/scripted_smtp_server.h"
#include "support/test_certificates.h"
#include "utils/sendEmail/send_email.h"

namespace {

using namespace std::chrono_literals;
using R = ScriptedReply;

// "登录失败，请使用授权码登录" in GBK, as QQ Mail answers a failed login.
const std::string kGbkRefusal =
    "\xb5\xc7\xc2\xbc\xca\xa7\xb0\xdc\xa3\xac\xc7\xeb\xca\xb9\xd3\xc3\xca\xda\xc8\xa8\xc2\xeb\xb5\xc7\xc2\xbc";

// One scripted server and what each of the two operations must make of it. The rows are
// brace-initialised by position, and send and check have the same type, so swapping those two
// still compiles and only shows up as a wrong expectation.
struct Row {
    std::string name;
    ScriptedSmtpOptions script;
    Outcome send;                     // send_email's answer
    // Compared as a whole list, so an empty one demands that the send logged no error. It is
    // independent of send.ok: a QUIT answered with 421 leaves the mail sent and still logs one
    // line.
    std::vector<std::string> errors;  // send_email's ERROR lines
    Outcome check;                    // check_smtp_connection's answer
};

// Keys are the commands, with DATA_END for the final ".". Commands left out still get a willing
// answer: the rows that script only QUIT expect the mail to go through.
ScriptedSmtpOptions with(std::map<std::string, ScriptedReply> replies)
{
    ScriptedSmtpOptions script;
    script.replies = std::move(replies);
    return script;
}

// The greeting has a field of its own because it answers no command: an SMTP server speaks first,
// before the client has sent anything.
ScriptedSmtpOptions with_greeting(ScriptedReply greeting)
{
    ScriptedSmtpOptions script;
    script.greeting = std::move(greeting);
    return script;
}

Outcome smtp_error(const std::string& e) { return {false, "邮件服务器 SMTP 错误，" + e}; }

// The log words a failure differently from the answer returned to the caller, so a row builds both
// from the same server text: "-1 bye" goes once through smtp_error and once through this.
std::string smtp_error_line(const std::string& e) { return "SMTP 错误，错误信息：" + e; }

// Adds the loop body shared by the table tests to the MailTest fixture. Tests that need the
// server's port or the commands it received set up their own server and route instead.
class SmtpExchangeTest : public MailTest {
protected:
    // Runs check_smtp_connection, then send_email, each against a fresh
    // server that follows `row.script`.
    void run(const Row& row, std::chrono::milliseconds timeout = 5s)
    {
        SCOPED_TRACE(row.name);
        {
            // The inner block ends this route and server before the second pair is made, so the
            // send cannot reach the server of the login check. The route is declared last and
            // therefore goes first, before the server it points to.
            ScriptedSmtpServer server(row.script);
            ScopedSmtpRoute route(server.route(timeout));
            EXPECT_EQ(check_smtp_connection(smtp_test::kSender, smtp_test::kAuthCode), row.check);
        }
        ScriptedSmtpServer server(row.script);
        ScopedSmtpRoute route(server.route(timeout));
        // Drops what the login check logged, so that the lines read after the send belong to the
        // send alone.
        new_log_lines();
        EXPECT_EQ(send_email(valid_mail()), row.send);
        const OutcomeLines seen = new_outcome_lines();
        EXPECT_EQ(seen.errors, row.errors);
        // The INFO line stands for a mail sent without any error.
        EXPECT_EQ(seen.sent_line, row.send.ok && row.errors.empty());
    }
};

}  // namespace

// The login check sends no mail, so rows that spoil MAIL, DATA or DATA_END expect it to succeed,
// while a bad greeting, EHLO or AUTH fails both operations. A bad answer to QUIT splits them: the
// send has its mail accepted and stays a success, the check has nothing to fall back on and fails.
// Hanging up on QUIT is no error for either.
TEST_F(SmtpExchangeTest, RepliesTheServerGives)
{
    // A reply without a code is reported as -1 followed by the whole line, so "bye" becomes "-1
    // bye". The hyphen in "hello-1 there" does not make it a continuation line.
    const std::vector<Row> rows{
        {"willing server", {}, {true, "成功"}, {}, {true, "连接成功"}},
        {"greeting other than 220",
         with_greeting(R::send("554 5.3.2 No service here\r\n")),
         smtp_error("554 5.3.2 No service here"),
         {smtp_error_line("554 5.3.2 No service here")},
         smtp_error("554 5.3.2 No service here")},
        {"greeting without a code",
         with_greeting(R::send("hello-1 there\r\n")),
         smtp_error("-1 hello-1 there"),
         {smtp_error_line("-1 hello-1 there")},
         smtp_error("-1 hello-1 there")},
        // The message was accepted: a bad answer to QUIT cannot unsend it.
        {"QUIT answered other than 221",
         with({{"QUIT", R::send("421 4.3.0 Closing\r\n")}}),
         {true, "成功"},
         {smtp_error_line("421 4.3.0 Closing")},
         smtp_error("421 4.3.0 Closing")},
        {"QUIT answered without a code",
         with({{"QUIT", R::send("bye\r\n")}}),
         {true, "成功"},
         {smtp_error_line("-1 bye")},
         smtp_error("-1 bye")},
        {"QUIT answered by hanging up", with({{"QUIT", R::close()}}), {true, "成功"}, {}, {true, "连接成功"}},
        // Before acceptance a reply without a code is an error like any other.
        {"MAIL FROM answered without a code",
         with({{"MAIL", R::send("oops\r\n")}}),
         smtp_error("-1 oops"),
         {smtp_error_line("-1 oops")},
         {true, "连接成功"}},
        {"message refused at the end of DATA",
         with({{"DATA_END", R::send("554 5.6.0 Message rejected\r\n")}}),
         smtp_error("554 5.6.0 Message rejected"),
         {smtp_error_line("554 5.6.0 Message rejected")},
         {true, "连接成功"}},
        {"DATA refused",
         with({{"DATA", R::send("451 4.3.0 Try later\r\n")}}),
         smtp_error("451 4.3.0 Try later"),
         {smtp_error_line("451 4.3.0 Try later")},
         {true, "连接成功"}},
        {"EHLO refused, HELO accepted, so no AUTH",
         with({{"EHLO", R::send("502 5.5.1 EHLO not supported\r\n")}}),
         smtp_error("邮件服务器不提供登录"),
         {smtp_error_line("邮件服务器不提供登录")},
         smtp_error("邮件服务器不提供登录")},
        {"EHLO and HELO refused",
         with({{"EHLO", R::send("502 5.5.1 No\r\n")}, {"HELO", R::send("550 5.7.1 HELO refused\r\n")}}),
         smtp_error("550 5.7.1 HELO refused"),
         {smtp_error_line("550 5.7.1 HELO refused")},
         smtp_error("550 5.7.1 HELO refused")},
        {"no mechanism of ours",
         with({{"EHLO", R::send("250-fake.test\r\n250 AUTH XOAUTH2 GSSAPI\r\n")}}),
         smtp_error("邮件服务器没有提供本程序支持的登录方式（AUTH XOAUTH2 GSSAPI）"),
         {smtp_error_line("邮件服务器没有提供本程序支持的登录方式（AUTH XOAUTH2 GSSAPI）")},
         smtp_error("邮件服务器没有提供本程序支持的登录方式（AUTH XOAUTH2 GSSAPI）")},
        {"login refused in GBK",
         with({{"AUTH", R::send("535 " + kGbkRefusal + "\r\n")}}),
         {false, "邮件服务器 SMTP 认证失败，535 登录失败，请使用授权码登录"},
         {"SMTP 认证失败，错误信息：535 登录失败，请使用授权码登录"},
         {false, "邮件服务器 SMTP 认证失败，535 登录失败，请使用授权码登录"}},
        {"login refused with bytes of no encoding",
         with({{"AUTH", R::send("535 bad \xff\xfe bytes\r\n")}}),
         {false, "邮件服务器 SMTP 认证失败，535 bad \xef\xbf\xbd\xef\xbf\xbd bytes"},
         {"SMTP 认证失败，错误信息：535 bad \xef\xbf\xbd\xef\xbf\xbd bytes"},
         {false, "邮件服务器 SMTP 认证失败，535 bad \xef\xbf\xbd\xef\xbf\xbd bytes"}},
        {"server hangs up after TLS",
         with_greeting(R::close()),
         smtp_error("邮件服务器断开了连接"),
         {smtp_error_line("邮件服务器断开了连接")},
         smtp_error("邮件服务器断开了连接")},
    };
    // The default 5 s is only an upper limit here, as each of these servers answers or hangs up
    // rather than staying silent.
    for (const auto& row : rows) run(row);
}

// The two messages tell apart a reply that never began and one that began but was not finished.
// The endless greeting must end in the same limit, so arriving bytes may not start the wait
// afresh.
TEST_F(SmtpExchangeTest, SilenceAndEndlessLinesEndInTheTimeOut)
{
    const std::vector<Row> rows{
        {"greeting never comes",
         with_greeting(R::silent()),
         smtp_error("邮件服务器 1 秒内没有答复"),
         {smtp_error_line("邮件服务器 1 秒内没有答复")},
         smtp_error("邮件服务器 1 秒内没有答复")},
        {"greeting never ends",
         with_greeting(R::endless()),
         smtp_error("邮件服务器 1 秒内没有答复完整"),
         {smtp_error_line("邮件服务器 1 秒内没有答复完整")},
         smtp_error("邮件服务器 1 秒内没有答复完整")},
        {"end of DATA never answered",
         with({{"DATA_END", R::silent()}}),
         smtp_error("邮件服务器 1 秒内没有答复"),
         {smtp_error_line("邮件服务器 1 秒内没有答复")},
         {true, "连接成功"}},
    };
    // The limit is also part of the expected texts ("1 秒内"), so the two have to change together.
    // The table waits it out five times: twice for each greeting row, and once for DATA_END, which
    // the login check never reaches.
    for (const auto& row : rows) run(row, 1s);
}

// A time-out while connecting is a failure of the connection itself.
TEST_F(SmtpExchangeTest, TimeOutDuringTheTlsHandshakeIsAFailureToConnect)
{
    ScriptedSmtpOptions no_handshake;
    // The client is stuck before any SMTP reply is due, so both answers carry the "未知错误" prefix
    // instead of the SMTP one, and the text speaks of not connecting rather than of a missing
    // reply.
    no_handshake.tls_handshake = false;
    ScriptedSmtpServer server(no_handshake);
    ScopedSmtpRoute route(server.route(1s));
    const std::string e = "无法连接邮件服务器 127.0.0.1:" + std::to_string(server.port()) + "（1 秒内没有连上）";
    EXPECT_EQ(send_email(valid_mail()), (Outcome{false, "未知错误，" + e}));
    EXPECT_EQ(check_smtp_connection(smtp_test::kSender, smtp_test::kAuthCode), (Outcome{false, "未知错误，" + e}));
}

// The row that verifies is the control: it shows that a login does appear in the recorded
// commands, which gives the empty list demanded of the other two rows its meaning.
TEST_F(SmtpExchangeTest, CertificateThatDoesNotVerifyEndsBeforeAnyLoginData)
{
    const auto& certs = test_certificates();
    struct CertRow {
        std::string name;
        std::string cert;
        std::string key;
        bool verifies;
    };
    const std::vector<CertRow> rows{
        {"trusted, for 127.0.0.1", certs.server_cert, certs.server_key, true},
        {"signed by a CA not trusted", certs.foreign_server_cert, certs.foreign_server_key, false},
        {"trusted, for another host name", certs.wrong_host_cert, certs.wrong_host_key, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedSmtpOptions script;
        // Only the certificate the server presents changes from row to row. The client's side
        // comes from server.route() as in the other tests, so the result rests on the certificate
        // alone.
        script.cert_file = row.cert;
        script.key_file = row.key;
        ScriptedSmtpServer server(script);
        ScopedSmtpRoute route(server.route());
        new_log_lines();

        const Outcome sent = send_email(valid_mail());
        const Outcome checked = check_smtp_connection(smtp_test::kSender, smtp_test::kAuthCode);

        // One connection for each operation. The commands are recorded on the server's side, so
        // reading them before both connections have closed could miss a late AUTH and let the
        // check for an empty list pass wrongly.
        ASSERT_TRUE(server.wait_for_closed(2));
        const auto commands = server.commands();
        // rfind with position 0 tests for a prefix. AUTH comes with arguments, so comparing the
        // whole command with "AUTH" would find nothing.
        const bool any_auth =
            std::any_of(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("AUTH", 0) == 0; });
        if (row.verifies) {
            EXPECT_EQ(sent, (Outcome{true, "成功"}));
            EXPECT_EQ(checked, (Outcome{true, "连接成功"}));
            EXPECT_TRUE(any_auth);
            continue;
        }
        // The streamed text is evaluated only when the expectation fails, which means the list has
        // a first element by then.
        EXPECT_TRUE(commands.empty()) << "sent over an unverified connection: " << commands.front();
        // Stops at the opening bracket: the reason that follows is not compared, so its wording
        // may vary.
        const std::string prefix = "邮件服务器 127.0.0.1:" + std::to_string(server.port()) + " 的证书无法验证（";
        EXPECT_FALSE(sent.ok);
        EXPECT_EQ(sent.message.rfind("未知错误，" + prefix, 0), 0u) << sent.message;
        EXPECT_FALSE(checked.ok);
        EXPECT_EQ(checked.message.rfind("未知错误，" + prefix, 0), 0u) << checked.message;
        const auto errors = log_.at_level("ERROR");
        // Must stop the test here, since size() - 2 below would wrap around with fewer than two
        // lines. Reading from the end picks the send's line and then the check's, in the order of
        // the calls, whatever earlier rows logged.
        ASSERT_GE(errors.size(), 2u);
        EXPECT_EQ(errors[errors.size() - 2].message.rfind("发送邮件失败，未知错误：" + prefix, 0), 0u);
        EXPECT_EQ(errors.back().message.rfind("连接邮件服务器失败，未知错误：" + prefix, 0), 0u);
    }
}

TEST_F(SmtpExchangeTest, ConnectionRefusedIsAFailureOfItsOwn)
{
    int port = 0;
    {
        // A port that was free a moment ago and has nobody listening now.
        ScriptedSmtpServer server;
        // The port has to outlive the block, while the server must not: its end is what leaves the
        // port without a listener.
        port = server.port();
    }
    // Built by hand because there is no server left to ask for a route. The 5 s should not be used
    // up, as a refusal comes back at once and has its own text, unlike a time-out.
    ScopedSmtpRoute route(SmtpRoute{"127.0.0.1", port, test_certificates().ca_cert, 5s});
    const std::string e = "无法连接邮件服务器 127.0.0.1:" + std::to_string(port) + "（连接被拒绝）";
    EXPECT_EQ(send_email(valid_mail()), (Outcome{false, "未知错误，" + e}));
    // Read after each operation, so the last line is the one this operation logged.
    EXPECT_EQ(new_log_lines().back(), (LogLine{"ERROR", "发送邮件失败，未知错误：" + e}));
    EXPECT_EQ(check_smtp_connection(smtp_test::kSender, smtp_test::kAuthCode), (Outcome{false, "未知错误，" + e}));
    EXPECT_EQ(new_log_lines().back(), (LogLine{"ERROR", "连接邮件服务器失败，未知错误：" + e}));
}

TEST_F(SmtpExchangeTest, CommandsInOrderWithQuitAfterAFailure)
{
    ScriptedSmtpServer server(with({{"RCPT", R::send("550 5.1.1 No such user\r\n")}}));
    ScopedSmtpRoute route(server.route());
    // A refused recipient has a fixed answer of its own, without the server's code or text.
    EXPECT_EQ(send_email(valid_mail()), (Outcome{false, "收件人拒绝"}));
    ASSERT_TRUE(server.wait_for_closed(1));
    auto commands = server.commands();
    // Guards the indexing below. Five commands also means that no DATA followed the refused RCPT,
    // while QUIT was still sent.
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0].rfind("EHLO ", 0), 0u);
    // Only the start is compared; the login data follows in the same command.
    EXPECT_EQ(commands[1].rfind("AUTH PLAIN ", 0), 0u);
    EXPECT_EQ(commands[2], "MAIL FROM:<author@qq.com>");
    EXPECT_EQ(commands[3], "RCPT TO:<editor@163.com>");
    EXPECT_EQ(commands[4], "QUIT");
}

TEST_F(SmtpExchangeTest, TheMailIsReportedOutTheMomentDataIsAcceptedBeforeQuit)
{
    struct Case {
        std::string name;
        ScriptedSmtpOptions script;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"willing server", {}, true},
        {"QUIT never answered", with({{"QUIT", R::silent()}}), true},
        {"message refused at the end of DATA", with({{"DATA_END", R::send("554 5.6.0 Message rejected\r\n")}}), false},
        {"recipient refused", with({{"RCPT", R::send("550 5.1.1 No such user\r\n")}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer server(c.script);
        // The short limit is for the server that never answers QUIT: the send waits it out and
        // must still report success.
        ScopedSmtpRoute route(server.route(1s));
        int calls = 0;
        std::vector<std::string> commands_at_acceptance;
        // The commands are copied inside the callback because that is the moment in question; once
        // send_email has returned, QUIT would be in the list anyway.
        const Outcome sent = send_email(valid_mail(), [&] {
            ++calls;
            commands_at_acceptance = server.commands();
        });
        EXPECT_EQ(sent.ok, c.accepted);
        // Exactly once for an accepted mail, and not at all for one refused at RCPT or at the end
        // of DATA.
        EXPECT_EQ(calls, c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(std::count(commands_at_acceptance.begin(), commands_at_acceptance.end(), "QUIT"), 0);
        }
    }
}

// Once the final "." has left, every 2yz is acceptance; only a 4yz or 5yz
// says the server does not have the mail, and anything else leaves its
// outcome unknown, so that it is never sent again on its own.
TEST_F(SmtpExchangeTest, EveryTwoHundredReplyToTheFinalDotIsAcceptance)
{
    using C = MailFailureClass;
    const struct {
        const char* reply;
        C kind;
    } cases[] = {
        {"250 2.0.0 Ok: queued as 4F2K\r\n", C::None},
        {"251 2.0.0 queued\r\n", C::None},
        {"299 thanks\r\n", C::None},
        {"354 go on\r\n", C::UnknownOutcome},
        {"queued, thanks\r\n", C::UnknownOutcome},
        {"451 4.3.0 Error: queue file write error\r\n", C::Temporary},
        {"554 5.6.0 Message rejected\r\n", C::Editor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptedSmtpServer server(with({{"DATA_END", R::send(c.reply)}}));
        ScopedSmtpRoute route(server.route(1s));
        int accepted = 0;
        // The first callback is asked before the final "." leaves and here lets the mail go; the
        // second runs on acceptance. So "299 thanks" must count one call, and "354 go on" none.
        const MailSendReport sent = send_submission_email(valid_mail(), {[] { return true; }, [&] { ++accepted; }});
        EXPECT_EQ(sent.verdict.kind, c.kind) << sent.outcome.message;
        // An unknown outcome counts as not ok for the caller, just like a refusal; only the
        // verdict's kind keeps the two apart.
        EXPECT_EQ(sent.outcome.ok, c.kind == C::None);
        EXPECT_EQ(accepted, c.kind == C::None ? 1 : 0);
    }
}

// Something this side cannot handle, thrown once the final "." may have left,
// leaves the mail of unknown outcome; before that, nothing was handed over.
TEST_F(SmtpExchangeTest, AFailureOfThisSideAfterTheFinalDotLeavesTheOutcomeUnknown)
{
    // Both sends use this one server, so the count of DATA at the end covers the two of them.
    ScriptedSmtpServer server;
    ScopedSmtpRoute route(server.route(1s));
    // The return type is spelled out because a lambda that only throws would be deduced as
    // returning void. The second callback stays empty, as this send never gets to acceptance.
    const MailSendReport before =
        send_submission_email(valid_mail(), {[]() -> bool { throw std::runtime_error("no memory"); }, {}});
    EXPECT_EQ(before.verdict.kind, MailFailureClass::Temporary);
    EXPECT_EQ(before.outcome, (Outcome{false, "未知错误，no memory"}));

    // The server has already taken this mail when the callback throws, yet the verdict is
    // UnknownOutcome rather than Temporary, which would invite a second copy.
    const MailSendReport after =
        send_submission_email(valid_mail(), {[] { return true; }, [] { throw std::runtime_error("no memory"); }});
    EXPECT_EQ(after.verdict.kind, MailFailureClass::UnknownOutcome);
    // The text is the same as for the earlier failure, so a caller has to decide by verdict.kind
    // and not by the message.
    EXPECT_EQ(after.outcome, (Outcome{false, "未知错误，no memory"}));
    ASSERT_TRUE(server.wait_for_closed(2));
    const auto commands = server.commands();
    // Two, so the first send had also got as far as DATA when its callback threw: that callback
    // runs between DATA and the final ".".
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "DATA"), 2);
}
