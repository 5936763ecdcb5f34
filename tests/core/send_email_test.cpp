// send_email against a real SMTP server (aiosmtpd) on 127.0.0.1.
#include <gtest/gtest.h>

#include <QHostInfo>

#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

#include "mail_test_helpers.h"
#include "support/smtp_test_server.h"
#include "support/test_certificates.h"
#include "support/work_files.h"
#include "utils/sendEmail/mime_message.h"
#include "utils/sendEmail/send_email.h"
#include "utils/sendEmail/smtp_client.h"
#include "utils/sendEmail/smtp_protocol.h"
#include "utils/sendEmail/tls_client_config.h"

namespace {

constexpr const char* kRefusedSender = "user-1@qq.com";
constexpr const char* kRefusedSenderReply = "553 5.7.1 Sender user-1@qq.com not allowed";
constexpr const char* kRefusedRecipient = "closed@163.com";
constexpr const char* kRefusedRecipientReply = "550 5.1.1 Mailbox closed-1@163.com unavailable";

// One server serves most of the suite, so its counts of mails and connections run on from test to
// test. Tests therefore note a count first and compare against it, or look at the last mail.
class SendEmailTest : public MailTest {
protected:
    // GoogleTest calls this once before the first SetUp, so server_ is set when a route is made
    // from it.
    static void SetUpTestSuite()
    {
        SmtpServerOptions options;
        options.users.push_back(kRefusedSender);
        // Both refusals hold "-1": they must still count as refusals.
        options.refused_senders[kRefusedSender] = kRefusedSenderReply;
        options.refused_recipients[kRefusedRecipient] = kRefusedRecipientReply;
        server_ = std::make_unique<SmtpTestServer>(options);
    }
    // Stops the server at the end of the suite instead of leaving it to the destruction of statics
    // at exit.
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override { route_.emplace(server_->route()); }

    static inline std::unique_ptr<SmtpTestServer> server_;
    // Optional because the route can be made only once the server runs; it is made anew for each
    // test and ends with the fixture.
    std::optional<ScopedSmtpRoute> route_;
    WorkFiles files_;
};

// The answer and ERROR line of a failure of the "any other failure" row.
struct Unknown {
    Outcome outcome;
    LogLine line;
};
// Builds both texts from the one cause, so the answer and the log line cannot disagree on it.
Unknown unknown(const std::string& e) { return {{false, "未知错误，" + e}, {"ERROR", "发送邮件失败，未知错误：" + e}}; }

}  // namespace

