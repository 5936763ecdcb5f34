// The whole road of one submission, through the real main window on the
// offscreen platform, against the fake HTTPS service, the real SMTP test
// server and the real keyring (an entry of the test's own):
//
//   start-up restores the ID and mailbox (the code from the keyring) and
//   fetches the plans; 开始投稿 in the plan's operations cell; the mailbox
//   login; the dialog copies the picked .docx under the mail subject and
//   sends a test mail; 开始投稿 starts the run; the worker, on a clock the
//   test moves two minutes at a time, mails two editors and skips one; the
//   next due tick writes the completion line and pauses the plan: status "0"
//   goes to the service and the table is fetched again.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "form_window_fixture.h"
#include "gui/select_file/file_dialog.h"
#include "gui/select_file/wrapping_label.h"
#include "gui/tougao/credentials/keychain_credential_store.h"
#include "plan_table_pointer.h"
#include "support/scoped_engine.h"
#include "support/smtp_test_server.h"
#include "support/work_files.h"
#include "work_file_dialog_driver.h"

namespace {

constexpr const char* kCid = "1234567890";
constexpr const char* kMailbox = smtp_test::kSender;
constexpr const char* kCode = smtp_test::kAuthCode;
constexpr const char* kWork = "春天的故事";
constexpr const char* kSubject = "投稿：《春天的故事》";
constexpr const char* kLetter =
    "<p>{{AI会补全昵称}}老师：您好！</p><p>附上拙作《春天的故事》，请{{AI会补全昵称}}老师指正。</p>";
// An entry of its own, so a test run never touches a real user's code.
const QString kKeyringService = QStringLiteral("ScrivoraClientRoadTest");

Json plan_record(int id, const std::string& works_name, int status, int to_mail, int mailed)
{
    return {{"id", id},
            {"works_name", works_name},
            {"xz_channel_ids_size", to_mail},
            {"yt_channel_ids_size", mailed},
            {"tougao_pl_str", "每2分钟1封"},
            {"tougao_rx", 20},
            {"status", status},
            {"tougao_pl", 12},
            {"email_title", "投稿：《" + works_name + "》"},
            {"email_val", kLetter}};
}

// The plan list as the service gives it before, during and after the run.
Json plan_list(int status_57, int to_mail, int mailed)
{
    return Json::array({plan_record(58, "秋日", 0, 4, 0), plan_record(57, kWork, status_57, to_mail, mailed)});
}

Json channel(int id, const std::string& pingtai, const std::string& bianji, const Json& shougao_status,
             const std::string& email)
{
    return {{"id", id}, {"pingtai", pingtai}, {"bianji", bianji}, {"shougao_status", shougao_status}, {"email", email}};
}

std::string waiting_line(const std::string& hh_mm)
{
    return "======下次投稿时间：2025-01-31 " + hh_mm + ":00，请耐心等待...";
}

std::string file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SubmissionRoadTest : public FormWindowTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "no D-Bus session bus; scripts/test.sh runs this test with one and an unlocked keyring";
        }
        FileDialog::set_test_mode(true);
        const CredentialOutcome stored = keychain_->write(kCode);
        ASSERT_FALSE(stored.is_error()) << "the Secret Service is unreachable or locked: " << stored.error;
    }
    void TearDown() override
    {
        window_.reset();
        if (keychain_) keychain_->remove();
    }

    // The activity log, oldest first, time stamps masked, each run of equal
    // lines counted once: a waiting worker writes its line on every tick,
    // and how many ticks fit between two moves of the clock is not the test's.
    QStringList activity_oldest_first() const
    {
        QStringList lines;
        const QStringList newest_first = activity_messages(*window_);
        for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) {
            if (lines.isEmpty() || lines.back() != *it) lines << *it;
        }
        return lines;
    }
    bool wait_for_line(const std::string& line)
    {
        const QString wanted = QString::fromStdString(line);
        return QTest::qWaitFor([&] { return activity_messages(*window_).contains(wanted); }, 20000);
    }
    QString cell(int row, int column) const { return window_->table_model()->index(row, column).data().toString(); }
    std::vector<ReceivedMail> mails() const { return smtp_.messages(); }

    std::shared_ptr<KeychainCredentialStore> keychain_ =
        std::make_shared<KeychainCredentialStore>(kKeyringService, QStringLiteral("email_key"));
    SmtpTestServer smtp_;
    ScopedSmtpRoute route_{smtp_.route()};
    ScopedEngine engine_{local_date_time(2025, 1, 31, 10, 0)};
    WorkFiles files_;
    std::unique_ptr<TougaoWindow> window_;
};

}  // namespace

