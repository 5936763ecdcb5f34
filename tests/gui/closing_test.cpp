// Closing the main window: the question while a plan runs, the local stop,
// no word to the service, and no wait for a mail under way.
#include "running_plan_fixture.h"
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
