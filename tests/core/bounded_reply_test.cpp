// Replies and files that would exhaust memory or the stack: a body larger
// than any the service sends, and JSON nested deeper than the program reads.
#include <gtest/gtest.h>

#include <filesystem>

#include <string>

#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/records/send_record_outbox.h"
#include "api/tougao_api/records/sent_ledger.h"
#include "api/tougao_api/service/http_client.h"
#include "api/tougao_api/service/query_tougao_plan.h"
#include "api/tougao_api/service/service_request.h"
#include "engine_test_fixture.h"
#include "services/tougao_service/plan_cache.h"
#include "services/tougao_service/plan_file_registry.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/temp_data_home.h"
#include "utils/fileUtils/app_dirs_manager.h"
#include "utils/json_parse.h"

using namespace std::chrono_literals;

namespace {

const char* const kTooDeep = "嵌套超过了 64 层";
const FormValues kForm{"123456789012", "author@qq.com", ""};
// Compared byte for byte after a failed query, so even rewriting the same list in another layout
// would be noticed.
const char* const kOldCache = "[\n    {\n        \"id\": 1\n    }\n]";

// `levels` arrays (or objects under "k") one inside the other around 1.
std::string nested(int levels, bool objects = false)
{
    // The scalar in the middle is not a level: nested(2) is [[1]] and nested(2, true) is
    // {"k":{"k":1}}.
    std::string text;
    for (int i = 0; i < levels; ++i) text += objects ? "{\"k\":" : "[";
    text += "1";
    for (int i = 0; i < levels; ++i) text += objects ? "}" : "]";
    return text;
}

// A plan-list reply of exactly `size` bytes: valid JSON padded with blanks.
std::string plan_list_reply_of_size(size_t size)
{
    std::string body = R"({"code":200,"msg":"ok","data":[]})";
    // The blanks go in before the last brace, so the JSON is complete only at its final byte and a
    // cut-off body would not parse. The unpadded text is 33 bytes, so a 4194304-byte reply gets
    // 4194271 blanks. A size under 33 would wrap around in the subtraction.
    body.insert(body.size() - 1, size - body.size(), ' ');
    return body;
}

}  // namespace

