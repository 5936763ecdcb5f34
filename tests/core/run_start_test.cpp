/*
 * Starts a run through start_tougao_api against a fake service and checks what it leaves in the
 * shared run state, the worker, the log and the recording host. An accepted start fills the run,
 * starts a worker whose first tick comes at once, and reports to the user. The refusal and the
 * failures tried here move the run's time but keep the earlier plan, channels and day limit, and
 * no worker runs. What the host is told lands in one journal, through which the tests compare the
 * order of events.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/worker.h"
#include "engine_test_fixture.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

const std::string kStartedLine = "《春天的故事》AI自助投稿服务已启动，您可以进入邮箱查看投稿记录，正在投稿中...";
const std::string kPauseHint = "如有需要，您可以随时暂停投稿，通过Scrivora官方网站修改投稿计划后再继续开启投稿哦~";

class RunStart : public EngineTest {
protected:
    // An hour between ticks leaves just the worker's first one within a test, so the counts of the
    // lines it writes are stable.
    RunStart() { set_worker_period(1h); }

    StartValues start_values() const { return {{kCid, kSender, kAuthCode}, "57", work_file}; }

    // Counts whole messages, so a test can demand that a line came once or not at all.
    size_t debug_count(const std::string& message) const
    {
        const auto messages = log.messages("DEBUG");
        return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
    }

    // A run that an earlier start left, to show what a failed start keeps.
    void set_earlier_run()
    {
        // The time is 09:00 so that the 10:00 checked afterwards can come only from the failed
        // start.
        set_run(plan_record(25, 56), Json::array({channel_record(201)}), day_limit_record(3, 5, 4, 10),
                local_time(9, 0));
    }

    void expect_earlier_run_kept()
    {
        std::lock_guard lock(tougao_run_state().mutex);
        const RunState& run = tougao_run_state().fields;
        EXPECT_EQ(run.user_plan, plan_record(25, 56));
        EXPECT_EQ(*run.user_plan_channels, Json::array({channel_record(201)}));
        EXPECT_EQ(*run.day_limit, day_limit_record(3, 5, 4, 10));
        // The owner of the run is written before the request, whatever follows.
        EXPECT_EQ(run.last_tougao_time, local_time(10, 0));
    }
};

}  // namespace

TEST_F(RunStart, AnAcceptedStartFillsTheRunStartsTheWorkerAndTellsTheUser)
{
    clock.set(local_time(10, 0, 0));
    const Json channels = Json::array({channel_record(301), channel_record(302)});
    accept_start(plan_record(12), channels, day_limit_record(1, 5, 2, 10));

    start_tougao_api(host, start_values());

    // Neither the code nor the local path travels.
    const std::string body =
        R"({"cid":"123456789012","email":"author@qq.com","email_key":"","planid":"57","file_path":""})";
    ASSERT_EQ(service.requests_to(kRunStartPath).size(), 1u);
    EXPECT_EQ(service.requests_to(kRunStartPath)[0].body, body);
    EXPECT_TRUE(log.has("DEBUG", "开始投稿请求参数：" + body));
    {
        std::lock_guard lock(tougao_run_state().mutex);
        const RunState& run = tougao_run_state().fields;
        EXPECT_EQ(run.main_self, host);
        EXPECT_EQ(run.cid, kCid);
        EXPECT_EQ(run.tougao_email, kSender);
        EXPECT_EQ(run.tougao_email_key, kAuthCode);
        EXPECT_EQ(run.tougao_plan_file_path, work_file);
        EXPECT_EQ(run.user_plan, plan_record(12));
    }
    EXPECT_EQ(run_channels(), channels);
    EXPECT_EQ(run_day_limit(), day_limit_record(1, 5, 2, 10));

    // The worker's first tick, at once: a 2-minute code started at 10:00:00.
    ASSERT_TRUE(journal.wait_until([&] { return journal.count("activity:======下次投稿时间*") == 1; }));
    EXPECT_TRUE(journal.index_of("activity:======下次投稿时间：2025-01-31 10:02:00，请耐心等待..."));
    EXPECT_EQ(debug_count("已开启定时任务"), 1u);
    EXPECT_EQ(running_worker_count(), 1u);

    // The three lines in order, then the table refresh without hints.
    const auto started = journal.index_of("activity:" + kStartedLine);
    const auto keep_file = journal.index_of("activity:投稿过程中请不要删除作品文件：" + work_file);
    const auto hint = journal.index_of("activity:" + kPauseHint);
    const auto refresh = journal.index_of("refresh:false");
    // index_of gives an empty result for a line that never came; the assertion keeps the
    // dereferences below valid.
    ASSERT_TRUE(started && keep_file && hint && refresh);
    EXPECT_LT(*started, *keep_file);
    EXPECT_LT(*keep_file, *hint);
    EXPECT_LT(*hint, *refresh);
    EXPECT_EQ(host->refreshes(), std::vector<bool>{false});
    EXPECT_TRUE(host->warnings().empty());
}

TEST_F(RunStart, ARefusedStartWarnsAndStartsNoWorker)
{
    set_earlier_run();
    service.set_json_reply(kRunStartPath, {{"code", 403}, {"msg", "该计划已暂停"}});

    start_tougao_api(host, start_values());

    const std::string text = "开始投稿失败: 该计划已暂停";
    // A refusal with a msg reaches the user both as an activity line and as a warning, in that
    // order.
    EXPECT_EQ(host->messages(), std::vector<std::string>{text});
    EXPECT_EQ(host->warnings(), (std::vector<std::pair<std::string, std::string>>{{"提示", text}}));
    EXPECT_LT(journal.index_of("activity:" + text), journal.index_of("warning:" + text));
    EXPECT_EQ(debug_count("已开启定时任务"), 0u);
    EXPECT_EQ(running_worker_count(), 0u);
    EXPECT_TRUE(host->refreshes().empty());
    expect_earlier_run_kept();
}

TEST_F(RunStart, AStartThatFailsGivesBothFailureLinesAndNoWorker)
{
    const Json data = {{"plans", plan_record(12)}, {"xz_channels", Json::array()}, {"day_limit", day_limit_record()}};
    // Each call removes one member from a fresh copy, so a case lacks that member and nothing
    // else.
    const auto without = [&](const char* member) {
        Json d = data;
        d.erase(member);
        return Json{{"code", 200}, {"msg", "success"}, {"data", d}}.dump();
    };
    const struct {
        const char* what;
        FakeReply reply;
    } cases[] = {
        {"no day_limit", {200, without("day_limit")}},
        {"no xz_channels", {200, without("xz_channels")}},
        {"no plans", {200, without("plans")}},
        {"no data", {200, R"({"code":200,"msg":"success"})"}},
        {"HTTP error", {502, "bad gateway", "text/plain"}},
        {"not JSON", {200, "<html></html>", "text/html"}},
        {"refusal without msg", {200, R"({"code":403})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host and an empty log per case, since both gather what earlier cases reported. The
        // earlier run is set again because the previous case moved its time from 09:00 to 10:00.
        host = std::make_shared<RecordingTougaoHost>(journal);
        log.clear();
        set_earlier_run();
        service.set_reply(kRunStartPath, c.reply);

        start_tougao_api(host, start_values());

        const auto messages = host->messages();
        ASSERT_EQ(messages.size(), 1u);
        const std::string prefix = "AI自助投稿服务启动失败: ";
        // The prefix must match before it is cut off; what remains is the cause, and the ERROR
        // line must give the same text. No warning appears here, unlike for a refusal with a msg.
        ASSERT_EQ(messages[0].rfind(prefix, 0), 0u) << messages[0];
        const std::string error = messages[0].substr(prefix.size());
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(log.messages("ERROR"), std::vector<std::string>{"请求开始投稿失败: " + error});
        EXPECT_TRUE(host->warnings().empty());
        EXPECT_EQ(debug_count("已开启定时任务"), 0u);
        EXPECT_EQ(running_worker_count(), 0u);
        expect_earlier_run_kept();
    }
}
