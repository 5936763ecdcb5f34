#include <gtest/gtest.h>

#include "api/tougao_api/engine/stop_sold.h"
#include "api/tougao_api/engine/worker.h"
#include "engine_test_fixture.h"

using namespace std::chrono_literals;
using namespace engine_test;

namespace {

class StopSold : public EngineTest {
protected:
    // A worker running plan 57, in its pause.
    void start_worker_for_plan_57()
    {
        // An hour is far longer than the test, so the worker stays in its pause until it is
        // stopped and does not begin another turn.
        set_worker_period(1h);
        set_run(plan_record(12), Json::array({channel_record(301)}), day_limit_record(), local_time(10, 0));
        // Counted before the start because the journal still holds the lines of earlier cases;
        // only a line beyond this number shows that the new worker has reached its pause.
        const size_t ticks = journal.count("activity:======下次投稿时间*");
        start_send_email_task();
        ASSERT_TRUE(journal.wait_until([&] { return journal.count("activity:======下次投稿时间*") > ticks; }));
    }
};

}  // namespace

TEST_F(StopSold, AStopBeforeAnyStartRaisesTheSignalAndWaitsForNothing)
{
    std::shared_ptr<StopSignal> signal;
    {
        // The lock covers only the copying of the pointer. The shared ownership keeps this very
        // signal at hand for the check after the stop.
        std::lock_guard lock(tougao_run_state().mutex);
        signal = tougao_run_state().fields.stop_event;
    }
    EXPECT_FALSE(signal->is_raised());
    log.clear();

    stop_send_email_task();

    EXPECT_TRUE(signal->is_raised());
    EXPECT_EQ(log.messages("DEBUG"), std::vector<std::string>{"已停止定时任务"});
    EXPECT_FALSE(worker_may_be_running());
}

TEST_F(StopSold, TheStatusIsPostedAfterTheWorkerIsStoppedWhateverTheAnswer)
{
    // An empty expected message on a Failed row is a marker: the wording is then free and only has
    // to contain the status 500.
    const struct {
        const char* what;
        Json planid;
        PlanStatusChange status;
        FakeReply reply;
        PlanStatusResult expected;
        std::string body;
    } cases[] = {
        {"pause another plan, accepted",
         "58",
         PlanStatusChange::Pause,
         {200, R"({"code":200,"msg":"success"})"},
         {ServiceAnswerKind::Success, "成功"},
         R"({"cid":"123456789012","email":"author@qq.com","email_key":"","planid":"58","status":"0","file_url":""})"},
        {"sold, refused",
         "57",
         PlanStatusChange::Sold,
         {200, R"({"code":403,"msg":"计划不存在"})"},
         {ServiceAnswerKind::Refused, "计划不存在"},
         R"({"cid":"123456789012","email":"author@qq.com","email_key":"","planid":"57","status":"8","file_url":""})"},
        {"end of run, plan id as a number",
         57,
         PlanStatusChange::Pause,
         {200, R"({"code":200,"msg":"success"})"},
         {ServiceAnswerKind::Success, "成功"},
         R"({"cid":"123456789012","email":"author@qq.com","email_key":"","planid":57,"status":"0","file_url":""})"},
        {"HTTP error",
         "57",
         PlanStatusChange::Pause,
         {500, "oops", "text/plain"},
         {ServiceAnswerKind::Failed, ""},
         R"({"cid":"123456789012","email":"author@qq.com","email_key":"","planid":"57","status":"0","file_url":""})"},
        {"refusal without msg",
         "57",
         PlanStatusChange::Sold,
         {200, R"({"code":403})"},
         {ServiceAnswerKind::Failed, "the refusal has no msg"},
         R"({"cid":"123456789012","email":"author@qq.com","email_key":"","planid":"57","status":"8","file_url":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_worker_for_plan_57();
        // Done after the worker has started, so that what its turn posted is not counted as part
        // of the stop.
        service.clear_requests();
        service.set_reply(kPlanStatusPath, c.reply);
        log.clear();

        const PlanStatusResult result = stop_sold_tougao_api({{kCid, kSender, kAuthCode}, c.planid, c.status});

        EXPECT_EQ(result.kind, c.expected.kind);
        if (c.expected.kind == ServiceAnswerKind::Failed && c.expected.message.empty()) {
            EXPECT_NE(result.message.find("500"), std::string::npos) << result.message;
        } else {
            EXPECT_EQ(result.message, c.expected.message);
        }
        const auto posts = service.requests_to(kPlanStatusPath);
        ASSERT_EQ(posts.size(), 1u);
        // Compared as text, because the plan id must keep the type it came with: "57" stays quoted
        // and 57 stays a number.
        EXPECT_EQ(posts[0].body, c.body);
        // Stopped first, then asked.
        EXPECT_EQ(log.messages("DEBUG"),
                  (std::vector<std::string>{"已停止定时任务", "暂停投稿-已售出请求参数：" + c.body}));
        // The next case starts a worker of its own, so this one has to be gone first.
        EXPECT_TRUE(wait_until_no_worker(30s));
    }
}