TEST(JsonDepth, ALongListOfRecordsReadsAsThePlainReaderReadsIt)
{
    Json list = Json::array();
    for (int i = 0; i < 5000; ++i) list.push_back({{"channelid", i}, {"email", "editor@163.com"}, {"ok", i % 2 == 0}});
    list.push_back({{"nested", {{"deeper", Json::array({1.5, nullptr, "text"})}}}});
    const std::string text = list.dump(4, ' ', false);
    const Result<Json> parsed = parse_json(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(*parsed, Json::parse(text));
    // Comparing values treats 1 and 1.0 as equal; comparing the dumped text also catches a number
    // that changed its type.
    EXPECT_EQ(parsed->dump(4, ' ', false), text);
}

TEST(JsonDepth, UpToSixtyFourLevelsAreReadDeeperIsRefused)
{
    struct Case {
        const char* what;
        std::string text;
        bool readable;
    };
    // Depth counts the brackets open at the same time, not their total: two nested(63) side by
    // side in one array reach 64 levels with 127 arrays. The unclosed text is invalid JSON as
    // well, yet the error must be the one about depth, so reading has to stop there and not at the
    // missing end.
    const Case cases[] = {
        {"a scalar", "57", true},
        {"one array", "[1]", true},
        {"64 arrays", nested(64), true},
        {"64 objects", nested(64, true), true},
        {"63 arrays in an object", "{\"a\":" + nested(63) + "}", true},
        {"64 levels beside each other, never deeper", "[" + nested(63) + "," + nested(63) + "]", true},
        {"65 arrays", nested(65), false},
        {"65 objects", nested(65, true), false},
        {"64 arrays in an object", "{\"a\":" + nested(64) + "}", false},
        {"deep only in the last element", "[1,2," + nested(64) + "]", false},
        {"20000 arrays, never closed", std::string(20000, '['), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<Json> parsed = parse_json(c.text);
        EXPECT_EQ(parsed.ok(), c.readable) << parsed.error();
        if (c.readable) {
            EXPECT_EQ(parsed.value(), Json::parse(c.text));
        } else {
            EXPECT_NE(parsed.error().find(kTooDeep), std::string::npos) << parsed.error();
        }
    }
}

// The endpoint is taken from the service, so service must stay declared before use; it is then
// also destroyed after it.
class BoundedReply : public DataHomeTest {
protected:
    FakeService service;
    ScopedServiceEndpoint use{service.endpoint(10s)};
};

TEST_F(BoundedReply, APlanListTooLargeOrTooDeepIsAGeneralFailureAndTheCacheStays)
{
    const std::string limit_line =
        "投稿服务 " + service.base_url() + "/user-tougao/user-plans 的答复超过 4194304 字节，已停止接收";
    struct Case {
        const char* what;
        std::string body;
        std::string error;  // what follows "请求获取用户计划失败: "; empty for a success
    };
    const Case cases[] = {
        {"exactly 4 MiB", plan_list_reply_of_size(kMaxReplyBytes), ""},
        {"one byte more", plan_list_reply_of_size(kMaxReplyBytes + 1), limit_line},
        {"64 MiB", plan_list_reply_of_size(64 * kMaxReplyBytes), limit_line},
        {"a list nested 65 levels deep", R"({"code":200,"msg":"ok","data":[)" + nested(63) + "]}",
         "投稿服务的答复无法读取：数组和对象的嵌套超过了 64 层"},
        {"40 KB of brackets", R"({"code":200,"msg":"ok","data":)" + nested(20000) + "}",
         "投稿服务的答复无法读取：数组和对象的嵌套超过了 64 层"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_data_file("userplan.json", kOldCache);
        service.set_reply("/user-tougao/user-plans", FakeReply{200, c.body});
        LogCapture log;

        const PlanQueryResult r = query_tougao_plan_api(kForm);

        EXPECT_TRUE(r.rows.empty());
        if (c.error.empty()) {
            EXPECT_EQ(r.message, "获取投稿计划成功");
            EXPECT_EQ(read_data_file("userplan.json"), "[]");
            continue;
        }
        EXPECT_EQ(r.message, "获取投稿计划失败，请联系客服！");
        EXPECT_EQ(log.messages("ERROR"), std::vector<std::string>{"请求获取用户计划失败: " + c.error});
        EXPECT_EQ(read_data_file("userplan.json"), kOldCache);
    }
}

TEST_F(BoundedReply, EveryRequestRefusesAReplyTooLargeOrTooDeep)
{
    const char* const paths[] = {"/user-tougao/user-plans", "/user-tougao/user-plan-email",
                                 "/user-tougao/update-plan-status", "/user-tougao/update-user-plan"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        service.set_reply(path, FakeReply{200, plan_list_reply_of_size(kMaxReplyBytes + 1)});
        ServiceAnswer answer = ask_service(path, Json{{"cid", "1"}});
        EXPECT_EQ(answer.kind, ServiceAnswerKind::Failed);
        EXPECT_NE(answer.message.find("的答复超过 4194304 字节"), std::string::npos) << answer.message;

        service.set_reply(path, FakeReply{200, R"({"code":200,"msg":"ok","data":)" + nested(64) + "}"});
        answer = ask_service(path, Json{{"cid", "1"}});
        EXPECT_EQ(answer.kind, ServiceAnswerKind::Failed);
        EXPECT_NE(answer.message.find(kTooDeep), std::string::npos) << answer.message;
    }
}

// Each of the data files nested too deep: its load fails, and the code that
// would read it and write it back leaves it as it was. The outbox and the
// ledger, whose records of sent mails must not block a run for good, are
// kept aside whole under a new name instead: the outbox reads as empty, the
// ledger waits for the author's answer (damaged_mail_records_test).
TEST_F(BoundedReply, DataFilesNestedTooDeepAreRefusedAndLeftAlone)
{
    const std::string deep = nested(65);
    const char* const files[] = {"from.json", kPlanCacheFile, kPlanFileRegistryFile, kPendingRecordsFile,
                                 kSentLedgerFile};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        write_data_file(file, deep);
        const Result<Json> loaded = app_file_manager.load_params_from_data(file);
        EXPECT_FALSE(loaded.ok());
        EXPECT_NE(loaded.error().find(kTooDeep), std::string::npos) << loaded.error();

        write_data_file(file, nested(64));
        EXPECT_TRUE(app_file_manager.load_params_from_data(file).ok());
        write_data_file(file, deep);
    }

    LogCapture log;
    update_plan_file_path(nullptr, 57, "/works/a.docx");
    EXPECT_EQ(get_plan_file_path(57), "");
    EXPECT_FALSE(has_active_tougao_plan());
    EXPECT_EQ(get_tougao_plan(57), std::nullopt);
    EXPECT_FALSE(find_sent_mail(57, 301, "zhang@163.com").ok());
    PendingRecord record{{}, "春天的故事", Json{{"cid", "1"}}};
    EXPECT_TRUE(add_pending_record(record).ok());
    for (const char* file : {"from.json", kPlanCacheFile, kPlanFileRegistryFile}) {
        EXPECT_EQ(read_data_file(file), deep) << file;
    }
    for (const char* file : {kPendingRecordsFile, kSentLedgerFile}) {
        bool kept_aside = false;
        for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(std::string(file) + ".damaged-", 0) == 0) {
                kept_aside = read_data_file(name) == deep;
            }
        }
        EXPECT_TRUE(kept_aside) << file;
    }
}

namespace {

// Adds nothing to EngineTest; it gives this test a suite name of its own.
class DeepRunStart : public EngineTest {};

}  // namespace

// The reply that, copied on the UI thread and again on the worker, would
// have overflowed the stack.
TEST_F(DeepRunStart, ARunStartReplyNestedTooDeepStartsNothing)
{
    set_worker_period(1h);
    const std::string channels = "[" + nested(62, true) + "]";
    service.set_reply(kRunStartPath,
                      FakeReply{200, R"({"code":200,"msg":"success","data":{"plans":{"id":57},"xz_channels":)" +
                                         channels + R"(,"day_limit":{}}})"});
    const std::string registry = read_data_file("planfile.json").value_or("");

    start_tougao_api(host, {{engine_test::kCid, engine_test::kSender, engine_test::kAuthCode}, "57", work_file});

    const std::string e = "投稿服务的答复无法读取：数组和对象的嵌套超过了 64 层";
    EXPECT_EQ(host->messages(), std::vector<std::string>{"AI自助投稿服务启动失败: " + e});
    EXPECT_TRUE(log.has("ERROR", "请求开始投稿失败: " + e));
    EXPECT_EQ(running_worker_count(), 0u);
    EXPECT_EQ(read_data_file("planfile.json").value_or(""), registry);
    EXPECT_EQ(pending_records(), Json::array());
}
