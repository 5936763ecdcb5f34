// The mail server's certificate must be issued for the host by its
// subjectAltName entries; its common name counts only when it has none.
#include <gtest/gtest.h>

#include <memory>

#include "api/tougao_api/service/service_request.h"
#include "mail_test_helpers.h"
#include "support/fake_service.h"
#include "support/smtp_test_server.h"
#include "support/test_certificates.h"
#include "utils/sendEmail/send_email.h"
#include "utils/sendEmail/tls_host_name.h"

using namespace std::chrono_literals;

TEST(TlsHostName, MatchesAsRfc6125AndLibcurlDo)
{
    struct Case {
        const char* what;
        std::string host;
        CertificateNames names;
        bool matches;
    };
    const Case cases[] = {
        {"the DNS name itself", "smtp.qq.com", {{"smtp.qq.com"}, {}, {}}, true},
        {"letter case and a final dot aside", "SMTP.QQ.com.", {{"smtp.qq.COM"}, {}, {}}, true},
        {"one of several DNS names", "smtp.163.com", {{"mail.163.com", "smtp.163.com"}, {}, {}}, true},
        {"a wildcard for the first label", "smtp.qq.com", {{"*.qq.com"}, {}, {}}, true},
        {"a wildcard stands for one label only", "a.smtp.qq.com", {{"*.qq.com"}, {}, {}}, false},
        {"a wildcard stands for a label that is there", "qq.com", {{"*.qq.com"}, {}, {}}, false},
        {"a wildcard needs two labels after it", "qq.com", {{"*.com"}, {}, {}}, false},
        {"a wildcard inside a label", "smtp.qq.com", {{"s*.qq.com"}, {}, {}}, false},
        {"a wildcard not first", "smtp.qq.com", {{"smtp.*.com"}, {}, {}}, false},
        {"a wildcard alone", "smtp", {{"*"}, {}, {}}, false},
        {"two wildcards", "a.b.qq.com", {{"*.*.qq.com"}, {}, {}}, false},
        {"another name", "localhost", {{"wrong-name.invalid"}, {}, {}}, false},
        {"the common name beside a DNS name", "localhost", {{"wrong-name.invalid"}, {}, {"localhost"}}, false},
        {"the common name beside an IP address", "localhost", {{}, {"127.0.0.1"}, {"localhost"}}, false},
        {"the common name with no subjectAltName", "localhost", {{}, {}, {"localhost"}}, true},
        {"the last common name counts", "localhost", {{}, {}, {"localhost", "other.invalid"}}, false},
        {"a wildcard common name", "smtp.qq.com", {{}, {}, {"*.qq.com"}}, true},
        {"no name at all", "localhost", {{}, {}, {}}, false},
        {"an IPv4 address", "127.0.0.1", {{"localhost"}, {"127.0.0.1"}, {}}, true},
        {"an address is never matched by a DNS name", "127.0.0.1", {{"127.0.0.1"}, {}, {}}, false},
        {"a wildcard never matches an address", "127.0.0.1", {{"*.0.0.1"}, {}, {}}, false},
        {"another address", "127.0.0.2", {{}, {"127.0.0.1"}, {}}, false},
        {"an IPv6 address written another way", "::1", {{}, {"0:0:0:0:0:0:0:1"}, {}}, true},
        {"a name is never matched by an address", "localhost", {{}, {"127.0.0.1"}, {}}, false},
        {"an address as the only common name", "127.0.0.1", {{}, {}, {"127.0.0.1"}}, true},
        {"an empty host", "", {{""}, {}, {""}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(certificate_names_match(c.host, c.names), c.matches) << c.what;
}

namespace {

// A real SMTP server whose certificate, from the trusted CA, names
// wrong-name.invalid in its subjectAltName and localhost as common name.
class CommonNameOnlyServer : public MailTest {
protected:
    static void SetUpTestSuite()
    {
        SmtpServerOptions options;
        options.cert_file = test_certificates().common_name_only_cert;
        options.key_file = test_certificates().common_name_only_key;
        server_ = std::make_unique<SmtpTestServer>(options);
    }
    static void TearDownTestSuite() { server_.reset(); }

    static inline std::unique_ptr<SmtpTestServer> server_;
};

}  // namespace

TEST_F(CommonNameOnlyServer, NeitherOperationSendsAnythingToIt)
{
    SmtpRoute route = server_->route(5s);
    route.host = "localhost";
    ScopedSmtpRoute use(route);
    const std::string e = "邮件服务器 localhost:" + std::to_string(server_->port()) +
                          " 的证书无法验证：证书签发给 wrong-name.invalid，而不是 localhost";
    struct Case {
        const char* what;
        std::function<Outcome()> run;
        std::string error_line;
    };
    const Case cases[] = {
        {"login check", [] { return check_smtp_connection(smtp_test::kSender, smtp_test::kAuthCode); },
         "连接邮件服务器失败，未知错误：" + e},
        {"mail", [] { return send_email(valid_mail()); }, "发送邮件失败，未知错误：" + e},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        new_log_lines();
        EXPECT_EQ(c.run(), (Outcome{false, "未知错误，" + e}));
        EXPECT_EQ(new_outcome_lines().errors, std::vector<std::string>{c.error_line});
    }
    // The handshakes happened; not one command followed them.
    EXPECT_TRUE(server_->greeting_names().empty());
    EXPECT_TRUE(server_->auth_attempts().empty());
    EXPECT_TRUE(server_->messages().empty());
}

// The service's side refuses the same certificate for the same name.
TEST(TlsHostName, TheServiceRefusesTheSameCertificate)
{
    FakeService service(test_certificates().common_name_only_cert, test_certificates().common_name_only_key);
    ScopedServiceEndpoint use(
        ServiceEndpoint{"https://localhost:" + std::to_string(service.port()), test_certificates().ca_cert, 5s});
    const Result<Json> r = post_service_request("/user-tougao/user-plans", Json{{"cid", "1"}});
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(service.requests().empty());
}