TEST_F(SendEmailTest, ChecksBeforeConnectingDecideWithoutAnyConnection)
{
    const std::string work = files_.make("作品.docx", "PK docx bytes");
    const std::string missing = files_.path("不存在.docx");
    // The limit is 1,048,576 bytes, so this is one byte too many.
    const std::string too_big = files_.make_of_size("大.docx", 1048577);

    // The doubled backslashes expect the error text to show CR and LF as visible \r and \n, so the
    // text stays on one line and holds no control character itself.
    const auto bad_sender = unknown("邮箱地址无效：“x\\r\\nRCPT TO:<spy@example.com>\\r\\nNOOP @qq.com”含有控制字符");
    const auto bad_recipient_lf = unknown("邮箱地址无效：“editor@163.com\\nBcc: spy@example.com”含有控制字符");
    const auto bad_recipient_bracket = unknown("邮箱地址无效：“editor@163.com> NOTIFY=NEVER”含有“<”或“>”");
    const auto bad_recipient_control = unknown("邮箱地址无效：“edi\\x01tor@163.com”含有控制字符");
    const auto non_ascii_sender = unknown("邮箱地址无效：“作者@qq.com”含有非英文字符，无法写入邮件");
    // 1000 letters and the 8 characters of "@163.com" make 1008.
    const auto long_recipient = unknown("邮箱地址无效：长 1008 个字符，最多 254 个字符");

    struct Row {
        std::string name;
        std::function<void(EmailParams&)> change;
        Outcome expected;
        std::vector<LogLine> log;
    };
    // The log tells how far a mail got. Empty fields and a foreign domain are answered before
    // anything is logged, a bad address after the compose line, a bad work file after the
    // attachment line. The rows with two faults fix the order of the checks: an empty sender wins
    // over an empty subject, and an empty code over a foreign domain.
    const std::vector<Row> rows{
        {"sender empty", [](auto& p) { p.u_email = ""; }, {false, "发件邮箱不能为空"}, {}},
        {"code empty", [](auto& p) { p.u_email_key = ""; }, {false, "邮箱授权码不能为空"}, {}},
        {"recipient empty", [](auto& p) { p.r_email = ""; }, {false, "收件邮箱不能为空"}, {}},
        {"subject empty", [](auto& p) { p.subject = ""; }, {false, "邮件主题不能为空"}, {}},
        {"content empty", [](auto& p) { p.html_content = ""; }, {false, "邮件内容不能为空"}, {}},
        {"sender and subject empty", [](auto& p) { p.u_email = p.subject = ""; }, {false, "发件邮箱不能为空"}, {}},
        {"code empty, foreign domain",
         [](auto& p) {
             p.u_email = "author@gmail.com";
             p.u_email_key = "";
         },
         {false, "邮箱授权码不能为空"},
         {}},
        {"foreign domain", [](auto& p) { p.u_email = "author@gmail.com"; }, {false, "请使用QQ或163邮箱投稿"}, {}},
        {"domain in capitals", [](auto& p) { p.u_email = "author@QQ.COM"; }, {false, "请使用QQ或163邮箱投稿"}, {}},
        {"work file missing",
         [&](auto& p) { p.attachment = missing; },
         {false, "未找到作品文件"},
         {kComposeLine, kHtmlLine, attachment_line(missing), {"ERROR", "未读取到附件: " + missing}}},
        {"work file of 1,048,577 bytes",
         [&](auto& p) { p.attachment = too_big; },
         {false, "作品文件大于1M，无法发送"},
         {kComposeLine, kHtmlLine, attachment_line(too_big), {"ERROR", "附件过大，无法发送: " + too_big}}},
        {"CR LF in the sender",
         [](auto& p) { p.u_email = "x\r\nRCPT TO:<spy@example.com>\r\nNOOP @qq.com"; },
         bad_sender.outcome,
         {kComposeLine, bad_sender.line}},
        {"LF in the recipient",
         [](auto& p) { p.r_email = "editor@163.com\nBcc: spy@example.com"; },
         bad_recipient_lf.outcome,
         {kComposeLine, bad_recipient_lf.line}},
        {"angle bracket in the recipient",
         [](auto& p) { p.r_email = "editor@163.com> NOTIFY=NEVER"; },
         bad_recipient_bracket.outcome,
         {kComposeLine, bad_recipient_bracket.line}},
        {"control character in the recipient",
         [](auto& p) { p.r_email = "edi\x01tor@163.com"; },
         bad_recipient_control.outcome,
         {kComposeLine, bad_recipient_control.line}},
        {"non-ASCII sender",
         [](auto& p) { p.u_email = "作者@qq.com"; },
         non_ascii_sender.outcome,
         {kComposeLine, non_ascii_sender.line}},
        {"recipient longer than a mail command allows",
         [](auto& p) { p.r_email = std::string(1000, 'a') + "@163.com"; },
         long_recipient.outcome,
         {kComposeLine, long_recipient.line}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EmailParams params = valid_mail(work);
        row.change(params);
        const int connections = server_->connections();
        // Reads off and drops the lines logged so far, so the next call returns those of this mail
        // alone.
        new_log_lines();

        EXPECT_EQ(send_email(params), row.expected);
        EXPECT_EQ(new_log_lines(), row.log);
        EXPECT_EQ(server_->connections(), connections) << "a connection was made";
    }
    // An absolute check on the shared server: it holds because this test is the first of the
    // suite, so a test that delivers mail through that server must come after it.
    EXPECT_TRUE(server_->messages().empty());
}

TEST_F(SendEmailTest, WorkFileOfExactlyOneMebibyteArrivesWhole)
{
    // One byte less than the file refused above: the limit itself is still allowed.
    const std::string bytes = pseudo_random_bytes(1048576, 3);
    const std::string path = files_.make("作品.docx", bytes);
    const size_t before = server_->messages().size();
    const int connections = server_->connections();
    new_log_lines();

    EXPECT_EQ(send_email(valid_mail(path)), (Outcome{true, "成功"}));

    EXPECT_EQ(server_->connections(), connections + 1);
    // The whole list is compared in order, from composing through the login to the sent line, so
    // an extra ERROR line would fail the test too.
    EXPECT_EQ(new_log_lines(), (std::vector<LogLine>{kComposeLine, kHtmlLine, attachment_line(path), kStartLine,
                                                     kAuthenticatedLine, kSentLine}));
    const auto mails = server_->messages();
    ASSERT_EQ(mails.size(), before + 1);
    const ReceivedMail& mail = mails.back();
    EXPECT_EQ(mail.login, smtp_test::kSender);
    EXPECT_EQ(mail.mail_from, smtp_test::kSender);
    EXPECT_EQ(mail.rcpt_tos, std::vector<std::string>{kEditor});
    // Part 0 is the letter and part 1 the work file; size and hash show that the server decoded
    // the same bytes.
    ASSERT_EQ(mail.parts.size(), 2u);
    EXPECT_EQ(mail.parts[1].size, 1048576u);
    EXPECT_EQ(mail.parts[1].sha256, sha256_hex(bytes));
}

TEST_F(SendEmailTest, ServerAnswersDecideTheOutcome)
{
    const std::string work = files_.make("作品.docx", pseudo_random_bytes(3000));
    struct Row {
        std::string name;
        std::function<void(EmailParams&)> change;
        Outcome expected;
        std::vector<std::string> errors;  // ERROR lines
        bool delivered;
    };
    const std::string auth_refusal = "535 5.7.8 Authentication credentials invalid";
    // The server's own words go into the answer for a failed login and a refused sender. A refused
    // recipient gives the user a fixed text, and the server's reply goes to the log alone, with
    // the address before it.
    const std::vector<Row> rows{
        {"wrong authorization code",
         [](auto& p) { p.u_email_key = "not-the-code"; },
         {false, "邮件服务器 SMTP 认证失败，" + auth_refusal},
         {"SMTP 认证失败，错误信息：" + auth_refusal},
         false},
        {"recipient refused at RCPT",
         [](auto& p) { p.r_email = kRefusedRecipient; },
         {false, "收件人拒绝"},
         {std::string("收件人被拒绝，错误信息：") + kRefusedRecipient + ": " + kRefusedRecipientReply},
         false},
        {"sender refused at MAIL FROM",
         [](auto& p) { p.u_email = kRefusedSender; },
         {false, std::string("邮件服务器 SMTP 错误，") + kRefusedSenderReply},
         {std::string("SMTP 错误，错误信息：") + kRefusedSenderReply},
         false},
        {"sender of the operator's own domain",
         [](auto& p) { p.u_email = smtp_test::kCorpSender; },
         {true, "成功"},
         {},
         true},
        {"sender of 163 Mail", [](auto& p) { p.u_email = smtp_test::kSender163; }, {true, "成功"}, {}, true},
        {"no work file", [](auto& p) { p.attachment = ""; }, {true, "成功"}, {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EmailParams params = valid_mail(work);
        row.change(params);
        const size_t before = server_->messages().size();
        new_log_lines();

        EXPECT_EQ(send_email(params), row.expected);

        const OutcomeLines seen = new_outcome_lines();
        EXPECT_EQ(seen.errors, row.errors);
        // The sent line must appear exactly when success is expected, so a failed mail is never
        // logged as sent.
        EXPECT_EQ(seen.sent_line, row.expected.ok);
        const auto mails = server_->messages();
        ASSERT_EQ(mails.size(), before + (row.delivered ? 1 : 0));
        if (row.delivered) {
            EXPECT_EQ(mails.back().mail_from, params.u_email);
            EXPECT_EQ(mails.back().parts.size(), params.attachment.empty() ? 1u : 2u);
        }
    }
}

TEST_F(SendEmailTest, MessageReadBackByARealMimeParser)
{
    // 3 + 30 × 4 = 123 characters, 369 bytes in UTF-8, too long for one encoded word of at most 75
    // characters, so the subject must be split and still decode to the same text.
    std::string long_subject = "投稿：";
    for (int i = 0; i < 30; ++i) long_subject += "长夜将尽";
    // 20 characters of three bytes each become 180 once percent-encoded, too long for a line of
    // 78.
    std::string long_name;
    for (int i = 0; i < 20; ++i) long_name += "稿";
    long_name += ".docx";

    struct Row {
        std::string u_name, r_name, subject, html, file_name;
        std::string from_raw, to_raw, to_decoded;
        std::string disposition_raw;
    };
    // The first row's subject holds a line break and a Bcc line, which must come back as part of
    // the subject and not as a header, and its letter has a dot near the start of a line. The
    // second has plain ASCII names, which are encoded all the same, and quotes in the file name,
    // which are escaped. The third has no names, so the addresses stand bare, and a long subject
    // and file name; its empty last field selects the other check of Content-Disposition below.
    const std::vector<Row> rows{
        {"", "张编辑", "《长夜》第一章\r\nBcc: spy@example.com", "<p>张编辑您好：</p>\r\n<p>.附上拙作。</p>",
         "作品.docx", "author@qq.com", "=?utf-8?b?5byg57yW6L6R?= <editor@163.com>", "张编辑 <editor@163.com>",
         "attachment; filename*=utf-8''%E4%BD%9C%E5%93%81.docx"},
        {"Li Lei", "Bob", "Hello", "<b>hi</b>", "draft \"v2\".docx", "=?utf-8?q?Li_Lei?= <author@qq.com>",
         "=?utf-8?q?Bob?= <editor@163.com>", "Bob <editor@163.com>", "attachment; filename=\"draft \\\"v2\\\".docx\""},
        {"", "", long_subject, "<p>" + long_subject + "</p>", long_name, "author@qq.com", "editor@163.com",
         "editor@163.com", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.subject);
        // The seed differs from row to row through the subject's length, so a file mixed up with
        // another row's would fail the hash.
        const std::string bytes = pseudo_random_bytes(70000, static_cast<unsigned>(row.subject.size()));
        EmailParams params = valid_mail(files_.make(row.file_name, bytes));
        params.u_name = row.u_name;
        params.r_name = row.r_name;
        params.subject = row.subject;
        params.html_content = row.html;
        const size_t before = server_->messages().size();

        ASSERT_EQ(send_email(params), (Outcome{true, "成功"}));

        const auto mails = server_->messages();
        ASSERT_EQ(mails.size(), before + 1);
        const ReceivedMail& mail = mails.back();
        EXPECT_TRUE(mail.defects.empty()) << ::testing::PrintToString(mail.defects);
        // A byte of 0x80 or above would mean that some header or part went out unencoded.
        EXPECT_TRUE(
            std::all_of(mail.raw.begin(), mail.raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
        std::vector<std::string> names;
        for (const auto& h : mail.headers) names.push_back(h.name);
        // The full list in order, so a Bcc made from the second line of the first row's subject
        // would show up here.
        EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "MIME-Version", "Date", "Message-ID", "From", "To",
                                                   "Subject"}));
        EXPECT_EQ(mail.content_type, "multipart/mixed");
        EXPECT_EQ(mail.header("MIME-Version")->raw, "1.0");
        EXPECT_EQ(mail.header("From")->raw, row.from_raw);
        EXPECT_EQ(mail.header("To")->raw, row.to_raw);
        EXPECT_EQ(mail.header("To")->decoded, row.to_decoded);
        EXPECT_EQ(mail.header("Subject")->decoded, row.subject);
        // Holds for the plain "Hello" too: the subject goes out as an encoded word even where
        // ASCII would do.
        EXPECT_EQ(mail.header("Subject")->raw.rfind("=?utf-8?", 0), 0u);

        ASSERT_EQ(mail.parts.size(), 2u);
        const MimePart& letter = mail.parts[0];
        EXPECT_EQ(letter.content_type, "text/html");
        EXPECT_EQ(letter.charset, "utf-8");
        EXPECT_EQ(letter.transfer_encoding, "base64");
        EXPECT_EQ(letter.header("MIME-Version")->raw, "1.0");
        // The comparison is exact, so the CR LF inside the first row's letter must survive
        // encoding and parsing.
        EXPECT_EQ(letter.text, row.html);

        const MimePart& work = mail.parts[1];
        EXPECT_EQ(work.content_type, "application/octet-stream");
        EXPECT_TRUE(work.content_type_params.empty()) << "the part must carry no name parameter";
        EXPECT_EQ(work.transfer_encoding, "base64");
        EXPECT_EQ(work.disposition, "attachment");
        EXPECT_EQ(work.filename, row.file_name);
        if (!row.disposition_raw.empty()) {
            EXPECT_EQ(work.header("Content-Disposition")->raw, row.disposition_raw);
        } else {
            // A long RFC 2231 name stays in one piece on a line of its own.
            EXPECT_EQ(work.header("Content-Disposition")->raw.rfind("attachment;\r\n filename*=utf-8''%E7%A8%BF", 0),
                      0u)
                << work.header("Content-Disposition")->raw;
        }
        EXPECT_EQ(work.sha256, sha256_hex(bytes));
    }
}

TEST_F(SendEmailTest, TheReportNamesTheMessageIdTheMailCarried)
{
    // A fresh one at the sender's domain, or the one the caller made
    // beforehand to keep with the mail; and a mail refused at RCPT was
    // composed too, so its report names its ID as well.
    const std::string own = "<00112233445566778899aabbccddeeff@qq.com>";
    EmailParams refused = valid_mail();
    refused.r_email = kRefusedRecipient;
    struct Row {
        EmailParams params;
        std::string given;
        bool delivered;
    };
    // The second field is the ID passed in; an empty one asks for a fresh ID.
    const Row rows[] = {{valid_mail(), "", true}, {valid_mail(), own, true}, {refused, "", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given + row.params.r_email);
        const size_t before = server_->messages().size();
        const MailSendReport report = send_submission_email(row.params, {}, row.given);
        EXPECT_EQ(report.outcome.ok, row.delivered);
        // The domain is taken with its "@", so that it follows the 32 hex digits directly in the
        // pattern.
        const std::string domain = std::string(smtp_test::kSender).substr(std::string(smtp_test::kSender).find('@'));
        EXPECT_TRUE(std::regex_match(report.message_id, std::regex("<[0-9a-f]{32}" + domain + ">")))
            << report.message_id;
        if (!row.given.empty()) {
            EXPECT_EQ(report.message_id, row.given);
        }
        const auto mails = server_->messages();
        if (!row.delivered) {
            EXPECT_EQ(mails.size(), before);
            continue;
        }
        ASSERT_EQ(mails.size(), before + 1);
        EXPECT_EQ(mails.back().header("Message-ID")->raw, report.message_id);
        EXPECT_TRUE(std::regex_match(mails.back().header("Date")->raw,
                                     std::regex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                                "[0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}")))
            << mails.back().header("Date")->raw;
    }
    // More than 2 characters means more than a bare "<>"; a mail without a work file gets an ID
    // too.
    EXPECT_TRUE(send_submission_email(valid_mail(""), {}).message_id.size() > 2);
    EmailParams empty_subject = valid_mail();
    empty_subject.subject.clear();
    // An empty subject is turned down before a message is composed, so there is no ID to report.
    EXPECT_EQ(send_submission_email(empty_subject, {}).message_id, "");
}

TEST_F(SendEmailTest, GreetsWithTheMachinesFullyQualifiedNameOrItsAddress)
{
    ASSERT_EQ(send_email(valid_mail()), (Outcome{true, "成功"}));
    const auto names = server_->greeting_names();
    ASSERT_FALSE(names.empty());
    // The expected name is worked out from the machine's own names by ehlo_domain, so the test
    // does not depend on one machine's setup; the check after it states the rule without that
    // function.
    EXPECT_EQ(names.back(), ehlo_domain(QHostInfo::localHostName().toStdString(),
                                        QHostInfo::localDomainName().toStdString(), "[127.0.0.1]"));
    // Never a bare host name, which Postfix refuses: a dotted name or the
    // address literal of the connection's own end.
    EXPECT_TRUE(names.back() == "[127.0.0.1]" || names.back().find('.') != std::string::npos) << names.back();
}

// aiosmtpd announces SIZE: the mail's size goes with MAIL FROM (RFC 1870).
TEST_F(SendEmailTest, MailFromCarriesTheSizeOfTheMessage)
{
    // 20,000 bytes become 26,668 characters of base64 before line breaks, so a size taken from the
    // file instead of the composed message would not match.
    const std::string bytes = pseudo_random_bytes(20000, 7);
    ASSERT_EQ(send_email(valid_mail(files_.make("作品.docx", bytes))), (Outcome{true, "成功"}));
    const ReceivedMail mail = server_->messages().back();
    ASSERT_EQ(mail.mail_options.size(), 1u);
    // The server's copy lacks the dot-stuffing, which a base64 mail has none of.
    EXPECT_EQ(mail.mail_options[0], "SIZE=" + std::to_string(mail.raw.size()));
}

// A name whose one-piece parameter would make a line of more than 998
// octets (about 109 Chinese characters, which Windows allows) goes in RFC
// 2231 continuation sections, each on a short line; Python's parser puts it
// together again. No file system here holds such a name, so the message is
// composed and sent as send_email does it.
TEST_F(SendEmailTest, AVeryLongFileNameArrivesWholeInContinuationSections)
{
    // The 120 characters here and the 4 added before ".docx" take three bytes each, and nine
    // characters each once percent-encoded: 124 × 9 = 1116, beyond 998.
    std::string long_name;
    for (int i = 0; i < 120; ++i) long_name += i % 2 ? "稿" : "长";
    long_name += "（定稿）.docx";
    MailContent content{"",
                        smtp_test::kSender,
                        "",
                        kEditor,
                        "投稿",
                        "<p>您好</p>",
                        MailAttachment{long_name, pseudo_random_bytes(3000, 3)},
                        {},
                        {}};
    const std::string message = compose_mime_message(content);

    SmtpClient client(server_->route(), std::chrono::seconds(30));
    // The steps must run in this order, and after a failure the rest are skipped, so failure keeps
    // the first cause for the message below.
    std::optional<SmtpFailure> failure = client.open();
    if (!failure) failure = client.login(smtp_test::kSender, smtp_test::kAuthCode);
    if (!failure) failure = client.send_mail(smtp_test::kSender, kEditor, message);
    if (!failure) failure = client.quit();
    ASSERT_FALSE(failure) << failure->text;

    const ReceivedMail mail = server_->messages().back();
    EXPECT_TRUE(mail.defects.empty()) << ::testing::PrintToString(mail.defects);
    ASSERT_EQ(mail.parts.size(), 2u);
    EXPECT_EQ(mail.parts[1].filename, long_name);
    const std::string raw = mail.parts[1].header("Content-Disposition")->raw;
    // Section 0 names the charset and begins with %E9%95%BF, which is 长, the first character of
    // the name. The search after it proves that there is a second section, so the name was really
    // split.
    EXPECT_EQ(raw.rfind("attachment;\r\n filename*0*=utf-8''%E9%95%BF", 0), 0u) << raw;
    EXPECT_NE(raw.find("\r\n filename*1*="), std::string::npos) << raw;
    size_t longest = 0;
    // Walks the header value line by line: at is the start of a line, end its CR LF or the end of
    // the text, and + 2 steps over the CR LF. The longest line must keep to 78 characters, the
    // length RFC 5322 recommends.
    for (size_t at = 0, end = 0; at <= raw.size(); at = end + 2) {
        end = raw.find("\r\n", at);
        if (end == std::string::npos) end = raw.size();
        longest = std::max(longest, end - at);
        if (end == raw.size()) break;
    }
    EXPECT_LE(longest, 78u);
}

TEST_F(SendEmailTest, TwoThreadsSendAtTheSameTime)
{
    const size_t before = server_->messages().size();
    Outcome first;
    Outcome second;
    // One mail goes out on a second thread while this thread sends the other. The join must come
    // before first is read, or the read would race with the write.
    std::thread worker([&] { first = send_email(valid_mail()); });
    second = send_email(valid_mail());
    worker.join();
    EXPECT_EQ(first, (Outcome{true, "成功"}));
    EXPECT_EQ(second, (Outcome{true, "成功"}));
    EXPECT_EQ(server_->messages().size(), before + 2);
}

// The client offers its own key-exchange groups, X25519 first, whatever
// the machine's OpenSSL file lists: a server that takes only one of them
// gets it, a first mail and a resumed one alike; one that takes only a group
// outside them (P-521, which the file may well list) is never sent a byte
// of login.
TEST_F(SendEmailTest, KeyExchangeGroupsAreTheClientsOwn)
{
    const QList<QSslEllipticCurve> offered = key_exchange_groups();
    ASSERT_EQ(offered.size(), 3);
    EXPECT_EQ(offered[0].shortName(), "X25519");
    EXPECT_EQ(offered[1].shortName(), "prime256v1");
    EXPECT_EQ(offered[2].shortName(), "secp384r1");

    // (Debian's Python takes only the named curves alone, not X25519.)
    const std::vector<std::pair<std::string, bool>> cases{
        {"secp384r1", true}, {"prime256v1", true}, {"secp521r1", false}};
    for (const auto& [group, taken] : cases) {
        SCOPED_TRACE(group);
        SmtpServerOptions options;
        options.ecdh_curve = group;
        // Each case needs a server of its own, as the curve is one of the options it is made with;
        // its route takes the place of the fixture's until the case ends.
        const SmtpTestServer server(options);
        ScopedSmtpRoute route(server.route());
        // A group that is taken gets two mails: the first makes a full handshake and the second
        // resumes its session, hence 2 messages and 1 resumed connection. A group that is not
        // taken is tried once and leaves 0 and 0.
        for (int mail = 0; mail < (taken ? 2 : 1); ++mail) EXPECT_EQ(send_email(valid_mail()).ok, taken);
        EXPECT_EQ(server.messages().size(), taken ? 2u : 0u);
        EXPECT_EQ(server.resumed_connections(), taken ? 1 : 0);
        EXPECT_TRUE(taken || server.auth_attempts().empty());
    }
}

// A mail after a mail resumes the TLS session with its server. A server in
// its place on the same port, whose certificate does not verify, cannot
// resume that session: it is refused before any login, as at a first
// connection.
TEST_F(SendEmailTest, ResumedTlsSessionStillRefusesAServerWhoseCertificateDoesNotVerify)
{
    const auto& certs = test_certificates();
    const std::vector<std::pair<std::string, std::string>> impostors{
        {certs.foreign_server_cert, certs.foreign_server_key},
        {certs.wrong_host_cert, certs.wrong_host_key},
    };
    for (const auto& [cert, key] : impostors) {
        SCOPED_TRACE(cert);
        auto trusted = std::make_unique<SmtpTestServer>();
        // The port is kept because the impostor must stand where the trusted server stood; the
        // route made here stays in use for it.
        const int port = trusted->port();
        ScopedSmtpRoute route(trusted->route());
        ASSERT_EQ(send_email(valid_mail()), (Outcome{true, "成功"}));
        // The second mail and the count of 1 prove that there is a session to resume; otherwise
        // the refusal below would be no more than that of a first connection.
        ASSERT_EQ(send_email(valid_mail()), (Outcome{true, "成功"}));
        EXPECT_EQ(trusted->resumed_connections(), 1);
        // The trusted server must be gone before the next one starts, since both use the same
        // port.
        trusted.reset();

        SmtpServerOptions options;
        options.cert_file = cert;
        options.key_file = key;
        options.port = port;
        const SmtpTestServer impostor(options);
        const Outcome sent = send_email(valid_mail());
        EXPECT_FALSE(sent.ok);
        // Checks the cause as well, since a port without a server or a failed login would also
        // give a false ok.
        EXPECT_NE(sent.message.find("的证书无法验证"), std::string::npos) << sent.message;
        EXPECT_TRUE(impostor.auth_attempts().empty());
        EXPECT_TRUE(impostor.messages().empty());
    }
}
