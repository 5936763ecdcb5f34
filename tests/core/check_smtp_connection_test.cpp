// check_smtp_connection against a real SMTP server (aiosmtpd) on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "mail_test_helpers.h"
#include "support/scripted_smtp_server.h"
#include "support/smtp_test_server.h"
#include "utils/sendEmail/send_email.h"

namespace {

// One server serves the whole suite and keeps its counts from test to test, so the tests compare
// against numbers taken before the call. The route to it is made anew for each test.
class CheckSmtpConnectionTest : public MailTest {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<SmtpTestServer>(); }
    // Ends the server with the suite; left to the static pointer, it would live until the program
    // exits.
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override { route_.emplace(server_->route()); }

    static inline std::unique_ptr<SmtpTestServer> server_;
    // Optional so that it can be built in SetUp from the running server; it goes away with the
    // fixture object after each test.
    std::optional<ScopedSmtpRoute> route_;
};

}  // namespace

TEST_F(CheckSmtpConnectionTest, OutcomeTable)
{
    using smtp_test::kAuthCode;
    const std::string auth_refusal = "535 5.7.8 Authentication credentials invalid";
    const std::string bad_address = "邮箱地址无效：“x\\r\\nNOOP @qq.com”含有控制字符";
    struct Row {
        std::string name;
        std::string app_env;
        std::string address;
        std::string code;
        Outcome expected;
        std::vector<LogLine> log;
        int connections;  // made during the call
    };
    const std::vector<Row> rows{
        {"address empty", "pro", "", kAuthCode, {false, "缺少参数"}, {}, 0},
        {"code empty", "pro", smtp_test::kSender, "", {false, "缺少参数"}, {}, 0},
        {"foreign domain", "pro", "author@gmail.com", kAuthCode, {false, "请使用QQ或163邮箱投稿"}, {}, 0},
        {"domain in capitals", "pro", "author@QQ.COM", kAuthCode, {false, "请使用QQ或163邮箱投稿"}, {}, 0},
        {"operator's own domain", "pro", smtp_test::kCorpSender, kAuthCode, {false, "请使用QQ或163邮箱投稿"}, {}, 0},
        {"test environment",
         "sit",
         smtp_test::kSender,
         kAuthCode,
         {true, "测试环境，不验证邮件服务器"},
         {{"INFO", "测试环境，不验证邮件服务器"}},
         0},
        {"test environment, code empty", "sit", smtp_test::kSender, "", {false, "缺少参数"}, {}, 0},
        {"test environment, foreign domain",
         "sit",
         "author@gmail.com",
         kAuthCode,
         {false, "请使用QQ或163邮箱投稿"},
         {},
         0},
        {"QQ Mail login", "pro", smtp_test::kSender, kAuthCode, {true, "连接成功"}, {}, 1},
        {"163 Mail login", "pro", smtp_test::kSender163, kAuthCode, {true, "连接成功"}, {}, 1},
        {"wrong code",
         "pro",
         smtp_test::kSender,
         "not-the-code",
         {false, "邮件服务器 SMTP 认证失败，" + auth_refusal},
         {{"ERROR", "SMTP 认证失败，错误信息：" + auth_refusal}},
         1},
        {"line break in the address",
         "pro",
         "x\r\nNOOP @qq.com",
         kAuthCode,
         {false, "未知错误，" + bad_address},
         {{"ERROR", "连接邮件服务器失败，未知错误：" + bad_address}},
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedAppEnv env(row.app_env);
        const int connections = server_->connections();
        new_log_lines();

        EXPECT_EQ(check_smtp_connection(row.address, row.code), row.expected);

        EXPECT_EQ(new_log_lines(), row.log);
        EXPECT_EQ(server_->connections(), connections + row.connections);
    }
}

TEST_F(CheckSmtpConnectionTest, LogsInAsTheMailboxWithoutSendingAnything)
{
    const size_t attempts = server_->auth_attempts().size();
    ASSERT_EQ(check_smtp_connection(smtp_test::kSender163, smtp_test::kAuthCode), (Outcome{true, "连接成功"}));
    const auto after = server_->auth_attempts();
    // Exactly one more attempt: an accepted login is not followed by another mechanism.
    ASSERT_EQ(after.size(), attempts + 1);
    EXPECT_EQ(after.back(), (AuthAttempt{"CRAM-MD5", smtp_test::kSender163, true}));
    // The server is shared by the suite, so this covers the logins of the outcome table as well
    // when that test ran earlier.
    EXPECT_TRUE(server_->messages().empty());
}

// The first of CRAM-MD5, PLAIN and LOGIN that the server offers is tried. The
// next offered one follows only a reply that says the mechanism itself is not
// available (504, 534, 538) or failed for the moment (454): after a refused
// code (535) the login stops, since the same code is refused through every
// mechanism and each failed login brings the provider's lockout nearer. The
// last refusal is the answer.
TEST(AuthMechanismFallBack, TriesTheNextMechanismOnlyWhenTheOneTriedIsUnavailable)
{
    using A = AuthAttempt;
    const std::string user = smtp_test::kSender;
    const std::string refusal = "535 5.7.8 Authentication credentials invalid";
    const std::string too_weak = "534 5.7.9 Authentication mechanism is too weak";
    struct Row {
        std::string name;
        std::vector<std::string> offered;
        std::vector<std::string> refusing;  // with 535
        std::map<std::string, std::string> unavailable;
        std::string code;
        std::vector<AuthAttempt> attempts;
        Outcome expected;
    };
    const std::vector<Row> rows{
        {"all offered",
         {"CRAM-MD5", "PLAIN", "LOGIN"},
         {},
         {},
         smtp_test::kAuthCode,
         {A{"CRAM-MD5", user, true}},
         {true, "连接成功"}},
        {"CRAM-MD5 refused with 535: no second login",
         {"CRAM-MD5", "PLAIN", "LOGIN"},
         {"CRAM-MD5"},
         {},
         smtp_test::kAuthCode,
         {A{"CRAM-MD5", user, false}},
         {false, "邮件服务器 SMTP 认证失败，" + refusal}},
        {"CRAM-MD5 too weak (534)",
         {"CRAM-MD5", "PLAIN", "LOGIN"},
         {},
         {{"CRAM-MD5", too_weak}},
         smtp_test::kAuthCode,
         {A{"CRAM-MD5", user, false}, A{"PLAIN", user, true}},
         {true, "连接成功"}},
        {"not supported (504), then encryption required (538)",
         {"CRAM-MD5", "PLAIN", "LOGIN"},
         {},
         {{"CRAM-MD5", "504 5.5.4 Unrecognized authentication type"}, {"PLAIN", "538 5.7.11 Encryption required"}},
         smtp_test::kAuthCode,
         {A{"CRAM-MD5", user, false}, A{"PLAIN", user, false}, A{"LOGIN", user, true}},
         {true, "连接成功"}},
        {"a temporary failure (454), then 535 stops",
         {"CRAM-MD5", "PLAIN", "LOGIN"},
         {"PLAIN"},
         {{"CRAM-MD5", "454 4.7.0 Temporary authentication failure"}},
         smtp_test::kAuthCode,
         {A{"CRAM-MD5", user, false}, A{"PLAIN", user, false}},
         {false, "邮件服务器 SMTP 认证失败，" + refusal}},
        {"every mechanism unavailable: the last refusal",
         {"PLAIN", "LOGIN"},
         {},
         {{"PLAIN", too_weak}, {"LOGIN", "504 5.5.4 Unrecognized authentication type"}},
         smtp_test::kAuthCode,
         {A{"PLAIN", user, false}, A{"LOGIN", user, false}},
         {false, "邮件服务器 SMTP 认证失败，504 5.5.4 Unrecognized authentication type"}},
        {"LOGIN only", {"LOGIN"}, {}, {}, smtp_test::kAuthCode, {A{"LOGIN", user, true}}, {true, "连接成功"}},
        {"wrong code: one failed login, not three",
         {"CRAM-MD5", "PLAIN", "LOGIN"},
         {},
         {},
         "not-the-code",
         {A{"CRAM-MD5", user, false}},
         {false, "邮件服务器 SMTP 认证失败，" + refusal}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SmtpServerOptions options;
        options.mechanisms = row.offered;
        options.refusing_mechanisms = row.refusing;
        options.mechanism_refusals = row.unavailable;
        SmtpTestServer server(options);
        ScopedSmtpRoute route(server.route());

        EXPECT_EQ(check_smtp_connection(smtp_test::kSender, row.code), row.expected);
        EXPECT_EQ(server.auth_attempts(), row.attempts);
    }
}

TEST(AuthMechanismFallBack, SendEmailFallsBackTheSameWay)
{
    SmtpServerOptions options;
    options.mechanism_refusals = {{"CRAM-MD5", "534 5.7.9 Authentication mechanism is too weak"}};
    SmtpTestServer server(options);
    ScopedSmtpRoute route(server.route());

    EXPECT_EQ(send_email(valid_mail()), (Outcome{true, "成功"}));
    EXPECT_EQ(server.auth_attempts(),
              (std::vector<AuthAttempt>{{"CRAM-MD5", smtp_test::kSender, false}, {"PLAIN", smtp_test::kSender, true}}));
    EXPECT_EQ(server.messages().size(), 1u);

    // A wrong code: past the mechanism too weak, one refused login and no message.
    EmailParams wrong_code = valid_mail();
    wrong_code.u_email_key = "not-the-code";
    const Outcome refused = send_email(wrong_code);
    EXPECT_EQ(refused, (Outcome{false, "邮件服务器 SMTP 认证失败，535 5.7.8 Authentication credentials invalid"}));
    const auto attempts = server.auth_attempts();
    ASSERT_EQ(attempts.size(), 4u);
    EXPECT_EQ(attempts[3], (AuthAttempt{"PLAIN", smtp_test::kSender, false}));
    EXPECT_EQ(server.messages().size(), 1u);
}

// Postfix's and Exim's words for a wrong code, on a server that offers all
// three mechanisms: the one login is refused, and no other is tried.
TEST(AuthMechanismFallBack, APostfixRefusalEndsTheLoginAtTheFirstMechanism)
{
    for (const char* refusal :
         {"535 5.7.8 Error: authentication failed: UGFzc3dvcmQ6", "535 Incorrect authentication data"}) {
        SCOPED_TRACE(refusal);
        ScriptedSmtpOptions script;
        script.replies["EHLO"] = ScriptedReply::send("250-mail.example.org\r\n250 AUTH PLAIN LOGIN CRAM-MD5\r\n");
        script.replies["AUTH"] = ScriptedReply::send(std::string(refusal) + "\r\n");
        ScriptedSmtpServer server(script);
        ScopedSmtpRoute route(server.route());

        EXPECT_EQ(check_smtp_connection(smtp_test::kSender, smtp_test::kAuthCode),
                  (Outcome{false, std::string("邮件服务器 SMTP 认证失败，") + refusal}));
        ASSERT_TRUE(server.wait_for_closed(1));
        int logins = 0;
        for (const std::string& line : server.commands()) logins += line.rfind("AUTH ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(logins, 1);
    }
}

// A CRAM-MD5 challenge that is not base64 is cancelled before anything of the
// login has gone: that mechanism cannot be used here, and the next one is
// tried. The cancelled PLAIN after it sent the code, so the login ends there.
TEST(AuthMechanismFallBack, AChallengeThatCannotBeReadMovesOnToTheNextMechanism)
{
    ScriptedSmtpOptions script;
    script.replies["EHLO"] = ScriptedReply::send("250-mail.example.org\r\n250 AUTH CRAM-MD5 PLAIN LOGIN\r\n");
    script.replies["AUTH"] = ScriptedReply::send("334 not*base64!\r\n");
    script.replies["*"] = ScriptedReply::send("501 5.7.0 Authentication aborted\r\n");
    ScriptedSmtpServer server(script);
    ScopedSmtpRoute route(server.route());

    EXPECT_EQ(check_smtp_connection(smtp_test::kSender, smtp_test::kAuthCode),
              (Outcome{false, "邮件服务器 SMTP 认证失败，501 5.7.0 Authentication aborted"}));
    ASSERT_TRUE(server.wait_for_closed(1));
    std::vector<std::string> logins;
    for (const std::string& line : server.commands()) {
        if (line.rfind("AUTH ", 0) == 0) logins.push_back(line.substr(0, line.find(' ', 5)));
    }
    EXPECT_EQ(logins, (std::vector<std::string>{"AUTH CRAM-MD5", "AUTH PLAIN"}));
}
