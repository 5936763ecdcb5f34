// A start while the outbox holds send records the service has not answered:
// the window waits a few seconds for them at most, however many there are and
// however the service behaves, and not one record is lost; the worker posts
// what is left.
#include <QElapsedTimer>
#include <cstdio>
#include <set>

#include "running_plan_fixture.h"
#include "support/mail_records_on_disk.h"

namespace {

constexpr int kPending = 50;

class StartWithPendingRecordsTest : public RunningPlanTest {
protected:
    void SetUp() override
    {
        serve_plans(Json::array({plan(57, "春天", 0)}));
        window_ = open_window();
        Json entries = Json::array();
        for (int i = 0; i < kPending; ++i) {
            char key[17];
            std::snprintf(key, sizeof key, "%016x", i + 1);
            entries.push_back(
                {{"key", key},
                 {"works_name", "春天"},
                 {"record", {{"cid", kCid}, {"email", kSender}, {"planid", 57}, {"channelid", 1000 + i}}}});
        }
        write_data_file("pendingrecords.json", entries.dump(4));
        work_ = files_.make("春天.docx", "PK spring");
        update_plan_file_path(nullptr, 57, work_);
    }

    // A service as the start needs it, that answers send records after `hold`.
    static void serve_start(FakeService& service, std::chrono::milliseconds hold)
    {
        service.set_json_reply(kPlanListPath,
                               {{"code", 200}, {"msg", "ok"}, {"data", Json::array({plan(57, "春天", 1)})}});
        service.set_json_reply(kRunStartPath, {{"code", 200},
                                               {"msg", "ok"},
                                               {"data",
                                                {{"plans", run_plan()},
                                                 {"xz_channels", Json::array()},
                                                 {"day_limit",
                                                  {{"plan_day_tougaos", 0},
                                                   {"plan_day_tougaos_limit", 5},
                                                   {"email_day_tougaos", 0},
                                                   {"email_day_tougaos_limit", 10}}}}}});
        service.set_reply(kSendRecordPath, {200, R"({"code": 200, "msg": "ok"})", "application/json", hold});
    }

    // 开始投稿 as the work-file dialog's button runs it; how long the window waited.
    std::chrono::milliseconds start()
    {
        QElapsedTimer clock;
        clock.start();
        start_tougao_api(window_->host(), StartValues{{kCid, kSender, kCode}, "57", work_});
        return std::chrono::milliseconds(clock.elapsed());
    }

    size_t pending() const { return outbox_as_read_now(data_dir()).size(); }

    std::string work_;
};

}  // namespace

TEST_F(StartWithPendingRecordsTest, AServiceThatNeverAnswersThemHoldsTheWindowAFewSecondsAtMost)
{
    // The service's real time-out: each post alone would wait 15 s.
    FakeService silent;
    serve_start(silent, std::chrono::minutes(5));
    ScopedServiceEndpoint use(silent.endpoint(std::chrono::seconds(15)));

    const auto waited = start();

    EXPECT_LT(waited, std::chrono::seconds(8));
    EXPECT_EQ(silent.requests_to(kRunStartPath).size(), 1u);
    EXPECT_EQ(running_worker_count(), 1u);
    EXPECT_EQ(window_->table_model()->index(0, 6).data().toString(), QStringLiteral("投稿中.."));
    EXPECT_EQ(pending(), static_cast<size_t>(kPending)) << "a record without an answer stays";
    // The service goes first (the end of this scope), cutting short the post
    // the worker waits on; then the fixture stops the worker.
}

TEST_F(StartWithPendingRecordsTest, TheWorkerPostsWhatTheStartLeft)
{
    // Slower than the start waits, quicker than a request's time-out.
    FakeService slow;
    serve_start(slow, std::chrono::seconds(5));
    ScopedServiceEndpoint use(slow.endpoint(std::chrono::seconds(15)));

    const auto waited = start();
    serve_start(slow, std::chrono::milliseconds(0));

    EXPECT_LT(waited, std::chrono::seconds(8));
    EXPECT_EQ(running_worker_count(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pending() == 0; }, 60000)) << pending() << " records left";
    // Every record reached the service, the one the start gave up on maybe twice.
    std::set<int> channels;
    for (const auto& request : slow.requests_to(kSendRecordPath))
        channels.insert(request.json()["channelid"].get<int>());
    EXPECT_EQ(channels.size(), static_cast<size_t>(kPending));
}
