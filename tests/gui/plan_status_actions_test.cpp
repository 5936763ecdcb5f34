// The pause and sold actions of the plan table, and the window as the
// submission engine reaches it from the worker thread.
#include <thread>

#include "api/tougao_api/engine/worker.h"
#include "config/environment.h"
#include "form_window_fixture.h"
#include "gui/tougao/widgets/plan_table_model.h"
#include "gui/tougao/window/window_host.h"

namespace {

// Stored as the mailbox secret for each test and searched for in TearDown, so it has to be a text
// that turns up nowhere else.
constexpr char kCode[] = "abcdefghij0123";

// Plan 57 is served with status 1 and plan 58 with status 0. A test sets the service's answer with
// serve_status, calls an action on the window, then reads what was sent from status_bodies. A
// refresh of the table shows up as one more plan list request.
class PlanStatusActionsTest : public FormWindowTest {
protected:
    // The plans, the saved form and the secret must be in place before the window opens, because
    // opening it restores the form and fetches the list at once.
    void SetUp() override
    {
        serve_plans(Json::array({plan(57, "春天", 1), plan(58, "秋日", 0)}));
        write_from_json({{"cid", "1234567890"}, {"email", "author@qq.com"}, {"email_key", ""}});
        store_->secret = kCode;
        window_ = open_window();
        // This one request is the baseline: tests that expect no refresh later compare the count
        // with 1.
        ASSERT_EQ(service_.requests_to(kPlanListPath).size(), 1u);  // the restore's fetch
        window_->clear_log();
    }
    void TearDown() override
    {
        // Nothing of the code may reach the service or the log.
        for (const auto& request : service_.requests()) EXPECT_EQ(request.body.find(kCode), std::string::npos);
        EXPECT_EQ(log_.all_text().find(kCode), std::string::npos);
    }
    // There are two levels of failure. A refusal is HTTP 200 with another code in the JSON, while
    // a failed request has an HTTP error status whatever the JSON says.
    void serve_status(const Json& reply, int http_status = 200)
    {
        service_.set_json_reply(kPlanStatusPath, reply, http_status);
    }
    std::vector<Json> status_bodies() const
    {
        std::vector<Json> bodies;
        for (const auto& request : service_.requests_to(kPlanStatusPath)) bodies.push_back(request.json());
        return bodies;
    }
    size_t plan_list_requests() const { return service_.requests_to(kPlanListPath).size(); }

    std::unique_ptr<TougaoWindow> window_;
};

// The plan ID keeps its JSON type, so "57" and 57 give different bodies. The email_key is expected
// to be empty although a secret is stored.
Json status_body(const Json& planid, const char* status)
{
    return {{"cid", "1234567890"}, {"email", "author@qq.com"}, {"email_key", ""},
            {"planid", planid},    {"status", status},         {"file_url", ""}};
}

}  // namespace

