// The SMTP client's TLS on OpenSSL, against the real aiosmtpd server over
// implicit TLS: which certificates it refuses and in what words, that a
// refused server hears nothing, that a kept session is resumed and that a
// resumed session's certificate is still checked for the host, and that
// the context is made once per version of the trust file.
#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mail_test_helpers.h"
#include "support/smtp_test_server.h"
#include "support/test_certificates.h"
#include "utils/sendEmail/send_email.h"
#include "utils/sendEmail/tls_client_context.h"
#include "utils/sendEmail/tls_stream.h"

using namespace std::chrono_literals;

namespace {

class SmtpTlsTest : public MailTest {};

// Whether the server's greeting came: the first reply of the session.
bool greeted(TlsStream& stream)
{
    std::string bytes;
    const auto until = TlsStream::Clock::now() + 5s;
    while (bytes.find("\r\n") == std::string::npos) {
        if (stream.read(bytes, until) != TlsStream::Io::Done) return false;
    }
    return bytes.rfind("220", 0) == 0;
}

// Whether `holds` comes true within two seconds (the server notes a
// connection once its side of the handshake is done).
bool soon(const std::function<bool()>& holds)
{
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace

// Each certificate that does not verify, in the words the author reads, and
// not one command sent to its server (no EHLO, let alone a login).
TEST_F(SmtpTlsTest, EachRefusedCertificateInItsOwnWords)
{
    const auto& certs = test_certificates();
    struct Row {
        const char* what;
        std::string cert;
        std::string key;
        std::string host;
        std::string reason;  // empty: the mail goes
    };
    const std::vector<Row> rows{
        {"trusted, for the address", certs.server_cert, certs.server_key, "127.0.0.1", ""},
        {"trusted, for the name", certs.server_cert, certs.server_key, "localhost", ""},
        {"expired", certs.expired_server_cert, certs.expired_server_key, "127.0.0.1", "（证书已过期）"},
        {"from a CA not trusted", certs.foreign_server_cert, certs.foreign_server_key, "127.0.0.1",
         "（证书不是由可信的机构签发的；证书不受信任）"},
        {"for another host name", certs.wrong_host_cert, certs.wrong_host_key, "localhost",
         "（证书不是签发给该服务器的）"},
        {"for names, not for the address", certs.wrong_host_cert, certs.wrong_host_key, "127.0.0.1",
         "（证书不是签发给该服务器的）"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SmtpServerOptions options;
        options.cert_file = row.cert;
        options.key_file = row.key;
        const SmtpTestServer server(options);
        SmtpRoute route = server.route(5s);
        route.host = row.host;
        ScopedSmtpRoute use(route);
        new_log_lines();
        const Outcome sent = send_email(valid_mail());
        if (row.reason.empty()) {
            EXPECT_EQ(sent, (Outcome{true, "成功"}));
            EXPECT_EQ(server.messages().size(), 1u);
            continue;
        }
        const std::string e =
            "邮件服务器 " + row.host + ":" + std::to_string(server.port()) + " 的证书无法验证" + row.reason;
        EXPECT_EQ(sent, (Outcome{false, "未知错误，" + e}));
        EXPECT_EQ(new_log_lines().back(), (LogLine{"ERROR", "发送邮件失败，未知错误：" + e}));
        EXPECT_TRUE(server.greeting_names().empty());
        EXPECT_TRUE(server.auth_attempts().empty());
        EXPECT_TRUE(server.messages().empty());
    }
}

// A session kept from one connection is resumed by the next; offered for a
// host its certificate does not cover (an address, so that no server name
// tells the server about the change), it is resumed by the server all the
// same, and refused here by the certificate it carries.
TEST_F(SmtpTlsTest, AResumedSessionIsCheckedForTheHostAgain)
{
    const SmtpTestServer server;
    const auto context = tls_client_context(test_certificates().ca_cert);
    ASSERT_TRUE(context);
    const QHostAddress loopback(QHostAddress::LocalHost);
    struct Case {
        const char* host;
        bool refused;
    };
    // (127.0.0.2 is only what the certificate is checked for: the
    // connection goes to the server's own address.)
    for (const Case c : {Case{"127.0.0.1", false}, Case{"127.0.0.2", true}}) {
        SCOPED_TRACE(c.host);
        TlsStream first(context);
        ASSERT_FALSE(first.open(loopback, server.port(), "127.0.0.1", nullptr, TlsStream::Clock::now() + 5s));
        ASSERT_TRUE(greeted(first));  // a TLS 1.3 ticket comes after the handshake
        SSL_SESSION* session = first.take_session();
        ASSERT_NE(session, nullptr);
        first.shut_down();

        const int resumed_before = server.resumed_connections();
        TlsStream again(context);
        const auto failure = again.open(loopback, server.port(), c.host, session, TlsStream::Clock::now() + 5s);
        SSL_SESSION_free(session);
        EXPECT_EQ(failure.has_value(), c.refused);
        if (failure) {
            EXPECT_EQ(failure->kind, TlsStream::OpenFailure::Kind::Certificate);
            EXPECT_EQ(failure->certificate_errors, std::vector<int>{X509_V_ERR_IP_ADDRESS_MISMATCH});
        } else {
            EXPECT_TRUE(greeted(again));
        }
        // The server resumed the session both times: the refusal is the
        // resumed certificate's check, not a full handshake's. (Looked at
        // before the connection is dropped, which would take the end of the
        // handshake from the server unread.)
        EXPECT_TRUE(soon([&] { return server.resumed_connections() == resumed_before + 1; }));
        again.abort();
    }
    EXPECT_TRUE(server.greeting_names().empty());
}

// A server gone away makes a write fail as closed, never raise SIGPIPE
// (which this test program leaves at its default: the end of the process).
TEST_F(SmtpTlsTest, AWriteToAServerGoneAwayFailsWithoutASignal)
{
    for (const char* fault : {"RESET", "CLOSE"}) {
        SCOPED_TRACE(fault);
        SmtpServerOptions options;
        options.stage_faults = {{"EHLO", fault}};
        const SmtpTestServer server(options);
        TlsStream stream(tls_client_context(test_certificates().ca_cert));
        ASSERT_FALSE(stream.open(QHostAddress(QHostAddress::LocalHost), server.port(), "127.0.0.1", nullptr,
                                 TlsStream::Clock::now() + 5s));
        ASSERT_TRUE(greeted(stream));
        ASSERT_EQ(stream.write_all("EHLO client.test\r\n", 5s, TlsStream::Clock::now() + 5s), TlsStream::Io::Done);
        std::string bytes;
        EXPECT_EQ(stream.read(bytes, TlsStream::Clock::now() + 5s), TlsStream::Io::Closed);
        EXPECT_TRUE(bytes.empty());
        const std::string piece(size_t{1} << 20, 'x');
        TlsStream::Io wrote = TlsStream::Io::Done;
        for (int i = 0; i < 8 && wrote == TlsStream::Io::Done; ++i) {
            wrote = stream.write_all(piece, 5s, TlsStream::Clock::now() + 5s);
        }
        EXPECT_EQ(wrote, TlsStream::Io::Closed);
    }
}

// One context for as long as the trust file stays as it is; a new one when
// it changes, and none for a file without a certificate.
TEST_F(SmtpTlsTest, TheContextIsMadeOncePerVersionOfTheTrustFile)
{
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "smtp-tls-trust";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "ca.pem").string();
    std::filesystem::copy_file(test_certificates().ca_cert, file, std::filesystem::copy_options::overwrite_existing);

    const auto made = tls_client_context(file);
    ASSERT_TRUE(made);
    EXPECT_EQ(tls_client_context(file), made);

    // Another authority beside the first: a new version of the file.
    std::ifstream other(test_certificates().other_ca_cert);
    std::ofstream(file, std::ios::app) << other.rdbuf();
    const auto remade = tls_client_context(file);
    ASSERT_TRUE(remade);
    EXPECT_NE(remade, made);
    EXPECT_EQ(tls_client_context(file), remade);

    std::ofstream(file, std::ios::trunc) << "no certificate here\n";
    EXPECT_FALSE(tls_client_context(file));
    EXPECT_FALSE(tls_client_context((dir / "missing.pem").string()));
    std::filesystem::remove_all(dir);
}
