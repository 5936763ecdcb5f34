/*
 * Runs query_tougao_plan_api against a fake service and checks what a query leaves behind: the
 * rows and message it returns, the userplan.json cache and the log lines. The tests follow the
 * path of a reply: a failure or refusal before the data is accepted leaves the cache as it was,
 * accepted data is written to the cache first, and rows are made from it after that. So a reply
 * with unusable records fails yet still replaces the cache, while a cache that cannot be saved
 * does not cost the user the rows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/tougao_api/service/query_tougao_plan.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/temp_data_home.h"
#include "support/test_certificates.h"

using namespace std::chrono_literals;

namespace {

const char* const kPath = "/user-tougao/user-plans";
const char* const kGeneralFailure = "获取投稿计划失败，请联系客服！";
// Its id 1 is in no reply of these tests, so the file's content shows whether the cache was
// written.
const char* const kOldCache = "[\n    {\n        \"id\": 1\n    }\n]";

const FormValues kForm{"123456789012", "author@qq.com", "QQ-AUTH-7F3K9ZB2"};

// A complete record; some cases damage a copy of it. The two sizes give 12 + 3 = 15 in the row's
// third text, with the 3 alone in the fourth, and 20 becomes "20封".
Json plan(int id, const std::string& name, int status)
{
    return {{"id", id},
            {"works_name", name},
            {"xz_channel_ids_size", 12},
            {"yt_channel_ids_size", 3},
            {"tougao_pl_str", "每天3封"},
            {"tougao_rx", 20},
            {"status", status},
            {"email_title", "投稿：" + name},
            {"email_val", "<p>{{AI会补全昵称}}老师您好</p>"}};
}

class PlanQuery : public DataHomeTest {
protected:
    // Declared before the endpoint made from it: members are built in this order and destroyed in
    // reverse, so the service outlives its use.
    FakeService service;
    ScopedServiceEndpoint use{service.endpoint()};
};

}  // namespace

TEST_F(PlanQuery, RowsFromTheReplyCachedAsReceived)
{
    const Json data = Json::array({plan(57, "春天的故事", 1), plan(58, "秋天", 0)});
    service.set_json_reply(kPath, {{"code", 200}, {"msg", "success"}, {"data", data}});
    LogCapture log;

    const PlanQueryResult r = query_tougao_plan_api(kForm);

    EXPECT_EQ(r.message, "获取投稿计划成功");
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].texts(), (std::array<std::string, 7>{"57", "春天的故事", "15", "3", "每天3封", "20封", "1"}));
    EXPECT_EQ(r.rows[1].id, "58");
    EXPECT_EQ(read_data_file("userplan.json"), data.dump(4, ' ', false));

    // The form's code never travels: email_key is empty, ver is a number.
    const auto sent = service.requests_to(kPath);
    ASSERT_EQ(sent.size(), 1u);
    const std::string body = R"({"cid":"123456789012","email":"author@qq.com","email_key":"","ver":108})";
    EXPECT_EQ(sent[0].body, body);
    EXPECT_TRUE(log.has("DEBUG", std::string("获取投稿计划请求参数：") + body));
}

TEST_F(PlanQuery, EmptyListIsASuccessAndEmptiesTheCache)
{
    write_data_file("userplan.json", kOldCache);
    service.set_json_reply(kPath, {{"code", 200}, {"msg", "success"}, {"data", Json::array()}});
    const PlanQueryResult r = query_tougao_plan_api(kForm);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.message, "获取投稿计划成功");
    EXPECT_EQ(read_data_file("userplan.json"), "[]");
}

TEST_F(PlanQuery, ARefusalReturnsTheServicesMessageAndLeavesTheCache)
{
    struct Case {
        const char* what;
        Json code;
        std::string msg;
    };
    // The code must be the number 200: the text "200" is a refusal just as 403 is. The replies
    // carry a plan all the same, so empty rows show that a refusal's data is not used.
    const Case cases[] = {
        {"code as the text 200", "200", "请升级到最新版本"},
        {"another code", 403, "账号不存在"},
    };
    for (const auto& c : cases) {
        write_data_file("userplan.json", kOldCache);
        service.set_json_reply(kPath, {{"code", c.code}, {"msg", c.msg}, {"data", Json::array({plan(9, "x", 1)})}});
        LogCapture log;
        const PlanQueryResult r = query_tougao_plan_api(kForm);
        EXPECT_TRUE(r.rows.empty()) << c.what;
        EXPECT_EQ(r.message, c.msg) << c.what;
        EXPECT_TRUE(log.has("DEBUG", "获取用户投稿计划失败: " + c.msg)) << c.what;
        EXPECT_EQ(read_data_file("userplan.json"), kOldCache) << c.what;
    }
}

TEST_F(PlanQuery, FailuresBeforeTheDataGiveTheGeneralMessageAndLeaveTheCache)
{
    struct Case {
        const char* what;
        FakeReply reply;
    };
    // The replies are raw text so that broken ones can be sent. The HTTP 500 case has a code of
    // 200 in its body and still fails, and a refusal without msg has no text to pass on, so it
    // counts as a failure.
    const Case cases[] = {
        {"HTTP 500", {500, R"({"code":200,"data":[]})"}},
        {"not JSON", {200, "Internal error", "text/plain"}},
        {"truncated reply", {200, R"({"code":200,"data":[{"id":57,"works_)"}},
        {"no code", {200, R"({"msg":"?","data":[]})"}},
        {"refusal without msg", {200, R"({"code":500,"data":[]})"}},
        {"no data", {200, R"({"code":200,"msg":"ok"})"}},
    };
    for (const auto& c : cases) {
        write_data_file("userplan.json", kOldCache);
        service.set_reply(kPath, c.reply);
        LogCapture log;
        const PlanQueryResult r = query_tougao_plan_api(kForm);
        EXPECT_TRUE(r.rows.empty()) << c.what;
        EXPECT_EQ(r.message, kGeneralFailure) << c.what;
        const auto errors = log.messages("ERROR");
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_EQ(errors[0].rfind("请求获取用户计划失败: ", 0), 0u) << errors[0];
        EXPECT_EQ(read_data_file("userplan.json"), kOldCache) << c.what;
    }
}

TEST_F(PlanQuery, DataThatCannotBeMadeIntoRowsFailsAfterTheCacheIsWritten)
{
    Json without_rx = plan(58, "秋天", 0);
    without_rx.erase("tougao_rx");
    Json sizes_as_text = plan(57, "春天", 1);
    sizes_as_text["xz_channel_ids_size"] = "12";
    sizes_as_text["yt_channel_ids_size"] = "3";
    struct Case {
        const char* what;
        Json data;
    };
    // One bad record costs the whole list: in the first case the good plan 57 comes first and
    // still no row is returned.
    const Case cases[] = {
        {"a record without tougao_rx", Json::array({plan(57, "春天", 1), without_rx})},
        {"data as an object", Json{{"57", plan(57, "春天", 1)}}},
        {"data as text", Json("[]")},
        {"sizes as texts", Json::array({sizes_as_text})},
    };
    for (const auto& c : cases) {
        write_data_file("userplan.json", kOldCache);
        service.set_json_reply(kPath, {{"code", 200}, {"msg", "success"}, {"data", c.data}});
        LogCapture log;
        const PlanQueryResult r = query_tougao_plan_api(kForm);
        EXPECT_TRUE(r.rows.empty()) << c.what;
        EXPECT_EQ(r.message, kGeneralFailure) << c.what;
        EXPECT_EQ(log.messages("ERROR").size(), 1u) << c.what;
        EXPECT_EQ(read_data_file("userplan.json"), c.data.dump(4, ' ', false)) << c.what;
    }
}

TEST_F(PlanQuery, IdsAsTextStillMakeRows)
{
    // Unlike the sizes above, an id given as text is accepted and comes out the same as the number
    // 57.
    Json record = plan(57, "春天", 1);
    record["id"] = "57";
    service.set_json_reply(kPath, {{"code", 200}, {"msg", "success"}, {"data", Json::array({record})}});
    const PlanQueryResult r = query_tougao_plan_api(kForm);
    EXPECT_EQ(r.message, "获取投稿计划成功");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].id, "57");
}

TEST_F(PlanQuery, AFailedCacheSaveIsLoggedAndTheRowsStillCome)
{
    // A plain file where the application's data folder should be.
    std::ofstream(data_home_.root() / "ScrivoraClient") << "x";
    service.set_json_reply(kPath, {{"code", 200}, {"msg", "success"}, {"data", Json::array({plan(57, "春天", 1)})}});
    LogCapture log;
    const PlanQueryResult r = query_tougao_plan_api(kForm);
    EXPECT_EQ(r.message, "获取投稿计划成功");
    EXPECT_EQ(r.rows.size(), 1u);
    const auto debug = log.messages("DEBUG");
    // The first of the two is the line with the request parameters; the failed save is the second
    // and stays at DEBUG.
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_EQ(debug[1].rfind("保存用户投稿计划失败: ", 0), 0u) << debug[1];
}

TEST_F(PlanQuery, AServerThatDoesNotAnswerGivesTheGeneralMessage)
{
    // This endpoint takes the place of the fixture's until the test ends. It waits 1 s for a reply
    // held back for 60 s, and that reply would be a success if it came.
    ScopedServiceEndpoint short_wait(service.endpoint(1s));
    service.set_reply(kPath, FakeReply{200, R"({"code":200,"data":[]})", "application/json", 60s});
    LogCapture log;
    const PlanQueryResult r = query_tougao_plan_api(kForm);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.message, kGeneralFailure);
    EXPECT_EQ(log.messages("ERROR").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "userplan.json"));
}

TEST(PlanQueryTls, AServerWithAnUntrustedCertificateGetsNoBody)
{
    TempDataHome home;
    const auto& certs = test_certificates();
    // A server of its own, with a certificate the client does not trust. The reply prepared is a
    // success, so the general message and the empty request list show that the connection ended
    // before the form was sent.
    FakeService impostor(certs.foreign_server_cert, certs.foreign_server_key);
    ScopedServiceEndpoint use(impostor.endpoint());
    impostor.set_json_reply(kPath, {{"code", 200}, {"data", Json::array()}});
    const PlanQueryResult r = query_tougao_plan_api(kForm);
    EXPECT_EQ(r.message, kGeneralFailure);
    EXPECT_TRUE(impostor.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "userplan.json"));
}
