// Desktop notices for the author: what the window sends to the desktop's
// notification service, when, and what a click on a notice does. The
// service is the test's own, on a bus of the test's own.
#include <future>
#include <thread>

#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/run/tougao_clock.h"
#include "form_window_fixture.h"
#include "gui/tougao/window/window_host.h"
#include "notification_bus_fixture.h"
#include "utils/local_time.h"

namespace {

// The secret that SetUp puts into the fake credential store; the settings themselves carry an
// empty email_key.
constexpr char kCode[] = "abcdefghij0123";

// Starts its tests with an open window, saved credentials, one plan (57, "春天") and a recording
// notification service on a private bus.
class DesktopNoticeTest : public FormWindowTest {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the bodies may rely on window_
        // being set.
        if (const std::string why = notices_.why_not_ready(); !why.empty()) GTEST_SKIP() << why;
        // Plan, settings and secret are put in place before the window opens, so that it finds
        // them from the start.
        serve_plans(Json::array({plan(57, "春天", 0)}));
        write_from_json({{"cid", "1234567890"}, {"email", "author@qq.com"}, {"email_key", ""}});
        store_->secret = kCode;
        window_ = open_window();
        // Drops boxes recorded while opening, so that a test looking at take_shown() sees what it
        // caused itself.
        MessageBox::take_shown();
    }

    // The bodies of the notices from the `from`th on, once a marker notice
    // sent after everything the test did has arrived and its answer is back:
    // the bus keeps each connection's messages in order, so nothing sent
    // before it either way is still on its way.
    std::vector<QString> bodies_up_to_marker(size_t from = 0)
    {
        // A notice's body is the name in 《》 followed by the reason; with an empty reason the
        // brackets are all that is left.
        const QString marker = QStringLiteral("《标记》");
        window_->notify_author("标记", "");
        const auto arrived = [&] {
            const auto notices = notices_.service().notices();
            return !notices.empty() && notices.back().body == marker;
        };
        EXPECT_TRUE(QTest::qWaitFor(arrived, 10000)) << "the marker never arrived";
        const auto notices = notices_.service().notices();
        // The EXPECT above does not end the function, and back() on an empty vector is undefined.
        if (notices.empty()) return {};
        const uint marker_id = notices.back().id;
        // The service assigns the id and returns it in its reply, so the window can know this id
        // after that reply has been handled.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window_->desktop_notifier()->is_showing(marker_id); }, 10000));
        std::vector<QString> bodies;
        for (size_t i = from; i < notices.size(); ++i) {
            // Markers of earlier calls are dropped too. `from` is an index into the full record,
            // markers included, so callers take it from notices().size().
            if (notices[i].body != marker) bodies.push_back(notices[i].body);
        }
        return bodies;
    }

    // The plan status requests the fake server has received so far. The record grows through a
    // test, so callers compare with a count taken earlier.
    std::vector<Json> status_bodies() const
    {
        std::vector<Json> bodies;
        for (const auto& request : service_.requests_to(kPlanStatusPath)) bodies.push_back(request.json());
        return bodies;
    }

    // Declared before window_, so the window is destroyed first, while its bus still exists.
    NotificationBus notices_;
    std::unique_ptr<TougaoWindow> window_;
};

}  // namespace

TEST_F(DesktopNoticeTest, ANoticeCarriesTheProgramsNameAndIconAndTheWorksReason)
{
    window_->notify_author("春天", "投稿已自动暂停，请回到窗口查看原因");

    const auto notices = notices_.wait_for_notices(1);
    ASSERT_EQ(notices.size(), 1u);
    const RecordedNotice& notice = notices[0];
    EXPECT_EQ(notice.app_name, QStringLiteral("AI邮箱客户端"));
    EXPECT_EQ(notice.summary, QStringLiteral("AI邮箱客户端"));
    EXPECT_EQ(notice.body, QStringLiteral("《春天》投稿已自动暂停，请回到窗口查看原因"));
    // The icon name and the desktop-entry hint are the same id that the desktop identity test
    // expects as the desktop file name.
    EXPECT_EQ(notice.app_icon, QStringLiteral("com.scrivora.Client"));
    EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.scrivora.Client"));
    EXPECT_EQ(notice.replaces_id, 0u) << "a new notice, not one that replaces another";
    // The protocol sends actions as a flat list of key and label pairs, so a single action already
    // takes two entries.
    ASSERT_GE(notice.actions.size(), 2);
    EXPECT_EQ(notice.actions[0], QStringLiteral("default")) << "a click on the notice must reach the program";
}

