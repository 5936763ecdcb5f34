/*
 * Writes different contents to userplan.json and checks the answers read back from it: whether a
 * plan is active, which record belongs to an id, and what name is shown for it. The fixture
 * supplies the data folder, so a test sets up the file first and then calls the function. Missing
 * or broken files must give false, no record or an empty name, and some tests also check how a
 * failed read is logged.
 */
#include <gtest/gtest.h>

#include "services/tougao_service/plan_cache.h"
#include "support/log_capture.h"
#include "support/temp_data_home.h"

namespace {

class PlanCache : public DataHomeTest {};

// The two raw strings join into one JSON array. The active plan comes second, so a check that
// looked at the first record alone would answer false.
const char* const kTwoPlans = R"([{"id": 57, "works_name": "春天的故事", "status": 0},)"
                              R"( {"id": 58, "works_name": "秋天", "status": 1}])";

}  // namespace

TEST_F(PlanCache, ActivePlanOnlyForStatusTheNumberOne)
{
    struct Case {
        const char* what;
        const char* cache;  // nullptr: no userplan.json at all
        bool active;
    };
    // A number equal to 1 counts, so 1.0 passes while "1" and true do not. In the case without a
    // status, the first record ends the read with false, although the second one is active.
    const Case cases[] = {
        {"status 1 on the second record", kTwoPlans, true},
        {"status 1 as a whole float", R"([{"id": 1, "status": 1.0}])", true},
        {"status as the text 1", R"([{"id": 1, "status": "1"}])", false},
        {"status 0", R"([{"id": 1, "status": 0}])", false},
        {"status true", R"([{"id": 1, "status": true}])", false},
        {"empty list", "[]", false},
        {"missing file", nullptr, false},
        {"malformed", R"([{"id": 1, "status": 1)", false},
        {"record without status", R"([{"id": 1}, {"id": 2, "status": 1}])", false},
        {"not a list", R"({"id": 1, "status": 1})", false},
    };
    for (const auto& c : cases) {
        // Clears the file of the case before, so that the nullptr case really runs without one.
        // Removing a file that is not there is no error.
        std::filesystem::remove(data_dir() / "userplan.json");
        if (c.cache) write_data_file("userplan.json", c.cache);
        EXPECT_EQ(has_active_tougao_plan(), c.active) << c.what;
    }
}

TEST_F(PlanCache, ActivePlanLogsTheCacheOrTheFailure)
{
    write_data_file("userplan.json", R"([{"id": 1, "status": 0}])");
    {
        LogCapture log;
        EXPECT_FALSE(has_active_tougao_plan());
        // The spaces of the written text are gone here, because the log shows the parsed list
        // dumped again in compact form.
        EXPECT_TRUE(log.has("DEBUG", R"(本地缓存的计划：[{"id":1,"status":0}])"));
    }
    write_data_file("userplan.json", R"([{"id": 1}])");
    LogCapture log;
    EXPECT_FALSE(has_active_tougao_plan());
    const auto debug = log.messages("DEBUG");
    ASSERT_FALSE(debug.empty());
    EXPECT_EQ(debug.back().rfind("读取本地缓存计划数据失败: ", 0), 0u) << debug.back();
    EXPECT_NE(debug.back().find("status"), std::string::npos) << debug.back();
}

TEST_F(PlanCache, PlanFoundByNumberOrTextIdFirstMatchWins)
{
    write_data_file("userplan.json", R"([{"id": 56, "works_name": "甲"},)"
                                     R"( {"id": 57, "works_name": "乙"},)"
                                     R"( {"id": "57", "works_name": "丙"}])");
    const auto by_number = get_tougao_plan(57);
    const auto by_text = get_tougao_plan("57");
    ASSERT_TRUE(by_number.has_value());
    ASSERT_TRUE(by_text.has_value());
    EXPECT_EQ((*by_number)["works_name"], "乙");
    // Comparing whole records shows that the text "57" also finds the record with the number 57,
    // not the later one whose id is text.
    EXPECT_EQ(*by_number, *by_text);
    EXPECT_FALSE(get_tougao_plan(99).has_value());
    EXPECT_FALSE(get_tougao_plan("").has_value());
}

TEST_F(PlanCache, NoRecordFromAMissingEmptyOrBrokenCache)
{
    EXPECT_FALSE(get_tougao_plan(57).has_value());
    write_data_file("userplan.json", "[]");
    EXPECT_FALSE(get_tougao_plan(57).has_value());

    write_data_file("userplan.json", "[{\"id\": 57,");
    // Capture starts after the missing and empty cases, so the single error below belongs to the
    // broken file.
    LogCapture log;
    EXPECT_FALSE(get_tougao_plan(57).has_value());
    const auto errors = log.messages("ERROR");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("读取本地缓存计划数据失败: ", 0), 0u) << errors[0];
}

TEST_F(PlanCache, PlanNameInBookTitleMarksOrEmpty)
{
    write_data_file("userplan.json", kTwoPlans);
    EXPECT_EQ(get_tougao_plan_name(57), "《春天的故事》");
    EXPECT_EQ(get_tougao_plan_name("58"), "《秋天》");
    // A message built on an unknown plan starts right with the text after the name.
    EXPECT_EQ(get_tougao_plan_name("99") + "已暂停投稿", "已暂停投稿");
}
