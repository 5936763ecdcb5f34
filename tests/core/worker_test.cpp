#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/stop_sold.h"
#include "api/tougao_api/engine/worker.h"
#include "engine_test_fixture.h"
#include "services/tougao_service/plan_file_registry.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

const std::string kWaitingLine = "activity:======下次投稿时间*";

class Worker : public EngineTest {
protected:
    Worker() { use_fake_sender(); }

    StartValues start_values(const std::string& planid = "57") const
    {
        return {{kCid, kSender, kAuthCode}, planid, work_file};
    }

    // A run whose first tick is due: code 11, last mail two minutes ago.
    void set_due_run()
    {
        clock.set(local_time(10, 0));
        set_run(plan_record(11), Json::array({channel_record(301), channel_record(302, "李编辑", 1, "li@163.com")}),
                day_limit_record(), local_time(9, 58));
    }

    // The threads that read the clock, apart from the test's own (a start reads it).
    std::vector<std::thread::id> worker_clock_readers() const
    {
        std::vector<std::thread::id> readers = clock.readers();
        std::erase(readers, std::this_thread::get_id());
        return readers;
    }

    size_t debug_count(const std::string& message) const
    {
        const auto messages = log.messages("DEBUG");
        return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
    }

    // Journal position of the n-th (0-based) entry matching `event`.
    std::optional<size_t> nth(const std::string& event, size_t n) const
    {
        const auto events = journal.events();
        size_t seen = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            const bool match =
                event.back() == '*' ? events[i].rfind(event.substr(0, event.size() - 1), 0) == 0 : events[i] == event;
            if (match && seen++ == n) return i;
        }
        return std::nullopt;
    }
};

}  // namespace

TEST_F(Worker, PauseThenStartWithinOnePeriodLeavesOneTickingWorker)
{
    set_worker_period(1h);
    service.set_json_reply(kPlanStatusPath, {{"code", 200}, {"msg", "success"}});
    accept_start(plan_record(12), Json::array({channel_record(301)}), day_limit_record());

    start_tougao_api(host, start_values());
    ASSERT_TRUE(journal.wait_until([&] { return journal.count(kWaitingLine) == 1; }));
    const PlanStatusResult paused = stop_sold_tougao_api({{kCid, kSender, kAuthCode}, "57", PlanStatusChange::Pause});
    EXPECT_EQ(paused.kind, ServiceAnswerKind::Success);
    // The old worker was in its pause, which the stop ends at once.
    ASSERT_TRUE(wait_until_no_worker(30s));

    start_tougao_api(host, start_values());
    ASSERT_TRUE(journal.wait_until([&] { return journal.count(kWaitingLine) == 2; }));

    EXPECT_EQ(running_worker_count(), 1u);
    // One tick of each worker: the old one never ticked again.
    EXPECT_EQ(worker_clock_readers().size(), 2u);
    EXPECT_EQ(debug_count("已开启定时任务"), 2u);
}

TEST_F(Worker, AStopWhileAMailIsBeingSentLetsItFinishAndNoTickFollows)
{
    set_due_run();
    sender.hold_until_worker_stopped();
    start_send_email_task();
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("send_begin:zhang@163.com") == 1; }));

    stop_send_email_task();
    ASSERT_TRUE(wait_until_no_worker(30s));

    // The mail went out, and was logged, counted and reported.
    EXPECT_EQ(host->messages(),
              std::vector<std::string>{"《春天的故事》投稿成功，平台：起点中文网，编辑：张编辑，邮箱：zhang@163.com"});
    EXPECT_EQ(host->decremented(), std::vector<Json>{57});
    EXPECT_EQ(run_day_limit(), day_limit_record(1, 5, 1, 10));
    EXPECT_EQ(service.requests_to(kSendRecordPath).size(), 1u);
    // That tick was the last: the clock was read twice, by the gate and for
    // the mail's ledger entry, and the next editor was not mailed.
    EXPECT_EQ(journal.count("clock"), 2u);
    EXPECT_EQ(sender.sent().size(), 1u);
    EXPECT_EQ(run_channels().size(), 1u);
}