TEST_F(DesktopNoticeTest, TheWorkerHandsNoticesOverWithoutWaiting)
{
    // What the run tells the author about, handed over from the worker.
    const std::vector<std::string> reasons{
        "投稿已自动暂停：邮箱登录被拒绝",
        "作品文件不存在，投稿已等待",
        "邮箱授权码被拒绝，请更新授权码",
        "邮箱今日发送已达上限，明天继续投稿",
    };
    // Fetched on the UI thread; the worker then goes through the host alone and does not touch the
    // window.
    const std::shared_ptr<WindowHost> host = window_->host();
    // std::launch::async forces a real thread. With the default policy the call could be deferred,
    // and wait_for would then report that instead of ready.
    auto handed_over = std::async(std::launch::async, [&] {
        for (const auto& reason : reasons) host->notify_author("春天", reason);
    });
    // The UI thread serves nothing meanwhile: a worker that waited for it
    // would never get through.
    ASSERT_EQ(handed_over.wait_for(std::chrono::seconds(5)), std::future_status::ready);

    const auto notices = notices_.wait_for_notices(reasons.size());
    ASSERT_EQ(notices.size(), reasons.size());
    // Compared index by index, so the notices must also arrive in the order they were handed over.
    for (size_t i = 0; i < reasons.size(); ++i) {
        EXPECT_EQ(notices[i].body, QString::fromStdString("《春天》" + reasons[i]));
    }
}

TEST_F(DesktopNoticeTest, AClickOnANoticeBringsTheWindowBackToTheFront)
{
    QWidget other;
    other.show();
    window_->showMinimized();
    other.activateWindow();
    // The other window must really be active first, or finding window_ active at the end would
    // prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    window_->notify_author("春天", "投稿已经完成，祝您顺利过稿~");
    const auto notices = notices_.wait_for_notices(1);
    ASSERT_EQ(notices.size(), 1u);
    const uint id = notices[0].id;
    // A click can be matched to this notice once the window has learned its id from the service's
    // reply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->desktop_notifier()->is_showing(id); }, 10000));

    // Another program's notice clicked: not ours to answer.
    notices_.service().click(id + 100);
    // Used purely as a barrier: the foreign click was signalled before the marker's reply on the
    // same connection, so it has been delivered by the time this returns. The checks below would
    // otherwise pass just because the signal was late.
    bodies_up_to_marker();
    EXPECT_TRUE(other.isActiveWindow());
    EXPECT_TRUE(window_->isMinimized());

    notices_.service().click(id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->isActiveWindow(); }, 10000));
    EXPECT_FALSE(window_->isMinimized());
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(DesktopNoticeTest, TheEndOfARunIsToldOnceTheServiceHasPausedThePlan)
{
    // One answer to the status request. The pause counts as accepted when both levels agree: the
    // second case has HTTP 200 with code 500, the third code 200 with HTTP 502, and neither may
    // produce a notice.
    struct Case {
        const char* name;
        Json reply;
        int http_status;
        std::vector<QString> expected;
    };
    const std::vector<Case> cases{
        {"the pause accepted",
         {{"code", 200}, {"msg", "ok"}},
         200,
         {QStringLiteral("《春天》投稿已经完成，祝您顺利过稿~")}},
        {"the pause refused", {{"code", 500}, {"msg", "计划不存在"}}, 200, {}},
        {"the status request failed", {{"code", 200}}, 502, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records run on across the cases, so new entries are recognised by the counts taken
        // here.
        const size_t before = status_bodies().size();
        const size_t notices_before = notices_.service().notices().size();
        service_.set_json_reply(kPlanStatusPath, c.reply, c.http_status);
        const std::shared_ptr<WindowHost> host = window_->host();
        std::thread worker([&] { host->click_stop_tougao(57); });
        // Joining blocks the UI thread, which works because the host hands the pause over without
        // waiting for it. After the join the pause may not have run yet, hence the wait for its
        // request.
        worker.join();
        // The handed-over pause runs on the UI thread as one event, so once
        // its request is seen the whole pause has run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return status_bodies().size() > before; }, 10000));

        EXPECT_EQ(bodies_up_to_marker(notices_before), c.expected);
        // Throws away the boxes this case put up, so they do not carry over into the next one.
        MessageBox::take_shown();
    }
}

TEST_F(DesktopNoticeTest, AnEndWithMailsOfUnknownOutcomeSaysHowManyInsteadOfCongratulating)
{
    const std::string time = format_local_time(tougao_now());
    Json ledger = Json::array();
    // Two editors of plan 57: 301 is "uncertain" and 302 is "sent". The expected text says 1, so
    // the sent mail must not be counted.
    for (int channel : {301, 302}) {
        ledger.push_back({{"planid", 57},
                          {"channelid", channel},
                          {"bianji_email", std::to_string(channel) + "@163.com"},
                          {"time", time},
                          {"key", "k" + std::to_string(channel)},
                          {"state", channel == 301 ? "uncertain" : "sent"}});
    }
    // The window is already open here, so the count has to come from the ledger as it stands when
    // the run ends.
    write_data_file(kSentLedgerFile, ledger.dump(4));
    service_.set_json_reply(kPlanStatusPath, {{"code", 200}, {"msg", "ok"}});
    const size_t before = status_bodies().size();
    const size_t notices_before = notices_.service().notices().size();
    const std::shared_ptr<WindowHost> host = window_->host();
    std::thread worker([&] { host->click_stop_tougao(57); });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status_bodies().size() > before; }, 10000));
    EXPECT_EQ(bodies_up_to_marker(notices_before),
              std::vector<QString>{QStringLiteral("《春天》投稿已经结束，1 位编辑的投递结果未知，请在投稿记录中确认")});
}