TEST_F(PlanStatusActionsTest, AnAcceptedPauseOrSaleLogsTheStoppedLineAndRefreshesTheTable)
{
    struct Case {
        const char* name;
        bool sold;
        Json planid;
        const char* status;
        QString line;
    };
    const Case cases[] = {
        {"pause", false, "57", "0", QStringLiteral("《春天》AI自助投稿服务已停止！")},
        {"pause by the plan record's number", false, 57, "0", QStringLiteral("《春天》AI自助投稿服务已停止！")},
        {"pause of a plan not in the list", false, "99", "0", QStringLiteral("AI自助投稿服务已停止！")},
        {"sold", true, "58", "8", QStringLiteral("《秋日》作品已售出，AI自助投稿服务停止！")},
    };
    serve_status({{"code", 200}, {"msg", "ok"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_->clear_log();
        const size_t lists_before = plan_list_requests();
        if (c.sold) MessageBox::push_answer(true);

        const Status answered = c.sold ? window_->click_sold(c.planid) : window_->click_stop_tougao(c.planid);

        EXPECT_TRUE(answered.ok()) << answered.error();
        ASSERT_FALSE(status_bodies().empty());
        EXPECT_EQ(status_bodies().back(), status_body(c.planid, c.status));
        EXPECT_EQ(status_bodies().back().dump(), status_body(c.planid, c.status).dump());
        // The refresh writes neither of its hint lines.
        EXPECT_EQ(activity_messages(*window_), QStringList{c.line});
        EXPECT_EQ(plan_list_requests(), lists_before + 1);
        const QStringList boxes = box_texts();
        EXPECT_EQ(boxes.size(), c.sold ? 1 : 0) << boxes.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(PlanStatusActionsTest, TheSoldQuestionComesFirstAndNoStopsEverything)
{
    window_->entry_widgets()[0]->setText(QStringLiteral("123"));  // an invalid ID is not even checked
    MessageBox::push_answer(false);

    EXPECT_TRUE(window_->click_sold("58").ok());

    const auto boxes = MessageBox::take_shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBox::Kind::Question);
    EXPECT_EQ(boxes[0].title, QStringLiteral("提示"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("确定此作品已售出吗？\n\n1、AI自助投稿服务会尝试撤回【未读】投稿邮件\n"
                                            "2、确认售出后列表将不再显示此计划，需到官网查看"));
    EXPECT_TRUE(status_bodies().empty());
    EXPECT_TRUE(activity_messages(*window_).isEmpty());
}

TEST_F(PlanStatusActionsTest, ARefusalIsLoggedAndShownAndTheTableStays)
{
    struct Case {
        bool sold;
        QString text;
    };
    const Case cases[] = {
        {false, QStringLiteral("暂停投稿失败: 计划不存在")},
        {true, QStringLiteral("作品标记已售出失败: 计划不存在")},
    };
    serve_status({{"code", 500}, {"msg", "计划不存在"}});
    for (const Case& c : cases) {
        window_->clear_log();
        const size_t lists_before = plan_list_requests();
        if (c.sold) MessageBox::push_answer(true);

        EXPECT_TRUE((c.sold ? window_->click_sold("57") : window_->click_stop_tougao("57")).ok());

        EXPECT_EQ(activity_messages(*window_), QStringList{c.text});
        // The sold action's question, then the warning with the same text as the line.
        std::vector<MessageBox::Kind> kinds;
        QString warning;
        for (const auto& box : MessageBox::take_shown()) {
            kinds.push_back(box.kind);
            if (box.kind == MessageBox::Kind::Warning) warning = box.title + QLatin1Char('|') + box.text;
        }
        std::vector<MessageBox::Kind> expected{MessageBox::Kind::Warning};
        if (c.sold) expected.insert(expected.begin(), MessageBox::Kind::Question);
        EXPECT_EQ(kinds, expected);
        EXPECT_EQ(warning, QStringLiteral("提示|") + c.text);
        EXPECT_EQ(plan_list_requests(), lists_before);
    }
}

TEST_F(PlanStatusActionsTest, AFailedStatusRequestIsHandedBackWithNothingShown)
{
    serve_status({{"code", 200}}, 500);

    const Status answered = window_->click_stop_tougao("57");

    ASSERT_FALSE(answered.ok());
    EXPECT_FALSE(answered.error().empty());
    EXPECT_TRUE(activity_messages(*window_).isEmpty());
    EXPECT_TRUE(MessageBox::take_shown().empty());
    EXPECT_EQ(plan_list_requests(), 1u);
}

TEST_F(PlanStatusActionsTest, AnInvalidFormStopsThePauseBeforeTheWorker)
{
    window_->entry_widgets()[1]->setText(QStringLiteral("author@gmail.com"));
    const ScopedEnvironment quick([](Environment& e) { e.worker_period = std::chrono::milliseconds(5); });
    start_send_email_task();
    ASSERT_EQ(running_worker_count(), 1u);

    EXPECT_TRUE(window_->click_stop_tougao("57").ok());

    EXPECT_EQ(box_texts(), QStringList{QStringLiteral("提示|请输入QQ或163邮箱！")});
    EXPECT_TRUE(status_bodies().empty());
    EXPECT_EQ(running_worker_count(), 1u) << "the worker must go on";

    // The pause with a valid form stops it, whatever plan it names.
    window_->entry_widgets()[1]->setText(QStringLiteral("author@qq.com"));
    serve_status({{"code", 200}, {"msg", "ok"}});
    EXPECT_TRUE(window_->click_stop_tougao("58").ok());
    EXPECT_TRUE(wait_until_no_worker(std::chrono::seconds(5)));
    EXPECT_EQ(status_bodies().back()["planid"], "58");
}

TEST_F(PlanStatusActionsTest, TheWorkerReachesTheFormAndTheTableOnTheUiThread)
{
    const std::shared_ptr<WindowHost> host = window_->host();
    // The worker writes these locals by reference, so it must be joined before they go out of
    // scope. The two flags start at the opposite of the expected answer, so a call that never ran
    // cannot pass for a correct one.
    std::optional<FormValues> read;
    bool counted = false;
    bool missing_row_counted = true;
    bool done = false;
    std::thread worker([&] {
        read = host->get_input_val(true);
        counted = host->decrement_column_value(57);
        missing_row_counted = host->decrement_column_value("404");
        update_logs(host->log_path(), "来自工作线程");
        done = true;
    });
    // Waiting this way keeps the event loop running, which the worker's calls need in order to be
    // served. Joining first would leave both threads waiting for each other.
    const bool finished = QTest::qWaitFor([&] { return done; }, 10000);
    worker.join();
    ASSERT_TRUE(finished);

    ASSERT_TRUE(read.has_value());
    // The saved form has an empty email_key, so the code read here comes from the credential
    // store.
    EXPECT_EQ(*read, (FormValues{"1234567890", "author@qq.com", kCode}));
    EXPECT_TRUE(counted);
    EXPECT_FALSE(missing_row_counted);
    // Row 0 is plan 57, whose value was lowered once; the call for plan 404 found no row and left
    // this one alone.
    EXPECT_EQ(window_->table_model()->index(0, 3).data().toString(), QStringLiteral("4"));
    EXPECT_EQ(activity_messages(*window_), QStringList{QStringLiteral("来自工作线程")});
}

TEST_F(PlanStatusActionsTest, TheWorkersHandOverRunsThePauseLaterAndLogsAFailureAsAFailedSend)
{
    const std::shared_ptr<WindowHost> host = window_->host();
    serve_status({{"code", 200}}, 502);
    std::thread worker([&] { host->click_stop_tougao(57); });
    worker.join();  // handed over without waiting
    // The UI thread has not served any events since the hand-over, so the request cannot have gone
    // out yet.
    EXPECT_TRUE(status_bodies().empty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !status_bodies().empty(); }, 10000));
    // The host was given the number 57, and it must reach the service as a number, not as text.
    EXPECT_EQ(status_bodies().back(), status_body(57, "0"));
    // A second wait is needed because the error line is written only after the request has been
    // answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log_.messages("ERROR").empty(); }, 10000));
    EXPECT_EQ(log_.messages("ERROR").back().rfind("发送邮件失败: ", 0), 0u) << log_.messages("ERROR").back();
    EXPECT_TRUE(activity_messages(*window_).isEmpty());
}

TEST_F(PlanStatusActionsTest, TheHostAnswersNoOnceTheWindowIsGone)
{
    // The shared pointer keeps the host alive after the window is destroyed, as it would be for a
    // worker that is still running.
    const std::shared_ptr<WindowHost> host = window_->host();
    window_.reset();
    EXPECT_EQ(host->log_path(), nullptr);
    EXPECT_FALSE(host->get_input_val(false).has_value());
    EXPECT_FALSE(host->decrement_column_value(57));
    // These two calls have no result to check, so the unchanged plan list count below stands for
    // their having done nothing.
    host->click_stop_tougao(57);
    host->on_submit_button_click(true);
    EXPECT_EQ(plan_list_requests(), 1u);
}