TEST_F(SubmissionRoadTest, FromTheStartClickToThePauseAfterTheLastEditor)
{
    const std::string work_bytes = pseudo_random_bytes(20000, 7);
    const std::string work = files_.make("春天的故事（定稿）.docx", work_bytes);
    const std::string attachment = files_.dir() + "/" + kSubject + ".docx";
    const Json channels = Json::array({channel(301, "起点中文网", "张编辑", 1, "zhang@163.com"),
                                       channel(302, "晋江文学城", "李编辑", 0, "li@qq.com"),
                                       channel(303, "豆瓣阅读", "王编辑", nullptr, "wang@163.com")});
    service_.set_json_reply(kRunStartPath, {{"code", 200},
                                            {"msg", "success"},
                                            {"data",
                                             {{"plans", plan_record(57, kWork, 0, 3, 2)},
                                              {"xz_channels", channels},
                                              {"day_limit",
                                               {{"plan_day_tougaos", 0},
                                                {"plan_day_tougaos_limit", 5},
                                                {"email_day_tougaos", 0},
                                                {"email_day_tougaos_limit", 10}}}}}});
    service_.set_json_reply(kSendRecordPath, {{"code", 200}, {"msg", "success"}});
    service_.set_json_reply(kPlanStatusPath, {{"code", 200}, {"msg", "success"}});

    // Start-up: ID and mailbox from from.json, the code from the keyring, the plans fetched.
    write_from_json({{"cid", kCid}, {"email", kMailbox}, {"email_key", ""}});
    serve_plans(plan_list(0, 3, 2));
    window_ = std::make_unique<TougaoWindow>(nullptr, keychain_);
    window_->show();
    const auto fields = window_->entry_widgets();
    EXPECT_EQ(fields[0]->text(), QString::fromLatin1(kCid));
    EXPECT_EQ(fields[1]->text(), QString::fromLatin1(kMailbox));
    EXPECT_EQ(fields[2]->text(), QString::fromLatin1(kCode));
    EXPECT_EQ(fields[2]->echoMode(), QLineEdit::Password);
    ASSERT_EQ(window_->row_key(1), QStringLiteral("57"));
    ASSERT_EQ(cell(1, PlanTableModel::kOperationsColumn), QStringLiteral("开始投稿  已售出"));

    // 开始投稿 → login check → the dialog: pick, test mail, 开始投稿.
    QString hint_after_pick = QStringLiteral("(not picked)");
    QString attachment_label;
    QString hint_after_test_mail;
    bool test_button_enabled_after_mail = true;
    WorkFileDialogDriver driver(*window_, [&](FileSelectionWindow& dialog) {
        FileDialog::push_answer(QString::fromStdString(work));
        QTest::mouseClick(dialog.select_file_button(), Qt::LeftButton);
        hint_after_pick = dialog.tishi_label()->text();
        attachment_label = dialog.tg_file_path()->text();
        QTest::mouseClick(dialog.test_tougao_button(), Qt::LeftButton);
        hint_after_test_mail = dialog.tishi_label()->text();
        test_button_enabled_after_mail = dialog.test_tougao_button()->isEnabled();
        // Once started, the service lists the plan as running.
        serve_plans(plan_list(1, 3, 2));
        QTest::mouseClick(dialog.start_tougao_button(), Qt::LeftButton);
    });
    click_table(window_->table(), operations_point(window_->table(), 1, 20));

    ASSERT_TRUE(driver.opened());
    EXPECT_EQ(hint_after_pick, QString());
    EXPECT_EQ(attachment_label, QString::fromStdString(attachment));
    EXPECT_EQ(hint_after_test_mail, QStringLiteral("投稿成功，请进入 author@qq.com 邮箱查看效果"));
    EXPECT_FALSE(test_button_enabled_after_mail);
    EXPECT_TRUE(window_->isEnabled());
    EXPECT_EQ(cell(1, 6), QStringLiteral("投稿中.."));
    EXPECT_EQ(cell(1, PlanTableModel::kOperationsColumn), QStringLiteral("暂停投稿  已售出"));
    EXPECT_EQ(running_worker_count(), 1u);

    // The worker: one due tick every two minutes of the test's clock.
    ASSERT_TRUE(wait_for_line(waiting_line("10:02")));
    EXPECT_EQ(mails().size(), 1u) << "mailed before its time";
    engine_.advance(std::chrono::minutes(2));
    ASSERT_TRUE(wait_for_line(waiting_line("10:04")));
    EXPECT_EQ(cell(1, 3), QStringLiteral("3"));
    engine_.advance(std::chrono::minutes(2));
    ASSERT_TRUE(wait_for_line(waiting_line("10:06")));
    EXPECT_EQ(mails().size(), 2u) << "the editor who no longer takes manuscripts was mailed";
    engine_.advance(std::chrono::minutes(2));
    ASSERT_TRUE(wait_for_line(waiting_line("10:08")));
    EXPECT_EQ(cell(1, 3), QStringLiteral("4"));
    // No channel left: completion, then the pause on the UI thread.
    serve_plans(plan_list(0, 1, 4));
    engine_.advance(std::chrono::minutes(2));
    ASSERT_TRUE(wait_for_line("《春天的故事》AI自助投稿服务已停止！"));
    EXPECT_TRUE(QTest::qWaitFor([] { return running_worker_count() == 0; }, 10000)) << "the worker went on";
    EXPECT_EQ(cell(1, 6), QStringLiteral("暂停"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("4"));
    EXPECT_TRUE(MessageBox::take_shown().empty()) << "a box was shown on the way";

    // Every request the service received, in order, body byte for byte.
    const std::string form = R"("cid":"1234567890","email":"author@qq.com")";
    const std::vector<std::pair<std::string, std::string>> expected_requests{
        {kPlanListPath, "{" + form + R"(,"email_key":"","ver":108})"},
        {kRunStartPath, "{" + form + R"(,"email_key":"","planid":"57","file_path":""})"},
        {kPlanListPath, "{" + form + R"(,"email_key":"","ver":108})"},
        {kSendRecordPath, "{" + form + R"(,"planid":57,"channelid":301})"},
        {kSendRecordPath, "{" + form + R"(,"planid":57,"channelid":303})"},
        {kPlanStatusPath, "{" + form + R"(,"email_key":"","planid":57,"status":"0","file_url":""})"},
        {kPlanListPath, "{" + form + R"(,"email_key":"","ver":108})"},
    };
    std::vector<std::pair<std::string, std::string>> received;
    for (const auto& request : service_.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.content_type, "application/json");
        received.emplace_back(request.path, request.body);
    }
    EXPECT_EQ(received, expected_requests);

    // Every message the SMTP server stored, as its MIME parser reads them.
    EXPECT_EQ(smtp_.connections(), 4) << "login check, test mail, two editors";
    const auto logins = smtp_.auth_attempts();
    ASSERT_FALSE(logins.empty());
    EXPECT_EQ(logins.front().login, kMailbox);
    EXPECT_TRUE(logins.front().accepted);
    struct ExpectedMail {
        std::string to;          // envelope recipient
        std::string to_decoded;  // the To header, encoded words decoded
        std::string letter;
    };
    const std::vector<ExpectedMail> expected_mails{
        {kMailbox, kMailbox, "<p>老师：您好！</p><p>附上拙作《春天的故事》，请老师指正。</p>"},
        {"zhang@163.com", "张编辑 <zhang@163.com>",
         "<p>张编辑老师：您好！</p><p>附上拙作《春天的故事》，请张编辑老师指正。</p>"},
        {"wang@163.com", "王编辑 <wang@163.com>",
         "<p>王编辑老师：您好！</p><p>附上拙作《春天的故事》，请王编辑老师指正。</p>"},
    };
    const auto received_mails = mails();
    ASSERT_EQ(received_mails.size(), expected_mails.size());
    for (size_t i = 0; i < expected_mails.size(); ++i) {
        SCOPED_TRACE("mail to " + expected_mails[i].to);
        const ReceivedMail& mail = received_mails[i];
        const ExpectedMail& expected = expected_mails[i];
        EXPECT_EQ(mail.login, kMailbox);
        EXPECT_EQ(mail.mail_from, kMailbox);
        EXPECT_EQ(mail.rcpt_tos, std::vector<std::string>{expected.to});
        ASSERT_NE(mail.header("From"), nullptr);
        EXPECT_EQ(mail.header("From")->raw, kMailbox);
        ASSERT_NE(mail.header("To"), nullptr);
        EXPECT_EQ(mail.header("To")->decoded, expected.to_decoded);
        if (i > 0) {
            EXPECT_EQ(mail.header("To")->raw.rfind("=?utf-8?", 0), 0u) << mail.header("To")->raw;
        }
        ASSERT_NE(mail.header("Subject"), nullptr);
        EXPECT_EQ(mail.header("Subject")->decoded, kSubject);
        ASSERT_EQ(mail.parts.size(), 2u);
        EXPECT_EQ(mail.parts[0].content_type, "text/html");
        EXPECT_EQ(mail.parts[0].text, expected.letter);
        EXPECT_EQ(mail.parts[1].disposition, "attachment");
        EXPECT_EQ(mail.parts[1].filename, std::string(kSubject) + ".docx");
        EXPECT_EQ(mail.parts[1].size, work_bytes.size());
        EXPECT_EQ(mail.parts[1].sha256, sha256_hex(work_bytes));
        EXPECT_TRUE(mail.defects.empty());
        EXPECT_EQ(mail.raw.find(kCode), std::string::npos);
    }

    // The activity log from top to bottom (here oldest first).
    QStringList log = activity_oldest_first();
    // A tick between the completion and the pause may wait for 10:10; how
    // many do is not the test's, but none comes before the completion.
    const QString after_completion = QString::fromStdString(waiting_line("10:10"));
    const qsizetype completion = log.indexOf(QStringLiteral("恭喜您，《春天的故事》投稿已经完成，祝您顺利过稿~"));
    for (qsizetype i = 0; i < log.size(); ++i) {
        if (log[i] == after_completion) {
            EXPECT_GT(i, completion);
        }
    }
    log.removeAll(after_completion);
    const std::vector<std::string> expected_log{
        "获取到ID和email，开始自动获取投稿计划...",
        "获取投稿计划成功，已更新表格数据。点击表格操作列 [开始投稿] 选择作品文件就会自动投稿了哦~",
        "如果选择作品文件出现异常，请点击页面顶部的 [清除缓存]",
        "文件已复制到: " + attachment,
        "《春天的故事》已选择作品文件: " + attachment,
        "《春天的故事》AI自助投稿服务已启动，您可以进入邮箱查看投稿记录，正在投稿中...",
        "投稿过程中请不要删除作品文件：" + attachment,
        "如有需要，您可以随时暂停投稿，通过Scrivora官方网站修改投稿计划后再继续开启投稿哦~",
        waiting_line("10:02"),
        "《春天的故事》投稿成功，平台：起点中文网，编辑：张编辑，邮箱：zhang@163.com",
        waiting_line("10:04"),
        "《春天的故事》跳过投稿，平台：晋江文学城，编辑：李编辑，邮箱：li@qq.com，原因：编辑收稿状态已改为停收",
        waiting_line("10:06"),
        "《春天的故事》投稿成功，平台：豆瓣阅读，编辑：王编辑，邮箱：wang@163.com",
        waiting_line("10:08"),
        "恭喜您，《春天的故事》投稿已经完成，祝您顺利过稿~",
        "本次投稿共成功投递 2 位编辑，失败 0 位，跳过 1 位，结果未知 0 位",
        "《春天的故事》AI自助投稿服务已停止！",
    };
    QStringList expected_lines;
    for (const std::string& line : expected_log) expected_lines << QString::fromStdString(line);
    EXPECT_EQ(log, expected_lines) << log.join(QLatin1Char('\n')).toStdString();

    // The data files, byte for byte.
    EXPECT_EQ(read_data_file("from.json"),
              std::optional<std::string>(
                  "{\n    \"cid\": \"1234567890\",\n    \"email\": \"author@qq.com\",\n    \"email_key\": \"\"\n}"));
    EXPECT_EQ(read_data_file("userplan.json"), std::optional<std::string>(plan_list(0, 1, 4).dump(4)));
    EXPECT_EQ(read_data_file("planfile.json"), std::optional<std::string>("{\n    \"57\": \"" + attachment + "\"\n}"));
    const auto outbox = read_data_file(kPendingRecordsFile);
    if (outbox) {
        EXPECT_EQ(*outbox, "[]");
    }
    // The copy beside the picked file is the work itself.
    EXPECT_EQ(file_bytes(attachment), work_bytes);

    // The authorization code rests in the keyring and nowhere else.
    const CredentialOutcome kept = keychain_->read();
    EXPECT_EQ(kept.kind, CredentialOutcome::Kind::Value);
    EXPECT_EQ(kept.value, kCode);
    EXPECT_EQ(log_.all_text().find(kCode), std::string::npos) << "in the diagnostic log";
    EXPECT_FALSE(window_->log_path()->text().contains(QString::fromLatin1(kCode))) << "in the activity log";
    for (const auto& request : service_.requests()) {
        EXPECT_EQ(request.body.find(kCode), std::string::npos) << "sent to " << request.path;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.root())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(file_bytes(entry.path()).find(kCode), std::string::npos) << "in " << entry.path();
        }
    }
}
