#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "api/tougao_api/service/query_tougao_plan.h"
#include "api/tougao_api/service/request_bodies.h"
#include "api/tougao_api/service/service_request.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/temp_data_home.h"
#include "utils/fileUtils/app_dirs_manager.h"

using namespace std::chrono_literals;

TEST(AuthorizationCode, NeverLoggedSentOrStored)
{
    const std::string code = "QQ-AUTH-7F3K9ZB2-SECRET";
    const FormValues form{"123456789012", "author@qq.com", code};
    TempDataHome home;
    FakeService service;
    ScopedServiceEndpoint use(service.endpoint(1s));
    LogCapture log;

    const Json plans = Json::array({{{"id", 57},
                                     {"works_name", "春天"},
                                     {"xz_channel_ids_size", 1},
                                     {"yt_channel_ids_size", 0},
                                     {"tougao_pl_str", "每天"},
                                     {"tougao_rx", 5},
                                     {"status", 1}}});
    service.set_json_reply(kPlanListPath, {{"code", 200}, {"msg", "success"}, {"data", plans}});
    EXPECT_EQ(query_tougao_plan_api(form).rows.size(), 1u);
    service.set_json_reply(kPlanListPath, {{"code", 401}, {"msg", "授权码错误"}});
    EXPECT_EQ(query_tougao_plan_api(form).message, "授权码错误");
    service.set_reply(kPlanListPath, FakeReply{500, "oops"});
    EXPECT_EQ(query_tougao_plan_api(form).message, "获取投稿计划失败，请联系客服！");

    service.set_json_reply(kRunStartPath, {{"code", 200}, {"data", Json::object()}});
    service.set_json_reply(kPlanStatusPath, {{"code", 200}});
    service.set_json_reply(kSendRecordPath, {{"code", 200}});
    EXPECT_EQ(ask_service(kRunStartPath, run_start_body(form, 57)).kind, ServiceAnswerKind::Success);
    EXPECT_EQ(ask_service(kPlanStatusPath, plan_status_body(form, 57, PlanStatusChange::Pause)).kind,
              ServiceAnswerKind::Success);
    EXPECT_EQ(ask_service(kSendRecordPath, send_record_body(form.cid, form.email, 57, 9001)).kind,
              ServiceAnswerKind::Success);

    // A save refused for its missing file name logs the value it was given.
    const Json form_json = {{"cid", form.cid}, {"email", form.email}, {"email_key", form.email_key}};
    EXPECT_FALSE(app_file_manager.save_params_to_data(form_json, "").ok());

    // The searches below look at real content: the account ID is everywhere.
    const std::string logged = log.all_text();
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 6u);
    ASSERT_NE(logged.find(form.cid), std::string::npos);

    EXPECT_EQ(logged.find(code), std::string::npos) << "the diagnostic log holds the code";
    for (const auto& r : requests) {
        EXPECT_NE(r.body.find(form.cid), std::string::npos) << r.path;
        EXPECT_EQ(r.body.find(code), std::string::npos) << r.path << " carried the code";
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content.find(code), std::string::npos) << entry.path() << " holds the code";
    }
}
