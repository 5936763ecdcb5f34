// The dialog's test mail against a real SMTP server (aiosmtpd) on 127.0.0.1:
// from the stored mailbox to itself, the letter without the name token.
#include <filesystem>

#include "file_selection_fixture.h"
#include "support/smtp_test_server.h"

namespace {

// One server serves all tests of the suite, so received mails pile up from test to test. Tests
// therefore compare the number of messages with the one they noted at their start, and never with
// a fixed total.
class FileSelectionTestMail : public FileSelectionTest {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<SmtpTestServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    // The form values the start action saved before it opened the dialog.
    void store_form_values(const std::string& email, const std::optional<std::string>& code)
    {
        // The code field in the file stays empty, because the code itself goes to the credential
        // store. Passing no code leaves the mailbox known but the store without a secret.
        write_data_file("from.json", Json{{"cid", "1234567890"}, {"email", email}, {"email_key", ""}}.dump(4));
        store_->secret = code;
    }

    static inline std::unique_ptr<SmtpTestServer> server_;
    // This is initialised with each test object, which GoogleTest creates after SetUpTestSuite, so
    // the server already exists when its route is read.
    ScopedSmtpRoute route_{server_->route()};
};

}  // namespace

TEST_F(FileSelectionTestMail, GoesToTheStoredMailboxWithTheNameTokenRemoved)
{
    store_form_values(smtp_test::kSender, smtp_test::kAuthCode);
    const std::string work = files_.make("长河.docx", "PK the work itself");
    const size_t before = server_->messages().size();
    open();
    pick(work);
    click(dialog_->test_tougao_button());

    const auto mails = server_->messages();
    ASSERT_EQ(mails.size(), before + 1);
    const ReceivedMail& mail = mails.back();
    // Login, envelope sender and sole recipient are all the stored mailbox, so a test run reaches
    // no editor.
    EXPECT_EQ(mail.login, smtp_test::kSender);
    EXPECT_EQ(mail.mail_from, smtp_test::kSender);
    EXPECT_EQ(mail.rcpt_tos, std::vector<std::string>{smtp_test::kSender});
    // Bare addresses: no display name on either side.
    EXPECT_EQ(mail.header("From")->raw, smtp_test::kSender);
    EXPECT_EQ(mail.header("To")->raw, smtp_test::kSender);
    EXPECT_EQ(mail.header("Subject")->decoded, kTitle);
    ASSERT_EQ(mail.parts.size(), 2u);
    EXPECT_EQ(mail.parts[0].content_type, "text/html");
    EXPECT_EQ(mail.parts[0].text, "<p>老师您好：</p><p>附上拙作，请审阅。</p>");
    EXPECT_EQ(mail.parts[1].filename, std::string(kTitle) + ".docx");
    EXPECT_EQ(mail.parts[1].sha256, sha256_hex("PK the work itself"));
    EXPECT_TRUE(mail.defects.empty());

    EXPECT_EQ(hint(), QStringLiteral("投稿成功，请进入 author@qq.com 邮箱查看效果"));
    // A success switches the button off, whereas the failures further down leave it on for another
    // try.
    EXPECT_FALSE(dialog_->test_tougao_button()->isEnabled());
    EXPECT_TRUE(log_.has("DEBUG", "测试投稿成功，文件路径: " + target_in(files_.dir())));
    EXPECT_TRUE(log_.has("DEBUG", "测试投稿成功"));
    EXPECT_EQ(log_.all_text().find(smtp_test::kAuthCode), std::string::npos);

    // A later pick replaces the attachment but does not offer the test again.
    pick(files_.make("新稿.docx", "PK newer"));
    EXPECT_EQ(hint(), QString());
    EXPECT_FALSE(dialog_->test_tougao_button()->isEnabled());
    EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(FileSelectionTestMail, EveryFailureEndsInAHintAndTheDialogStays)
{
    // A text the test knows whole, or only by its beginning.
    struct Text {
        // The prefix form serves messages that end in details from elsewhere, such as the mail
        // server's reply or an exception's text, which the test does not pin down.
        std::string text;
        bool prefix = false;
        bool matches(const std::string& s) const { return prefix ? s.rfind(text, 0) == 0 : s == text; }
    };
    struct Case {
        std::string name;
        std::function<void()> prepare;
        Text hint;
        Text debug;
    };
    const Text no_mailbox_hint{"未读取到邮箱，请重新获取投稿计划！"};
    const Text no_mailbox_debug{"未找到邮箱，请重新获取投稿计划！"};
    const std::string work = files_.make("长河.docx", "PK");
    // A mailbox without its code gives the same texts as no mailbox at all, since the dialog needs
    // both to log in.
    const std::vector<Case> cases{
        {"nothing stored", [&] { std::filesystem::remove(data_dir() / "from.json"); }, no_mailbox_hint,
         no_mailbox_debug},
        {"no stored code", [&] { store_form_values(smtp_test::kSender, std::nullopt); }, no_mailbox_hint,
         no_mailbox_debug},
        {"from.json not JSON",
         [&] { write_data_file("from.json", "{not json"); },
         {"测试投稿失败，异常：", true},
         {"测试投稿失败，", true}},
        {"wrong code",
         [&] { store_form_values(smtp_test::kSender, "wrong-code-1234"); },
         {"测试投稿失败：邮件服务器 SMTP 认证失败，535", true},
         {"测试投稿失败"}},
        {"attachment gone",
         [&] {
             store_form_values(smtp_test::kSender, smtp_test::kAuthCode);
             std::filesystem::remove(target_in(files_.dir()));
         },
         {"测试投稿失败：未找到作品文件"},
         {"测试投稿失败"}},
    };
    const size_t before = server_->messages().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        pick(work);
        // Preparing after the pick matters: the copy must exist before it can be removed, and it
        // shows that the stored values are read at the click and not when the dialog opens.
        c.prepare();
        // Opening and picking write debug lines too. Clearing them makes the first line checked
        // below the first one of the click.
        log_.clear();
        click(dialog_->test_tougao_button());

        EXPECT_TRUE(c.hint.matches(hint().toStdString())) << hint().toStdString();
        const auto debug = log_.messages("DEBUG");
        // The first line names the attachment; the outcome's line is the last.
        ASSERT_GE(debug.size(), 2u);
        // This line is written before the attempt, so it also stands in the log of a send that
        // fails. Its wording does not mean that a mail went out.
        EXPECT_EQ(debug.front(), "测试投稿成功，文件路径: " + target_in(files_.dir()));
        EXPECT_TRUE(c.debug.matches(debug.back())) << debug.back();
        EXPECT_TRUE(dialog_->test_tougao_button()->isEnabled());
        EXPECT_TRUE(dialog_->isVisible());
        EXPECT_EQ(log_.all_text().find(smtp_test::kAuthCode), std::string::npos);
        ASSERT_TRUE(dialog_->close());
        ASSERT_TRUE(dialog_gone());
    }
    EXPECT_EQ(server_->messages().size(), before);
}

TEST_F(FileSelectionTestMail, ALetterOverTheLimitIsRefusedBeforeTheRun)
{
    // Every editor would have it refused; the author learns of it here.
    Json record = plan();
    // The two tags add 7 characters to the 1,048,576 letters, so the body comes to 1,048,583
    // bytes, just over 1 MiB.
    record["email_val"] = "<p>" + std::string(1024 * 1024, 'x') + "</p>";
    store_form_values(smtp_test::kSender, smtp_test::kAuthCode);
    const size_t before = server_->messages().size();
    open(record);
    pick(files_.make("长河.docx", "PK"));
    click(dialog_->test_tougao_button());

    EXPECT_EQ(hint(), QStringLiteral("测试投稿失败：投稿信件大于1M，无法发送"));
    // Mailbox and code are valid here, so it is the size alone that stops the letter, and that
    // happens before the server receives any message.
    EXPECT_EQ(server_->messages().size(), before);
    EXPECT_TRUE(dialog_->test_tougao_button()->isEnabled());
}
