/*
 * Checks how a plan record from the service becomes the seven texts of a table row, or an error
 * when a member is missing or has the wrong type. The tests build their records with record(),
 * which changes a complete plan member by member, and compare all seven texts at once.
 */
#include <gtest/gtest.h>

#include "api/tougao_api/service/plan_row.h"

namespace {

Json record(Json changes = Json::object())
{
    Json plan = {
        {"id", 57},
        {"works_name", "春天的故事"},
        {"xz_channel_ids_size", 12},
        {"yt_channel_ids_size", 3},
        {"tougao_pl_str", "每天3封"},
        {"tougao_rx", 20},
        {"status", 1},
        {"email_title", "投稿：春天的故事"},
    };
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // Null stands for "leave this member out", so a case can drop a member in the same list
        // that replaces others.
        if (it.value().is_null()) {
            plan.erase(it.key());
        } else {
            plan[it.key()] = it.value();
        }
    }
    return plan;
}

}  // namespace

TEST(PlanRow, SevenTextsWithTheChannelSizesAdded)
{
    const Result<PlanRow> r = plan_row_from_record(record());
    ASSERT_TRUE(r.ok()) << r.error();
    // The third text is the sum of both channel sizes, 12 + 3 = 15, while the fourth repeats the
    // second size alone.
    EXPECT_EQ(r->texts(), (std::array<std::string, 7>{"57", "春天的故事", "15", "3", "每天3封", "20封", "1"}));
}

TEST(PlanRow, NumbersInPlainDecimal)
{
    struct Case {
        const char* what;
        Json changes;
        std::array<std::string, 7> texts;
    };
    const Case cases[] = {
        {"id as text", {{"id", "57"}}, {"57", "春天的故事", "15", "3", "每天3封", "20封", "1"}},
        {"large, negative and zero",
         {{"id", 1234567890123},
          {"xz_channel_ids_size", 1000000},
          {"yt_channel_ids_size", 0},
          {"tougao_rx", -1},
          {"status", 0}},
         {"1234567890123", "春天的故事", "1000000", "0", "每天3封", "-1封", "0"}},
        {"whole numbers sent as floats",
         {{"xz_channel_ids_size", 12.0}, {"yt_channel_ids_size", 3.0}, {"tougao_rx", 20.0}},
         {"57", "春天的故事", "15", "3", "每天3封", "20封", "1"}},
    };
    for (const auto& c : cases) {
        const Result<PlanRow> r = plan_row_from_record(record(c.changes));
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
        EXPECT_EQ(r->texts(), c.texts) << c.what;
    }
}

// Adding the texts "12" and "3" would join them into "123", so sizes sent as text must fail
// instead.
TEST(PlanRow, MissingOrUnaddableMembersFail)
{
    struct Case {
        const char* what;
        Json plan;
    };
    const Case cases[] = {
        {"no tougao_rx", record({{"tougao_rx", nullptr}})},
        {"no id", record({{"id", nullptr}})},
        {"no status", record({{"status", nullptr}})},
        {"sizes as texts are never joined", record({{"xz_channel_ids_size", "12"}, {"yt_channel_ids_size", "3"}})},
        {"a record that is not an object", Json::array({57})},
    };
    for (const auto& c : cases) {
        const Result<PlanRow> r = plan_row_from_record(c.plan);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_FALSE(r.error().empty()) << c.what;
    }
}
