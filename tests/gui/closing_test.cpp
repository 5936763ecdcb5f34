// Closing the main window: the question while a plan runs, the local stop,
// no word to the service, no wait for a mail under way, and the dialog that
// waits for the verdict on a mail whose final "." has left.
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <atomic>
#include <thread>

#include "api/tougao_api/records/sent_mail_guard.h"
#include "gui/tougao/window/verdict_wait_dialog.h"
#include "running_plan_fixture.h"
#include "support/mail_records_on_disk.h"
#include "support/scripted_smtp_server.h"
#include "support/smtp_test_server.h"
#include "utils/sendEmail/smtp_route.h"

namespace {

const QString kQuestion = QStringLiteral("提示|检测到有作品正在投稿，确认要退出吗？");
const char* const kStoppedLine = "已停止定时任务";

class ClosingTest : public RunningPlanTest {
protected:
    size_t stopped_lines() const
    {
        const auto debug = log_.messages("DEBUG");
        return static_cast<size_t>(std::count(debug.begin(), debug.end(), kStoppedLine));
    }
};

// A mail to Zhang whose final "." has left and whose verdict is awaited.
SentMail mail_in_flight()
{
    SentMail mail;
    mail.planid = 57;
    mail.channelid = 301;
    mail.bianji_email = "zhang@163.com";
    mail.works_name = "春天";
    mail.record = Json::object();
    mail.pingtai = "起点";
    mail.bianji = "张编辑";
    mail.state = SentMailState::InFlight;
    return mail;
}

}  // namespace

TEST_F(ClosingTest, WithNoPlanRunningTheWindowClosesAtOnce)
{
    serve_plans(Json::array({plan(57, "春天", 0)}));
    window_ = open_window();

    EXPECT_TRUE(window_->close());

    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(box_texts().isEmpty());
    EXPECT_EQ(stopped_lines(), 1u);
    EXPECT_TRUE(service_.requests_to(kPlanStatusPath).empty());
}

TEST_F(ClosingTest, WhileAPlanRunsTheUserIsAskedAndNoKeepsEverythingGoing)
{
    serve_plans(Json::array({plan(57, "春天", 0)}));
    window_ = open_window();
    start_run();
    MessageBox::take_shown();
    log_.clear();

    MessageBox::push_answer(false);
    EXPECT_FALSE(window_->close());

    EXPECT_EQ(box_texts(), QStringList{kQuestion});
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(running_worker_count(), 1u) << "no must not stop the run";
    EXPECT_EQ(stopped_lines(), 0u);

    MessageBox::push_answer(true);
    EXPECT_TRUE(window_->close());

    EXPECT_EQ(box_texts(), QStringList{kQuestion});
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(stopped_lines(), 1u);
    EXPECT_TRUE(worker_ended());
    // Only the local worker stops: the plan stays running at the service.
    EXPECT_TRUE(service_.requests_to(kPlanStatusPath).empty());
}

TEST_F(ClosingTest, AMailUnderWayIsNotWaitedFor)
{
    // A mail server that never answers DATA: the mail is under way, its
    // final "." has not left, so nothing can have been accepted.
    ScriptedSmtpOptions script;
    script.replies["DATA"] = ScriptedReply::silent();
    ScriptedSmtpServer smtp(script);
    ScopedSmtpRoute route(smtp.route(std::chrono::seconds(60)));
    serve_plans(Json::array({plan(57, "春天", 0)}));
    window_ = open_window();
    start_run();
    engine_.advance(std::chrono::minutes(2));  // the next tick mails the editor
    auto data_asked = [&] {
        const auto lines = smtp.transcript();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l == "DATA"; });
    };
    ASSERT_TRUE(QTest::qWaitFor(data_asked, 10000)) << "the worker never got to send";

    MessageBox::push_answer(true);
    EXPECT_TRUE(window_->close());

    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(worker_may_be_running()) << "the close waited for the mail";
    EXPECT_TRUE(service_.requests_to(kPlanStatusPath).empty());
    // The server goes away; the send fails and the worker ends after its tick.
    smtp.stop();
    EXPECT_TRUE(worker_ended());
    EXPECT_TRUE(service_.requests_to(kSendRecordPath).empty());
}

TEST(VerdictWaitTexts, TheRemainingTimeInWholeSecondsRoundedUp)
{
    using std::chrono::milliseconds;
    const std::vector<std::pair<milliseconds, std::string>> cases{
        {milliseconds(0), "0秒"},          {milliseconds(-5000), "0秒"},    {milliseconds(1), "1秒"},
        {milliseconds(59000), "59秒"},     {milliseconds(59001), "1分钟"},  {milliseconds(60000), "1分钟"},
        {milliseconds(65000), "1分05秒"},  {milliseconds(299500), "5分钟"}, {milliseconds(600000), "10分钟"},
        {milliseconds(130000), "2分10秒"},
    };
    for (const auto& [remaining, text] : cases) EXPECT_EQ(wait_time_text(remaining), text) << remaining.count();
}

TEST(VerdictWaitTexts, EachAwaitedMailIsNamedOnALineOfItsOwn)
{
    const std::vector<AwaitedVerdict> mails{{"春天", "起点", "张编辑", "zhang@163.com", {}},
                                            {"夏夜", "晋江", "李编辑", "li@qq.com", {}}};
    EXPECT_EQ(
        awaited_mails_text(mails),
        "《春天》的投稿邮件已经发出，正在等待邮件服务器答复是否收下（平台：起点，编辑：张编辑，邮箱：zhang@163."
        "com）\n《夏夜》的投稿邮件已经发出，正在等待邮件服务器答复是否收下（平台：晋江，编辑：李编辑，邮箱：li@qq."
        "com）");
}