TEST_F(Worker, AStartRightAfterAStopWaitsForTheEndingWorkersMail)
{
    set_due_run();
    sender.hold_until_released();
    start_send_email_task();
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("send_begin:zhang@163.com") == 1; }));

    stop_send_email_task();  // gives up after a second: the mail is still being sent
    start_send_email_task();
    EXPECT_EQ(running_worker_count(), 2u);  // the ending one and the new one
    sender.release();
    // The old worker reads the clock for its gate and for the mail's ledger
    // entry; the third reading is the new worker's gate.
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("clock") >= 3; }));

    // The new worker's first tick came after the old worker's whole tick.
    EXPECT_LT(journal.index_of("send_end:zhang@163.com"), nth("clock", 2));
    EXPECT_LT(journal.index_of("log:DEBUG:更新发送记录成功"), nth("clock", 2));
    const auto readers = worker_clock_readers();
    EXPECT_NE(readers.front(), readers.back());
    EXPECT_EQ(service.requests_to(kSendRecordPath).size(), 1u);
}

TEST_F(Worker, AStartWhileAWorkerRunsKeepsThatWorkerOnTheNewRun)
{
    accept_start(plan_record(12), Json::array({channel_record(301)}), day_limit_record());
    start_tougao_api(host, start_values());
    ASSERT_TRUE(journal.wait_until([&] { return journal.count(kWaitingLine) >= 1; }));

    update_plan_file_path(nullptr, 58, work_file);
    accept_start(plan_record(11, 58), Json::array({channel_record(401, "王编辑", 1, "wang@163.com")}),
                 day_limit_record());
    start_tougao_api(host, start_values("58"));
    clock.advance(60s);  // plan 58 sends every minute
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("log:DEBUG:更新发送记录成功") == 1; }));

    EXPECT_EQ(running_worker_count(), 1u);
    EXPECT_EQ(debug_count("已开启定时任务"), 1u);
    const auto readers = worker_clock_readers();
    EXPECT_EQ(std::set<std::thread::id>(readers.begin(), readers.end()).size(), 1u);
    ASSERT_EQ(sender.sent().size(), 1u);
    EXPECT_EQ(sender.sent()[0].r_email, "wang@163.com");
    EXPECT_EQ(service.requests_to(kSendRecordPath)[0].json()["planid"], 58);
}

TEST_F(Worker, AFailureThatEscapesATickIsLoggedAndTheWorkerGoesOn)
{
    set_run(plan_record(12), Json::array({channel_record(301)}), day_limit_record(), local_time(10, 0));
    // The gate's waiting line and then its failure line both fail to be written.
    host->throw_on_next_lines(2);
    start_send_email_task();
    ASSERT_TRUE(journal.wait_until([&] { return journal.count(kWaitingLine) >= 1; }));

    EXPECT_TRUE(log.has("ERROR", "定时任务出错: the log view is gone"));
    const auto messages = host->messages();
    EXPECT_EQ(messages.back(), "发送邮件失败，跳过本次投稿...");
    EXPECT_EQ(messages.front().rfind("======下次投稿时间：", 0), 0u);
}

TEST_F(Worker, NoWorkerIsLeftAfterItsStopAndNoneBeforeTheFirstStart)
{
    EXPECT_FALSE(worker_may_be_running());
    set_run(plan_record(12), Json::array(), day_limit_record(), local_time(10, 0));
    start_send_email_task();
    EXPECT_TRUE(worker_may_be_running());
    stop_send_email_task();
    ASSERT_TRUE(wait_until_no_worker(30s));
    EXPECT_FALSE(worker_may_be_running());
}

// An ending worker stuck past every deadline its tick could have is not
// waited for without end: the new worker starts ticking after the bound.
TEST_F(Worker, ANewWorkerWaitsForAnEndingOneOnlyUpToTheBound)
{
    change_environment([](Environment& e) { e.ending_worker_wait = 300ms; });
    set_due_run();
    sender.hold_until_released();
    start_send_email_task();
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("send_begin:zhang@163.com") == 1; }));

    stop_send_email_task();
    start_send_email_task();
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("clock") >= 2; }));

    // The old worker is still in its mail while the new one ticks.
    EXPECT_EQ(journal.count("send_end:zhang@163.com"), 0u);
    EXPECT_EQ(debug_count("上一个定时任务在 300 毫秒内没有结束，不再等待"), 1u);
    EXPECT_EQ(running_worker_count(), 2u);
    const auto readers = worker_clock_readers();
    EXPECT_NE(readers.front(), readers.back());
    sender.release();
}
