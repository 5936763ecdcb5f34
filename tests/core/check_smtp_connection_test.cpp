// check_smtp_connection against a real SMTP server (aiosmtpd) on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "mail_test_helpers.h"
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
    // The doubled backslashes stand for the visible characters \r and \n. The message shows the
    // line break in escaped form, so the log entry stays on one line.
    const std::string bad_address = "invalid mail address \"x\\r\\nNOOP @qq.com\": it holds a control character";
    struct Row {
        std::string name;
        std::string app_env;
        std::string address;
        std::string code;
        Outcome expected;
        std::vector<LogLine> log;
        int connections;  // made during the call
    };
    // The rows also fix the order of the checks. Missing values come first, then the domain, and
    // both apply in the test environment too, which then answers without connecting. The domain is
    // compared with case, so QQ.COM is refused. The address with a line break ends in @qq.com and
    // passes the domain check, but is refused before a connection is made.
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
        // Called for its effect: it takes out the lines logged so far, so the call after the check
        // returns only what this row logged.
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

// The first of CRAM-MD5, PLAIN and LOGIN that the server offers is tried, then
// the next offered one after each refusal; the last refusal is the answer.
TEST(AuthMechanismFallBack, TriesOfferedMechanismsInOrderUntilOneAccepts)
{
    using A = AuthAttempt;
    const std::string user = smtp_test::kSender;
    const std::string refusal = "535 5.7.8 Authentication credentials invalid";
    struct Row {
        std::string name;
        std::vector<std::string> offered;
        std::vector<std::string> refusing;
        std::string code;
        std::vector<AuthAttempt> attempts;
        Outcome expected;
    };
    // A mechanism listed as refusing turns down even the right code, so an early refusal must not
    // end the login. In the last row no mechanism is set to refuse, but the wrong code fails with
    // each of them, and three attempts are made before the refusal is reported.
    const std::vector<Row> rows{
        {"all offered",
         {"CRAM-MD5", "PLAIN", "LOGIN"},
         {},
         smtp_test::kAuthCode,
         {A{"CRAM-MD5", user, true}},
         {true, "连接成功"}},
        {"CRAM-MD5 refused",
         {"CRAM-MD5", "PLAIN", "LOGIN"},
         {"CRAM-MD5"},
         smtp_test::kAuthCode,
         {A{"CRAM-MD5", user, false}, A{"PLAIN", user, true}},
         {true, "连接成功"}},
        {"CRAM-MD5 and PLAIN refused",
         {"CRAM-MD5", "PLAIN", "LOGIN"},
         {"CRAM-MD5", "PLAIN"},
         smtp_test::kAuthCode,
         {A{"CRAM-MD5", user, false}, A{"PLAIN", user, false}, A{"LOGIN", user, true}},
         {true, "连接成功"}},
        {"LOGIN only", {"LOGIN"}, {}, smtp_test::kAuthCode, {A{"LOGIN", user, true}}, {true, "连接成功"}},
        {"wrong code everywhere",
         {"CRAM-MD5", "PLAIN", "LOGIN"},
         {},
         "not-the-code",
         {A{"CRAM-MD5", user, false}, A{"PLAIN", user, false}, A{"LOGIN", user, false}},
         {false, "邮件服务器 SMTP 认证失败，" + refusal}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SmtpServerOptions options;
        options.mechanisms = row.offered;
        options.refusing_mechanisms = row.refusing;
        // Each row needs its own server, since the mechanisms are passed in when it is built. Its
        // list of attempts starts empty and can be compared whole.
        SmtpTestServer server(options);
        ScopedSmtpRoute route(server.route());

        EXPECT_EQ(check_smtp_connection(smtp_test::kSender, row.code), row.expected);
        EXPECT_EQ(server.auth_attempts(), row.attempts);
    }
}

TEST(AuthMechanismFallBack, SendEmailFallsBackTheSameWay)
{
    SmtpServerOptions options;
    options.refusing_mechanisms = {"CRAM-MD5"};
    SmtpTestServer server(options);
    ScopedSmtpRoute route(server.route());

    EXPECT_EQ(send_email(valid_mail()), (Outcome{true, "成功"}));
    // The offered mechanisms keep their default here. PLAIN is tried straight after the refused
    // CRAM-MD5, the same order as in the connection check.
    EXPECT_EQ(server.auth_attempts(),
              (std::vector<AuthAttempt>{{"CRAM-MD5", smtp_test::kSender, false}, {"PLAIN", smtp_test::kSender, true}}));
    // Two login attempts must still deliver the mail only once.
    EXPECT_EQ(server.messages().size(), 1u);
}
