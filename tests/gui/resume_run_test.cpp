// After a restart: a plan the service still lists as running, whose run the
// program left when it last ended, is resumed after one question, or one
// activity line says what its start lacks.
#include <algorithm>

#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/run/run_state.h"
#include "notification_bus_fixture.h"
#include "services/tougao_service/plan_file_registry.h"
#include "start_action_fixture.h"
#include "support/save_failures.h"
#include "support/scoped_engine.h"
#include "utils/fileUtils/atomic_file.h"

namespace {

const QString kQuestion = QStringLiteral("提示|《春天》上次关闭时仍在投稿中，是否继续投稿？");
const QString kAdvice = QStringLiteral("，无法自动继续。请点击 [暂停投稿]，再点击 [开始投稿] 继续投稿");

// Each test prepares what the previous run left behind (registered work file, stored authorization
// code, served plans) and queues its answer, then opens the window and checks what the restore
// did.
class ResumeRunTest : public StartActionTest {
protected:
    ResumeRunTest()
    {
        // The service would accept a start in every test here. Where no run may begin, the test
        // therefore counts requests to kRunStartPath instead of relying on a refusal.
        service_.set_json_reply(kRunStartPath, {{"code", 200},
                                                {"msg", "ok"},
                                                {"data",
                                                 {{"plans", plan_record(57, "春天", 1)},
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
    }

    // The work file this data directory chose for the plan before the restart.
    std::string register_work_file(int planid, const std::string& name)
    {
        const std::string path = files_.make(name, "PK the work");
        // Registers the path for the plan, which is where the restore finds the work file without
        // a dialog.
        update_plan_file_path(nullptr, planid, path);
        return path;
    }

    // Starts the program over this plan list: the restore fetches it and
    // may ask; nothing it showed or wrote is forgotten.
    void restart_with(const Json& plans)
    {
        // The list must be served before the window opens, because opening it triggers the fetch.
        // An answer to the question has to be pushed before this call too, since the question
        // appears while the window opens.
        serve_plans(plans);
        window_ = open_window();
    }

    // Mailbox logins since the test began (the mail server serves the
    // whole suite).
    int logins_here() const { return logins() - logins_before_; }

    // Keeps the questions alone, so that a test can check them apart from error or information
    // boxes shown in the same run.
    static QStringList questions(const std::vector<MessageBox::Shown>& boxes)
    {
        QStringList texts;
        for (const auto& box : boxes) {
            if (box.kind == MessageBox::Kind::Question) texts << box.title + QLatin1Char('|') + box.text;
        }
        return texts;
    }

    // Read while the fixture is built. Each test gets a new fixture, so its count starts at zero
    // whatever earlier tests did.
    const int logins_before_ = logins();
    // Stops the worker a resumed run started, after the window has gone
    // (the base's TearDown): the window's host then answers no to it.
    ScopedEngine engine_{local_date_time(2025, 1, 31, 10, 0)};
};

}  // namespace

TEST_F(ResumeRunTest, YesChecksTheMailboxAndStartsTheRunAsTheWorkFileDialogWould)
{
    const std::string work = register_work_file(57, "春天.docx");
    MessageBox::push_answer(true);

    restart_with(Json::array({plan_record(57, "春天", 1), plan_record(58, "秋日", 0)}));

    const auto boxes = MessageBox::take_shown();
    ASSERT_EQ(boxes.size(), 1u) << "the question alone: no one-plan warning for the plan itself";
    EXPECT_EQ(questions(boxes), QStringList{kQuestion});
    EXPECT_FALSE(boxes[0].busy_pointer);
    EXPECT_TRUE(FileDialog::take_requests().empty()) << "no work-file dialog";
    ASSERT_EQ(logins_here(), 1);
    EXPECT_TRUE(smtp_->auth_attempts().back().accepted);
    const auto starts = service_.requests_to(kRunStartPath);
    ASSERT_EQ(starts.size(), 1u);
    // The authorization code and the file path go out empty. The real values stay in the run
    // state, as checked below.
    EXPECT_EQ(starts[0].body,
              R"({"cid":"1234567890","email":"author@qq.com","email_key":"","planid":"57","file_path":""})");
    EXPECT_EQ(running_worker_count(), 1u);
    {
        // The worker is already running, so the shared run state is read under its mutex, and the
        // lock is released before the window is queried.
        std::lock_guard lock(tougao_run_state().mutex);
        EXPECT_EQ(tougao_run_state().fields.tougao_plan_file_path, work);
        EXPECT_EQ(tougao_run_state().fields.tougao_email_key, smtp_test::kAuthCode);
    }
    const QStringList lines = activity_messages(*window_);
    for (const QString& started :
         {QStringLiteral("《春天》AI自助投稿服务已启动，您可以进入邮箱查看投稿记录，正在投稿中..."),
          QString::fromStdString("投稿过程中请不要删除作品文件：" + work),
          QStringLiteral("如有需要，您可以随时暂停投稿，通过Scrivora官方网站修改投稿计划后再继续开启投稿哦~")}) {
        EXPECT_EQ(lines.count(started), 1) << started.toStdString();
    }
    // One fetch comes from opening the window and the second from the accepted start. After a "no"
    // there is just the first.
    EXPECT_EQ(requests_to(kPlanListPath), 2u) << "the start refreshes the table";
}

TEST_F(ResumeRunTest, NoLeavesThePlanAsItIs)
{
    register_work_file(57, "春天.docx");
    MessageBox::push_answer(false);

    restart_with(Json::array({plan_record(57, "春天", 1)}));

    EXPECT_EQ(box_texts(), QStringList{kQuestion});
    EXPECT_EQ(logins_here(), 0);
    EXPECT_EQ(requests_to(kRunStartPath), 0u);
    EXPECT_EQ(running_worker_count(), 0u);
    EXPECT_EQ(requests_to(kPlanListPath), 1u);
}

TEST_F(ResumeRunTest, OnlyTheFirstRunningPlanIsOffered)
{
    // Both plans have a work file, so plan 59 is not passed over for lacking one. It is left out
    // because plan 57 comes first in the list.
    register_work_file(57, "春天.docx");
    register_work_file(59, "冬至.docx");
    // A second question would be answered no, and still be seen.
    MessageBox::push_answer(true);

    restart_with(Json::array({plan_record(57, "春天", 1), plan_record(59, "冬至", 1)}));

    EXPECT_EQ(questions(MessageBox::take_shown()), QStringList{kQuestion});
    const auto starts = service_.requests_to(kRunStartPath);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].json()["planid"], "57");
    EXPECT_EQ(running_worker_count(), 1u);
}

TEST_F(ResumeRunTest, WhatAStartLacksIsOneLineWithoutAQuestion)
{
    struct Case {
        const char* name;
        bool register_file;
        bool delete_file;
        bool keep_code;
        QString lacking;
    };
    const Case cases[] = {
        {"the work file was never chosen here", false, false, true, QStringLiteral("作品文件已不存在")},
        {"the work file is gone", true, true, true, QStringLiteral("作品文件已不存在")},
        {"no authorization code", true, false, false, QStringLiteral("未保存邮箱授权码")},
        {"neither", false, false, false, QStringLiteral("作品文件已不存在、未保存邮箱授权码")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_.reset();
        std::filesystem::remove(data_dir() / "planfile.json");
        if (c.register_file) {
            const std::string work = register_work_file(57, "春天.docx");
            if (c.delete_file) std::filesystem::remove(work);
        }
        if (c.keep_code) {
            store_->secret = smtp_test::kAuthCode;
        } else {
            store_->secret.reset();
        }
        const int logins_before = logins_here();

        restart_with(Json::array({plan_record(57, "春天", 1)}));

        EXPECT_TRUE(MessageBox::take_shown().empty());
        EXPECT_EQ(activity_messages(*window_).first(),
                  QStringLiteral("《春天》上次关闭时仍在投稿中，但") + c.lacking + kAdvice);
        EXPECT_EQ(logins_here(), logins_before);
        EXPECT_EQ(requests_to(kRunStartPath), 0u);
        EXPECT_EQ(running_worker_count(), 0u);
    }
}

TEST_F(ResumeRunTest, NothingIsOfferedWithoutAFreshListThatShowsARunningPlan)
{
    register_work_file(57, "春天.docx");
    struct Case {
        const char* name;
        // Kept as a function so that each case changes the served reply or the cache in its own
        // pass of the loop, not while the table is built.
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"no plan running", [this] { serve_plans(Json::array({plan_record(57, "春天", 0)})); }},
        {"the fetch fails, the cache from before the restart shows the run",
         [this] {
             // The cache says plan 57 is running while the service answers with code 500. A cached
             // status alone must not lead to the question.
             write_data_file("userplan.json", Json::array({plan_record(57, "春天", 1)}).dump(4));
             service_.set_json_reply(kPlanListPath, {{"code", 500}, {"msg", "服务维护中"}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_.reset();
        // Drops the boxes of the previous case, so they are not counted in this one.
        MessageBox::take_shown();
        c.prepare();

        // Opens the window directly: restart_with would call serve_plans and replace the failing
        // reply that the second case has just set.
        window_ = open_window();

        // Looks at questions alone, so a box of another kind, such as one about the failed fetch,
        // does not matter here.
        EXPECT_TRUE(questions(MessageBox::take_shown()).isEmpty());
        for (const QString& line : activity_messages(*window_)) {
            EXPECT_FALSE(line.contains(QStringLiteral("上次关闭时仍在投稿中"))) << line.toStdString();
        }
        EXPECT_EQ(logins_here(), 0);
        EXPECT_EQ(requests_to(kRunStartPath), 0u);
    }
}

TEST_F(ResumeRunTest, ARefusedLoginShowsTheMailServersMessageAndStartsNothing)
{
    register_work_file(57, "春天.docx");
    // A wrong code is still a stored code, so the question is asked. The error shows up at the
    // login, after the user has said yes.
    store_->secret = "wrong-code-0000";
    MessageBox::push_answer(true);

    restart_with(Json::array({plan_record(57, "春天", 1)}));

    const auto boxes = MessageBox::take_shown();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(questions(boxes), QStringList{kQuestion});
    EXPECT_EQ(boxes[1].kind, MessageBox::Kind::Error);
    EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("邮件服务器 SMTP 认证失败，535")))
        << boxes[1].text.toStdString();
    EXPECT_EQ(activity_messages(*window_).first(),
              QStringLiteral("连接邮件服务器失败，请检测邮箱和授权码，如有问题可联系客服！"));
    // The login comes before the request to the service, so a refused login leaves the service
    // without a start request.
    EXPECT_EQ(requests_to(kRunStartPath), 0u);
    EXPECT_EQ(running_worker_count(), 0u);
}

TEST_F(ResumeRunTest, TheQuestionIsToldOnTheDesktopToo)
{
    // Has to exist before the window opens, as the notice is sent during the restore. Being a
    // local, it is destroyed at the end of the test body, ahead of the fixture's window, hence the
    // explicit reset below.
    NotificationBus notices;
    if (const std::string why = notices.why_not_ready(); !why.empty()) GTEST_SKIP() << why;
    register_work_file(57, "春天.docx");
    MessageBox::push_answer(false);

    restart_with(Json::array({plan_record(57, "春天", 1)}));

    const auto told = notices.wait_for_notices(1);
    ASSERT_EQ(told.size(), 1u);
    // The notice has its own wording, which asks the user to confirm, while the box puts the
    // question itself.
    EXPECT_EQ(told[0].body, QStringLiteral("《春天》上次关闭时仍在投稿中，请确认是否继续投稿"));
    EXPECT_EQ(box_texts(), QStringList{kQuestion});
    window_.reset();  // before the bus it sends to goes
}

TEST_F(ResumeRunTest, TheResumeGoesTheStartActionsRoadAndStopsWhereItWouldStop)
{
    const std::string work = register_work_file(57, "春天.docx");
    MessageBox::push_answer(false);
    restart_with(Json::array({plan_record(57, "春天", 1)}));
    ASSERT_EQ(box_texts(), QStringList{kQuestion});

    // The records of sent mails cannot be kept: asked again and answered
    // yes, the resume is refused as a start would be, before any login.
    {
        const ScopedEnvironment read_only(saves_failing_at(SaveStep::Create, EROFS));
        MessageBox::push_answer(true);
        window_->offer_resume();
    }
    auto boxes = MessageBox::take_shown();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(questions(boxes), QStringList{kQuestion});
    EXPECT_EQ(boxes[1].kind, MessageBox::Kind::Warning);
    EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("无法开始投稿：已投递记录无法保存，")))
        << boxes[1].text.toStdString();
    EXPECT_EQ(logins_here(), 0);
    EXPECT_EQ(requests_to(kRunStartPath), 0u);
    EXPECT_EQ(running_worker_count(), 0u);

    // Once they can, the same answer logs in, saves the form and starts.
    const int writes_before = store_->writes;
    MessageBox::push_answer(true);
    window_->offer_resume();
    boxes = MessageBox::take_shown();
    EXPECT_EQ(questions(boxes), QStringList{kQuestion});
    EXPECT_EQ(logins_here(), 1);
    EXPECT_GT(store_->writes, writes_before) << "the form is saved as a start saves it";
    EXPECT_EQ(requests_to(kRunStartPath), 1u);
    EXPECT_EQ(running_worker_count(), 1u);
    std::lock_guard lock(tougao_run_state().mutex);
    EXPECT_EQ(tougao_run_state().fields.tougao_plan_file_path, work);
}