TEST_F(DesktopNoticeTest, APauseTheRunAsksForIsNotToldAsItsEnd)
{
    service_.set_json_reply(kPlanStatusPath, {{"code", 200}, {"msg", "ok"}});
    const std::shared_ptr<WindowHost> host = window_->host();
    std::thread worker([&] { host->pause_for_author(57, "邮箱登录被拒绝，投稿已暂停"); });
    worker.join();
    // The wait is for the message box, the visible sign that the handed-over pause has run.
    // take_shown() empties the record as it polls, so the box is gone afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !MessageBox::take_shown().empty(); }, 10000));

    EXPECT_EQ(status_bodies().size(), 1u);
    EXPECT_TRUE(bodies_up_to_marker().empty());
}

// Without a notification service, or without any bus, a notice is a DEBUG
// line and nothing else: the window goes on as before.
class NoNotificationServiceTest : public FormWindowTest {};

TEST_F(NoNotificationServiceTest, ANoticeGoesNowhereAndTheWindowGoesOn)
{
    struct Case {
        const char* name;
        std::optional<NotificationBus::Service> bus;  // none: no bus at all
        const char* debug_line_start;
    };
    const Case cases[] = {
        {"a bus without a notification service", NotificationBus::Service::Absent, "桌面通知未发出："},
        {"no bus", std::nullopt, "桌面通知未发出：没有会话总线"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the window, so in each pass the window goes first. It stays empty for
        // the case without a bus.
        std::optional<NotificationBus> bus;
        if (c.bus) {
            bus.emplace(*c.bus);
            if (const std::string why = bus->why_not_ready(); !why.empty()) GTEST_SKIP() << why;
        }
        // A line left by the previous case must not satisfy the search for this one.
        log_.clear();
        TougaoWindow window(nullptr, store_);

        window.notify_author("春天", "投稿已经完成，祝您顺利过稿~");
        const auto told = [&] {
            for (const auto& line : log_.messages("DEBUG")) {
                // rfind with position 0 tests for a prefix: it looks at the start of the line and
                // nowhere else.
                if (line.rfind(c.debug_line_start, 0) == 0) return true;
            }
            return false;
        };
        EXPECT_TRUE(QTest::qWaitFor(told, 10000));
        EXPECT_TRUE(box_texts().isEmpty());
        // Shows that the window still works: a line written to its log must turn up in its
        // activity list, and be the sole one there, so the undelivered notice left no trace for
        // the author.
        update_logs(window.log_path(), "之后");
        EXPECT_EQ(activity_messages(window), QStringList{QStringLiteral("之后")});
    }
}

TEST_F(DesktopNoticeTest, AWorkNameWithMarkupCharactersReadsAsItIsOnEitherKindOfService)
{
    // Contains <, >, & and a double quote, the characters that the markup form must escape.
    const std::string works_name = "<b>夜&雨</b> <a href=\"x\">";
    // The two capability lists differ in "body-markup" alone, and that decides whether the body is
    // escaped: "&" goes out as "&amp;" in the first case and unchanged in the second.
    const struct {
        const char* what;
        QStringList capabilities;
        QString body;
    } cases[] = {
        {"a service that renders markup",
         {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("《&lt;b&gt;夜&amp;雨&lt;/b&gt; &lt;a href=&quot;x&quot;&gt;》投稿已经完成")},
        {"a service that shows plain text",
         {QStringLiteral("actions"), QStringLiteral("body")},
         QStringLiteral("《<b>夜&雨</b> <a href=\"x\">》投稿已经完成")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        notices_.service().set_capabilities(c.capabilities);
        // A new window asks the service afresh.
        window_ = open_window();
        // The service keeps the notices of the earlier case, so the wait is for one more than it
        // has now.
        const size_t before = notices_.service().notices().size();
        window_->notify_author(works_name, "投稿已经完成");
        const auto notices = notices_.wait_for_notices(before + 1);
        ASSERT_EQ(notices.size(), before + 1);
        EXPECT_EQ(notices.back().body, c.body);
    }
}