TEST_F(ClosingTest, AwaitedVerdictWaitsInADialogThatKeepsPaintingAndEndsWhenTheVerdictComes)
{
    // The server takes its time over the final "." and then accepts the mail.
    ScriptedSmtpOptions script;
    script.replies["DATA_END"] = ScriptedReply::after(std::chrono::seconds(3), "250 OK queued\r\n");
    ScriptedSmtpServer smtp(script);
    ScopedSmtpRoute route(smtp.route(std::chrono::seconds(30)));
    serve_plans(Json::array({plan(57, "春天", 0)}));
    window_ = open_window();
    start_run();
    engine_.advance(std::chrono::minutes(2));  // the next tick mails the editor
    ASSERT_TRUE(QTest::qWaitFor([] { return verdict_awaited(); }, 10000)) << "the final dot never left";

    bool dialog_checked = false;
    QTimer::singleShot(0, window_.get(), [&] {
        VerdictWaitDialog* dialog = nullptr;
        // Whether it came is what the assertion below says.
        (void)QTest::qWaitFor(
            [&] {
                const auto dialogs = window_->findChildren<VerdictWaitDialog*>();
                dialog = dialogs.isEmpty() ? nullptr : dialogs.front();
                return dialog && dialog->isVisible() && QTest::qWaitForWindowExposed(dialog, 0);
            },
            5000);
        ASSERT_TRUE(dialog) << "no dialog while the verdict was awaited";
        EXPECT_FALSE(window_->isEnabled()) << "the main window must take no action meanwhile";
        EXPECT_TRUE(dialog->isModal());
        EXPECT_TRUE(dialog->awaited_label()->text().contains(QStringLiteral("张编辑")));
        EXPECT_TRUE(dialog->awaited_label()->text().contains(QStringLiteral("zhang@163.com")));
        EXPECT_EQ(dialog->stop_button()->text(), QStringLiteral("停止等待并退出"));
        // The earlier of the close's five minutes and the mail's own 30 s,
        // counted down in real time.
        static const QRegularExpression counting(QStringLiteral("^最多还需等待 (30|29|28|27)秒$"));
        const QString first = dialog->countdown_label()->text();
        EXPECT_TRUE(counting.match(first).hasMatch()) << first.toStdString();
        // What the window system shows, painted by the running event loop.
        auto on_screen = [dialog] { return dialog->screen()->grabWindow(dialog->winId()).toImage(); };
        QImage before;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !(before = on_screen()).isNull(); }, 2000));
        QImage after;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (after = on_screen()) != before; }, 2500))
            << "the dialog did not repaint during the wait";
        EXPECT_NE(dialog->countdown_label()->text(), first);
        EXPECT_TRUE(counting.match(dialog->countdown_label()->text()).hasMatch());
        dialog_checked = true;
    });
    MessageBox::push_answer(true);
    EXPECT_TRUE(window_->close());

    EXPECT_TRUE(dialog_checked);
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(verdict_awaited());
    EXPECT_TRUE(activity_messages(*window_).contains(
                    QStringLiteral("正在等待邮件服务器对刚发出的投稿邮件的答复（最多等待30秒），请稍候...")) ||
                activity_messages(*window_).contains(
                    QStringLiteral("正在等待邮件服务器对刚发出的投稿邮件的答复（最多等待29秒），请稍候...")));
    // The verdict came while the dialog waited: the mail is recorded as sent.
    const Json ledger = read_as_released(data_dir()).ledger;
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0]["state"], "sent");
    const Json outbox = outbox_as_read_now(data_dir());
    EXPECT_EQ(outbox.size(), 1u);
    EXPECT_TRUE(worker_ended());
}

TEST_F(ClosingTest, TheWaitDialogEndsWhenItsTimeIsUpOrWhenTheVerdictIsIn)
{
    SentMail mail = mail_in_flight();
    ASSERT_TRUE(record_mail_in_flight(mail).ok());
    const std::vector<AwaitedVerdict> mails = awaited_verdicts();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].bianji_email, "zhang@163.com");
    {
        VerdictWaitDialog dialog(nullptr, mails, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        EXPECT_EQ(dialog.wait(), VerdictWaitEnd::TimedOut);
        EXPECT_TRUE(verdict_awaited()) << "giving up the wait settles nothing";
    }
    {
        VerdictWaitDialog dialog(nullptr, mails, std::chrono::steady_clock::now() + std::chrono::minutes(1));
        std::thread worker([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finish_awaiting_verdict();
        });
        EXPECT_EQ(dialog.wait(), VerdictWaitEnd::VerdictCame);
        worker.join();
    }
    EXPECT_TRUE(awaited_verdicts().empty());
}

TEST_F(ClosingTest, AtTheSessionsEndTheCloseWaitsForTheVerdictWithoutADialog)
{
    serve_plans(Json::array({plan(57, "春天", 0)}));
    window_ = open_window();
    SentMail mail = mail_in_flight();
    ASSERT_TRUE(record_mail_in_flight(mail).ok());
    std::atomic<bool> settled{false};
    std::thread worker([&settled] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        settled = true;
        finish_awaiting_verdict();
    });
    // No event loop runs meanwhile: a dialog would need one.
    bool loop_ran = false;
    QTimer probe;
    probe.setSingleShot(true);
    QObject::connect(&probe, &QTimer::timeout, [&loop_ran] { loop_ran = true; });
    probe.start(0);
    window_->end_at_termination();
    EXPECT_TRUE(settled) << "the close did not wait for the verdict";
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(loop_ran) << "the event loop ran during the wait at the session's end";
    probe.stop();
    worker.join();
}
