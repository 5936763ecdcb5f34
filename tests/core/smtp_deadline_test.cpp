// A mail server that answers every command just inside the time-out of one
// reply still cannot hold a mail operation past its deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "mail_test_helpers.h"
#include "support/scripted_smtp_server.h"
#include "utils/sendEmail/send_email.h"
#include "utils/sendEmail/smtp_route.h"

namespace {

using namespace std::chrono_literals;
using R = ScriptedReply;

// Every reply of a willing server, each after `pause`.
ScriptedSmtpOptions slow_server(std::chrono::milliseconds pause)
{
    ScriptedSmtpOptions script;
    script.greeting = R::after(pause, "220 fake.test ESMTP\r\n");
    script.replies = {
        {"EHLO", R::after(pause, "250-fake.test\r\n250 AUTH PLAIN\r\n")},
        {"AUTH", R::after(pause, "235 2.7.0 Authentication successful\r\n")},
        {"MAIL", R::after(pause, "250 2.1.0 Ok\r\n")},
        {"RCPT", R::after(pause, "250 2.1.5 Ok\r\n")},
        {"DATA", R::after(pause, "354 End data with <CR><LF>.<CR><LF>\r\n")},
        {"DATA_END", R::after(pause, "250 2.0.0 Ok: queued\r\n")},
        {"QUIT", R::after(pause, "221 2.0.0 Bye\r\n")},
    };
    return script;
}

class ScopedSmtpDeadlines {
public:
    explicit ScopedSmtpDeadlines(SmtpDeadlines deadlines)
        : scope_([deadlines](Environment& e) { e.smtp_deadlines = deadlines; })
    {
    }

private:
    ScopedEnvironment scope_;
};

class SmtpDeadlineTest : public MailTest {};

std::string past_deadline(int port)
{
    return "与邮件服务器 127.0.0.1:" + std::to_string(port) + " 的通信未能在 1 秒内完成";
}

}  // namespace

TEST(SmtpDeadlines, FiveMinutesForAMailOneMinuteForTheLoginCheck)
{
    EXPECT_EQ(smtp_deadlines().send_email, 5min);
    EXPECT_EQ(smtp_deadlines().check_smtp_connection, 60s);
    // The verdict on a message may take the 10 minutes RFC 5321 gives it, on
    // top of the mail's own deadline.
    const SmtpRoute shipped = smtp_route_for(smtp_servers()[0]);
    EXPECT_EQ(shipped.timeout, 30s);
    EXPECT_EQ(shipped.verdict_timeout, 10min);
    EXPECT_EQ(longest_send_email(), 15min);
    // A test's route and deadlines, the same way: what a new worker waits
    // for an ending one follows them.
    SmtpRoute route = shipped;
    route.verdict_timeout = 2s;
    ScopedSmtpRoute routed(route);
    ScopedSmtpDeadlines deadlines({1s, 1s});
    EXPECT_EQ(longest_send_email(), 3s);
}

