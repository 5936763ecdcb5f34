// Numbers from the service outside the range the program converts them to:
// each is a fault of the record that holds it, on that record's failure path,
// never a conversion whose result is undefined.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "api/tougao_api/engine/pacing_gate.h"
#include "api/tougao_api/engine/submission_turn.h"
#include "api/tougao_api/service/query_tougao_plan.h"
#include "engine_test_fixture.h"
#include "services/tougao_service/plan_cache.h"
#include "services/tougao_service/plan_file_registry.h"
#include "utils/json.h"

using namespace engine_test;
using namespace std::chrono_literals;

namespace {

const double kInfinity = std::numeric_limits<double>::infinity();
const long long kLargest = std::numeric_limits<long long>::max();
const unsigned long long kLargestUnsigned = std::numeric_limits<unsigned long long>::max();

}  // namespace

TEST(NumberRange, IdTextRefusesANumberNoPlanCanHave)
{
    struct Case {
        Json id;
        std::optional<std::string> text;  // nothing: refused
    };
    const Case cases[] = {
        {57, "57"},
        {"57", "57"},
        {57.0, "57"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {kLargest, "9223372036854775807"},
        {kLargestUnsigned, "18446744073709551615"},
        {9223372036854775808.0, std::nullopt},
        {-9.3e18, std::nullopt},
        {1e300, std::nullopt},
        {-1e300, std::nullopt},
        {kInfinity, std::nullopt},
        {-kInfinity, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.dump());
        if (c.text) {
            EXPECT_EQ(id_text(c.id), *c.text);
        } else {
            EXPECT_THROW(id_text(c.id), std::out_of_range);
        }
    }
}

TEST(NumberRange, ACounterGrowsByOneOrIsRefused)
{
    struct Case {
        Json count;
        std::optional<Json> next;
    };
    const Case cases[] = {
        {0, 1},
        {Json(4u), Json(5u)},
        {-1, 0},
        {2.5, 3.5},
        {kLargest - 1, kLargest},
        {kLargest, std::nullopt},
        {kLargestUnsigned, std::nullopt},
        {"3", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count.dump());
        if (c.next) {
            EXPECT_EQ(count_plus_one(c.count), *c.next);
        } else {
            EXPECT_ANY_THROW(count_plus_one(c.count));
        }
    }
}

TEST(NumberRange, AFrequencyCodeBeyondTheLargestIntegerIsNotAWholeNumber)
{
    EXPECT_EQ(frequency_code(Json(kLargestUnsigned)), std::nullopt);
    EXPECT_EQ(frequency_code(Json(static_cast<unsigned long long>(kLargest))), kLargest);
    EXPECT_EQ(frequency_code(Json(-13)), -13);
    EXPECT_EQ(frequency_code(Json(1e300)), std::nullopt);
    EXPECT_EQ(frequency_code(Json(kInfinity)), std::nullopt);
}

namespace {

class OutOfRange : public EngineTest {};

Json plan_list_record(const Json& id)
{
    return {{"id", id},
            {"works_name", "春天的故事"},
            {"xz_channel_ids_size", 12},
            {"yt_channel_ids_size", 3},
            {"tougao_pl_str", "每天3封"},
            {"tougao_rx", 20},
            {"status", 0}};
}

}  // namespace

// The plan list: the query's general failure (the cache holds the new list,
// as it always does before the rows are made).
TEST_F(OutOfRange, APlanIdOutOfRangeFailsThePlanList)
{
    for (const Json& id : {Json(1e300), Json(-1e300), Json(1e19)}) {
        SCOPED_TRACE(id.dump());
        const Json data = Json::array({plan_list_record(58), plan_list_record(id)});
        service.set_json_reply(kPlanListPath, {{"code", 200}, {"msg", "ok"}, {"data", data}});
        log.clear();

        const PlanQueryResult r = query_tougao_plan_api({kCid, kSender, ""});

        EXPECT_TRUE(r.rows.empty());
        EXPECT_EQ(r.message, "获取投稿计划失败，请联系客服！");
        EXPECT_EQ(log.messages("ERROR"),
                  std::vector<std::string>{"请求获取用户计划失败: id " + id.dump() + " is out of range"});
        // Looking the plan up in that cache finds nothing and changes nothing.
        const std::optional<std::string> cache = read_data_file("userplan.json");
        EXPECT_EQ(get_tougao_plan(id), std::nullopt);
        EXPECT_EQ(get_plan_file_path(id), "");
        update_plan_file_path(nullptr, id, work_file);
        EXPECT_EQ(read_data_file("userplan.json"), cache);
        EXPECT_EQ(Json::parse(*read_data_file("planfile.json")), (Json{{"57", work_file}}));
    }
}

// The running plan: the gate's failure lines, and no mail.
TEST_F(OutOfRange, ARunningPlanWhoseIdOrCodeIsOutOfRangeStopsAtTheGate)
{
    const Json plans[] = {plan_record(12, 1e300), plan_record(1e300), plan_record(kLargestUnsigned)};
    for (const Json& plan : plans) {
        SCOPED_TRACE(plan.dump());
        set_run(plan, Json::array({channel_record(301)}), day_limit_record(), local_time(9, 0));
        const size_t lines_before = host->messages().size();

        EXPECT_FALSE(is_tougao());

        EXPECT_EQ(host->messages().size(), lines_before + 1);
        EXPECT_EQ(host->messages().front(), "投稿失败：计算投稿频率错误，请联系客服！");
        ASSERT_FALSE(log.messages("ERROR").empty());
        EXPECT_EQ(log.messages("ERROR").back().rfind("判断是否要投稿出现问题：", 0), 0u);
        EXPECT_EQ(run_last_tougao_time(), local_time(9, 0));
    }
}

// A day counter at the largest integer (beside a limit it is still below):
// the channel is passed over with a line of its own before any mail, so the
// run does not stall on it, and the counters stay as they are.
TEST_F(OutOfRange, ADayCounterThatCannotGrowPassesTheChannelOverBeforeTheMail)
{
    use_fake_sender();
    const Json day_limits[] = {
        {{"plan_day_tougaos", kLargest},
         {"plan_day_tougaos_limit", 1e300},
         {"email_day_tougaos", 0},
         {"email_day_tougaos_limit", 10}},
        {{"plan_day_tougaos", 0},
         {"plan_day_tougaos_limit", 5},
         {"email_day_tougaos", kLargestUnsigned},
         {"email_day_tougaos_limit", 1e300}},
    };
    for (const Json& day_limit : day_limits) {
        SCOPED_TRACE(day_limit.dump());
        const Json channels = Json::array({channel_record(301)});
        set_run(plan_record(11), channels, day_limit, local_time(9, 0));
        log.clear();

        ASSERT_TRUE(is_tougao());
        send_email_manager();

        EXPECT_TRUE(sender.sent().empty());
        EXPECT_TRUE(log.messages("ERROR").empty());
        ASSERT_FALSE(host->messages().empty());
        EXPECT_EQ(
            host->messages().front(),
            "《春天的故事》跳过投稿，平台：起点中文网，编辑：张编辑，邮箱：zhang@163.com，原因：投稿计划数据有误（今日投稿计数无效），请联系客服");
        EXPECT_EQ(run_channels(), Json::array());
        EXPECT_EQ(run_day_limit(), day_limit);
        EXPECT_EQ(pending_records(), Json::array());
        EXPECT_TRUE(service.requests().empty());
    }
}

// A channel whose id no send record could carry: passed over with a line of
// its own, no mail, and the run goes on with the next channel.
TEST_F(OutOfRange, AChannelIdOutOfRangeIsPassedOverBeforeTheMail)
{
    use_fake_sender();
    Json channel = channel_record(301);
    channel["id"] = 1e300;
    set_run(plan_record(11), Json::array({channel, channel_record(302)}), day_limit_record(), local_time(9, 0));

    ASSERT_TRUE(is_tougao());
    send_email_manager();

    EXPECT_TRUE(sender.sent().empty());
    EXPECT_TRUE(log.messages("ERROR").empty());
    EXPECT_EQ(host->messages(),
              std::vector<std::string>{"《春天的故事》跳过投稿，平台：起点中文网，编辑：张编辑，邮箱："
                                       "zhang@163.com，原因：投稿计划数据有误（投稿渠道id无效），请联系客服"});
    EXPECT_EQ(run_channels(), Json::array({channel_record(302)}));
    EXPECT_EQ(run_day_limit(), day_limit_record());
}
