// A main window whose plan 57 (春天) runs: the fake service accepts its start,
// the worker ticks every few milliseconds on a clock standing at 10:00 that
// the test moves, and mails go wherever the test routes them.
#pragma once

#include <algorithm>
#include <memory>

#include "api/tougao_api/engine/run_start.h"
#include "api/tougao_api/engine/worker.h"
#include "form_window_fixture.h"
#include "gui/tougao/widgets/plan_table_model.h"
#include "gui/tougao/window/window_host.h"
#include "services/tougao_service/plan_file_registry.h"
#include "support/scoped_engine.h"
#include "support/work_files.h"

class RunningPlanTest : public FormWindowTest {
protected:
    static constexpr const char* kCid = "1234567890";
    static constexpr const char* kSender = "author@qq.com";
    static constexpr const char* kCode = "Qx7-auth-code-9Zt";

    RunningPlanTest()
    {
        write_from_json({{"cid", kCid}, {"email", kSender}, {"email_key", ""}});
        store_->secret = kCode;
    }

    static Json run_plan()
    {
        return {{"id", 57},
                {"works_name", "春天"},
                {"tougao_pl", 12},  // every 2 minutes, at any hour
                {"email_title", "投稿：《春天》"},
                {"email_val", "<p>{{AI会补全昵称}}老师您好</p>"}};
    }

    // Starts plan 57 as the start action's callback does, with one editor to mail.
    void start_run()
    {
        service_.set_json_reply(kRunStartPath, {{"code", 200},
                                                {"msg", "ok"},
                                                {"data",
                                                 {{"plans", run_plan()},
                                                  {"xz_channels", Json::array({{{"id", 301},
                                                                                {"pingtai", "起点"},
                                                                                {"bianji", "张编辑"},
                                                                                {"shougao_status", 1},
                                                                                {"email", "zhang@163.com"}}})},
                                                  {"day_limit",
                                                   {{"plan_day_tougaos", 0},
                                                    {"plan_day_tougaos_limit", 5},
                                                    {"email_day_tougaos", 0},
                                                    {"email_day_tougaos_limit", 10}}}}}});
        serve_plans(Json::array({plan(57, "春天", 1)}));  // as the refresh after the start finds it
        const std::string work = files_.make("春天.docx", "PK spring");
        update_plan_file_path(nullptr, 57, work);
        start_tougao_api(window_->host(), StartValues{{kCid, kSender, kCode}, "57", work});
        ASSERT_EQ(running_worker_count(), 1u);
        ASSERT_EQ(window_->table_model()->index(0, 6).data().toString(), QStringLiteral("投稿中.."));
    }

    bool worker_ended()
    {
        return QTest::qWaitFor([] { return running_worker_count() == 0; }, 10000);
    }

    // Declared before the window, so the window goes first and the engine's
    // clean-up finds no window to hand lines to.
    ScopedEngine engine_{local_date_time(2025, 1, 31, 10, 0)};
    WorkFiles files_;
    std::unique_ptr<TougaoWindow> window_;
};