// The server may check the whole mail before it answers the final ".": its
// verdict is waited for up to the route's verdict time-out, longer than any
// other reply, and the mail's deadline grows to cover that wait.
TEST_F(SmtpDeadlineTest, TheVerdictOnTheFinalDotIsWaitedForLongerThanAnyOtherReply)
{
    ScriptedSmtpOptions script;
    // Past the time-out of every other reply, and past the mail's deadline.
    script.replies["DATA_END"] = R::after(1300ms, "250 2.0.0 Ok: queued\r\n");
    const struct {
        const char* what;
        std::chrono::milliseconds verdict_timeout;
        MailFailureClass kind;
        std::string message;
    } cases[] = {
        {"waited for", 5s, MailFailureClass::None, "成功"},
        {"given up on after its own time-out", 300ms, MailFailureClass::UnknownOutcome,
         "邮件服务器 SMTP 错误，邮件服务器 300 毫秒内没有答复"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedSmtpDeadlines deadlines({1s, 1s});
        ScriptedSmtpServer server(script);
        SmtpRoute route = server.route(300ms);
        route.verdict_timeout = c.verdict_timeout;
        ScopedSmtpRoute routed(route);
        const MailSendReport sent = send_submission_email(valid_mail(), {});
        EXPECT_EQ(sent.verdict.kind, c.kind);
        EXPECT_EQ(sent.outcome.message, c.message);
    }
}

// The test mail goes while the author waits in front of the window: its
// verdict is waited for as long as any other reply, not for minutes.
TEST_F(SmtpDeadlineTest, TheTestMailWaitsForItsVerdictAsForAnyOtherReply)
{
    ScriptedSmtpOptions script;
    script.replies["DATA_END"] = R::after(600ms, "250 2.0.0 Ok: queued\r\n");
    ScriptedSmtpServer server(script);
    SmtpRoute route = server.route(300ms);
    route.verdict_timeout = 5s;
    ScopedSmtpRoute routed(route);
    EXPECT_EQ(send_email(valid_mail()), (Outcome{false, "邮件服务器 SMTP 错误，邮件服务器 300 毫秒内没有答复"}));
}

TEST_F(SmtpDeadlineTest, EachReplyInTimeButTheWholeExchangeTooLong)
{
    struct Case {
        std::string what;
        ScriptedSmtpOptions script;
        std::chrono::milliseconds stall_limit;
        SmtpDeadlines deadlines;
        // What follows the fixed prefix of the answer ("port" stands for the port).
        std::string send_prefix;
        std::string check_prefix;
    };
    ScriptedSmtpOptions no_handshake;
    no_handshake.tls_handshake = false;
    const Case cases[] = {
        // Four replies of 400 ms each, each well within the 1 s of a reply.
        {"every reply after 400 ms",
         slow_server(400ms),
         1s,
         {1s, 1s},
         "邮件服务器 SMTP 错误，",
         "邮件服务器 SMTP 错误，"},
        {"a handshake that never ends, within the connecting time-out",
         no_handshake,
         10s,
         {1s, 1s},
         "未知错误，",
         "未知错误，"},
        {"the login check has the shorter deadline", slow_server(400ms), 1s, {10s, 1s}, "", "邮件服务器 SMTP 错误，"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedSmtpDeadlines deadlines(c.deadlines);
        // A server of its own for each operation, so neither waits for the other.
        {
            ScriptedSmtpServer server(c.script);
            ScopedSmtpRoute route(server.route(c.stall_limit));
            const std::string e = past_deadline(server.port());
            new_log_lines();
            const Outcome sent = send_email(valid_mail());
            if (c.send_prefix.empty()) {
                EXPECT_EQ(sent, (Outcome{true, "成功"}));
            } else {
                EXPECT_EQ(sent, (Outcome{false, c.send_prefix + e}));
                const auto errors = new_outcome_lines().errors;
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_NE(errors[0].find(e), std::string::npos) << errors[0];
            }
        }
        ScriptedSmtpServer server(c.script);
        ScopedSmtpRoute route(server.route(c.stall_limit));
        EXPECT_EQ(check_smtp_connection(smtp_test::kSender, smtp_test::kAuthCode),
                  (Outcome{false, c.check_prefix + past_deadline(server.port())}));
    }
}

// A resolver that never answers: the mail and the login check give up within
// the route's time-out, as they do for a connection that never stands.
TEST_F(SmtpDeadlineTest, ANameLookUpThatNeverAnswersEndsWithinTheTimeOut)
{
    // The look-ups go on on threads of their own after the callers gave up,
    // so what they share with the test lives as long as the last of them.
    struct StuckResolver {
        std::mutex mutex;
        std::condition_variable signal;
        bool released = false;
        int running = 0;
    };
    auto stuck = std::make_shared<StuckResolver>();
    std::optional<ScopedEnvironment> stuck_resolver;
    stuck_resolver.emplace([stuck](Environment& e) {
        e.host_resolver = [stuck](const std::string&) -> Result<std::vector<std::string>> {
            std::unique_lock lock(stuck->mutex);
            ++stuck->running;
            stuck->signal.wait(lock, [&] { return stuck->released; });
            --stuck->running;
            stuck->signal.notify_all();
            return fail("released");
        };
    });
    ScopedSmtpRoute route(SmtpRoute{"smtp.resolver-stuck.test", 465, {}, 500ms});

    const auto started = std::chrono::steady_clock::now();
    const Outcome sent = send_email(valid_mail());
    const Outcome checked = check_smtp_connection(smtp_test::kSender, smtp_test::kAuthCode);
    const auto took = std::chrono::steady_clock::now() - started;

    const std::string e = "解析域名 smtp.resolver-stuck.test 超过了 500 毫秒";
    EXPECT_EQ(sent, (Outcome{false, "未知错误，找不到邮件服务器 smtp.resolver-stuck.test（" + e + "）"}));
    EXPECT_EQ(checked, (Outcome{false, "未知错误，找不到邮件服务器 smtp.resolver-stuck.test（" + e + "）"}));
    EXPECT_LT(took, 10s);  // two time-outs of half a second, generously
    stuck_resolver.reset();
    std::unique_lock lock(stuck->mutex);
    stuck->released = true;
    stuck->signal.notify_all();
    // Let the abandoned look-ups end before the test does.
    stuck->signal.wait(lock, [&] { return stuck->running == 0; });
}
