// The start action (开始投稿 in the operations column): the checks before the
// work-file dialog, and what each way of closing the dialog leads to.
#include <iostream>

#include "api/tougao_api/engine/worker.h"
#include "api/tougao_api/mailbox/mailbox_watch.h"
#include "api/tougao_api/mailbox/mailbox_watch_consent.h"
#include "api/tougao_api/run/run_state.h"
#include "start_action_fixture.h"
#include "support/save_failures.h"
#include "support/scoped_engine.h"
#include "support/small_tmpfs.h"
#include "utils/fileUtils/atomic_file.h"

namespace {

// Title and text joined by "|", the form in which box_texts() gives a box. The comparison is
// exact, so the line break and the trailing space belong to the expected text.
const QString kOnePlanWarning =
    QStringLiteral("提示|已有作品在投稿中。\n防止作品进入邮件垃圾箱，暂不支持多款作品同时投稿！ ");

}  // namespace

// The fixture starts with the right code in the store and kCid in from.json. The test types a
// different ID and code, lets the SMTP login fail, then compares both places with copies taken
// before the click.
TEST_F(StartActionTest, AWrongCodeShowsTheMailServersMessageAndSavesNothing)
{
    open_with(Json::array({plan_record(58, "秋日", 0)}));
    const auto from_json_before = read_data_file("from.json");
    const int writes_before = store_->writes;
    // Two fields change because they are kept apart: the ID would show up in from.json, the code
    // in the credential store. A save of either one is therefore noticed.
    window_->entry_widgets()[0]->setText(QStringLiteral("9876543210"));
    window_->entry_widgets()[2]->setText(QStringLiteral("wrong-code-0000"));

    click_start(0);

    const auto boxes = MessageBox::take_shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBox::Kind::Error);
    EXPECT_EQ(boxes[0].title, QStringLiteral("提示"));
    // Just the beginning is compared, up to the SMTP reply code 535; the wording after it is the
    // mail server's own.
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("邮件服务器 SMTP 认证失败，535")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(activity_messages(*window_),
              QStringList{QStringLiteral("连接邮件服务器失败，请检测邮箱和授权码，如有问题可联系客服！")});
    // back() on an empty list would be undefined, so the test stops here if no login was tried.
    // The server is shared by the whole suite, which is why the last attempt is the one looked at.
    ASSERT_FALSE(smtp_->auth_attempts().empty());
    EXPECT_FALSE(smtp_->auth_attempts().back().accepted);
    // Nothing saved: neither the new ID nor the wrong code.
    EXPECT_EQ(read_data_file("from.json"), from_json_before);
    EXPECT_EQ(store_->writes, writes_before);
    EXPECT_EQ(store_->secret, std::optional<std::string>(smtp_test::kAuthCode));
    EXPECT_FALSE(a_dialog_is_open());
    EXPECT_TRUE(FileDialog::take_requests().empty());
    EXPECT_EQ(requests_to(kRunStartPath), 0u);
}

TEST_F(StartActionTest, NoRunWhileTheRecordsOfSentMailsCannotBeKept)
{
    open_with(Json::array({plan_record(58, "秋日", 0)}));
    const int logins_before = logins();
    // A read-only data directory: for real as root, else through the store's seam.
    SmallTmpfs disk(data_dir(), 64 * 1024);
    std::optional<ScopedEnvironment> read_only_seam;
    if (disk.mounted()) {
        ASSERT_TRUE(disk.make_read_only()) << disk.error();
    } else {
        std::cout << "[ NOTE     ] no tmpfs (" << disk.error() << "): the save seam answers EROFS\n";
        read_only_seam.emplace(saves_failing_at(SaveStep::Create, EROFS));
    }

    click_start(0);
    read_only_seam.reset();

    const auto boxes = MessageBox::take_shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBox::Kind::Warning);
    EXPECT_EQ(boxes[0].title, QStringLiteral("提示"));
    const QString prefix = QString::fromStdString("无法开始投稿：已投递记录无法保存，无法在数据目录 " +
                                                  data_dir().string() + " 中写入文件（");
    EXPECT_TRUE(boxes[0].text.startsWith(prefix)) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("磁盘是只读的"))) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.endsWith(QStringLiteral("）。请确认数据目录可以写入、磁盘没有写满后再试。")));
    // Refused before the mailbox login: nothing reached the mail server or the service.
    EXPECT_EQ(logins(), logins_before);
    EXPECT_FALSE(a_dialog_is_open());
    EXPECT_EQ(requests_to(kRunStartPath), 0u);
}

// Both cases have a plan with status 1 in the cache when a row is clicked: in the first it is
// another plan (57, while 58 is clicked), in the second the clicked plan 58 itself.
TEST_F(StartActionTest, OnePlanAtATimeByTheCachedList)
{
    struct Case {
        const char* name;
        Json plans;
        std::function<void()> after_opening;
        int row;  // the row whose 开始投稿 is clicked
    };
    const std::vector<Case> cases{
        {"another plan still listed running after a restart",
         Json::array({plan_record(57, "春天", 1), plan_record(58, "秋日", 0)}), [] {}, 1},
        {"the clicked plan itself, running in a cache newer than the table", Json::array({plan_record(58, "秋日", 0)}),
         [this] {
             // A list whose second record cannot be shown: the cache takes the
             // list, the table keeps its rows and still offers 开始投稿.
             Json broken = plan_record(60, "残篇", 0);
             broken.erase("tougao_rx");
             serve_plans(Json::array({plan_record(58, "秋日", 1), broken}));
             window_->on_submit_button_click(false);
             EXPECT_EQ(box_texts(), QStringList{QStringLiteral("提示|获取投稿计划失败，请联系客服！")});
             // Shows that cache and table really differ: the new list has plan 58 at status 1, yet
             // its row still offers the start. Without this the case could pass for the wrong
             // reason.
             EXPECT_EQ(window_->table_model()->index(0, PlanTableModel::kOperationsColumn).data().toString(),
                       QStringLiteral("开始投稿  已售出"));
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_with(c.plans);
        c.after_opening();
        // Read again for every case, because the server and the store carry their counts over from
        // the case before.
        const int logins_before = logins();
        const int writes_before = store_->writes;

        click_start(c.row);

        EXPECT_EQ(box_texts(), QStringList{kOnePlanWarning});
        // The login check and the save come before the rule.
        EXPECT_EQ(logins(), logins_before + 1);
        EXPECT_EQ(store_->writes, writes_before + 1);
        EXPECT_FALSE(a_dialog_is_open());
        EXPECT_TRUE(activity_messages(*window_).isEmpty());
        EXPECT_EQ(requests_to(kRunStartPath), 0u);
    }
}

TEST_F(StartActionTest, APlanMissingFromTheCacheEndsWithTheErrorBox)
{
    open_with(Json::array({plan_record(58, "秋日", 0)}));
    // 清除缓存 whose fetch fails: the files are gone, the table keeps its rows.
    service_.set_json_reply(kPlanListPath, {{"code", 200}}, 500);
    // Queued before clear_cache(), which asks for confirmation and takes this yes as the answer.
    MessageBox::push_answer(true);
    window_->clear_cache();
    // The precondition of the test: with the cached list still there, the click would find the
    // plan and take another path.
    ASSERT_FALSE(read_data_file("userplan.json").has_value());
    MessageBox::take_shown();
    window_->clear_log();

    click_start(0);

    EXPECT_EQ(box_texts(),
              QStringList{QStringLiteral("提示|未获取到投稿计划详情，请重启AI邮箱客户端再试，如有问题请联系客服！")});
    EXPECT_FALSE(a_dialog_is_open());
    EXPECT_TRUE(activity_messages(*window_).isEmpty());
    EXPECT_EQ(requests_to(kRunStartPath), 0u);
}

TEST_F(StartActionTest, TheDialogsCloseButtonStartsNothing)
{
    struct Case {
        const char* name;
        bool pick_a_file;
        bool store_unreachable;  // the save before the dialog fails; the action goes on
        QStringList activity;    // newest first
    };
    const std::string work = files_.make("秋日.docx", "PK the work");
    // The copy lies beside the picked file and is named after the mail subject, here 投稿：《秋日》.docx.
    const std::string target = files_.dir() + "/" + subject_of("秋日") + ".docx";
    const std::vector<Case> cases{
        {"after a pick: the path stays recorded, nothing more",
         true,
         false,
         {QString::fromStdString("文件已复制到: " + target)}},
        {"without a pick, after a failed save", false, true, {QStringLiteral("未选择作品文件，取消投稿")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case records a pick in this file and the second expects it to be absent, so it
        // must not survive from one case to the next.
        std::filesystem::remove(data_dir() / "planfile.json");
        store_->unreachable.reset();
        open_with(Json::array({plan_record(58, "秋日", 0)}));
        // Set after the window has opened, so that the failure hits the save made by the click and
        // not the start-up.
        if (c.store_unreachable) store_->unreachable = "Secret Service 不可用";
        // Must exist before the click: the handler picks and closes while click_start() is still
        // under way, and the checks after the click rely on the dialog being gone.
        WorkFileDialogDriver driver(*window_, [&](FileSelectionWindow& dialog) {
            if (c.pick_a_file) pick(dialog, work);
            dialog.close();
        });

        click_start(0);

        EXPECT_TRUE(driver.opened());
        EXPECT_FALSE(a_dialog_is_open());
        EXPECT_TRUE(window_->isEnabled());
        EXPECT_EQ(activity_messages(*window_), c.activity);
        EXPECT_EQ(requests_to(kRunStartPath), 0u);
        // Compared with the flag, so the message must appear in the failing case and must be
        // absent in the other.
        EXPECT_EQ(log_.has("DEBUG", "保存输入框值到本地失败：系统凭据存储：Secret Service 不可用"),
                  c.store_unreachable);
        const auto registry = read_data_file("planfile.json");
        if (c.pick_a_file) {
            ASSERT_TRUE(registry.has_value());
            EXPECT_EQ(Json::parse(*registry), Json({{"58", target}}));
        } else {
            EXPECT_FALSE(registry.has_value());
        }
    }
}

// Changes the form while the dialog is open and then starts. The request and the run state must
// still carry the values from the moment of the click, not 5555555555 or typed-later-0000.
TEST_F(StartActionTest, TheRunStartsWithTheValuesReadBeforeTheDialog)
{
    ScopedEngine engine(local_date_time(2025, 1, 31, 10, 0));
    open_with(Json::array({plan_record(58, "秋日", 0)}));
    // A refusal keeps a worker from starting, so the run state can be examined as the start left
    // it.
    service_.set_json_reply(kRunStartPath, {{"code", 403}, {"msg", "计划已失效"}});
    const std::string work = files_.make("秋日.docx", "PK the work");
    const std::string target = files_.dir() + "/" + subject_of("秋日") + ".docx";
    WorkFileDialogDriver driver(*window_, [&](FileSelectionWindow& dialog) {
        pick(dialog, work);
        // What the form shows by now does not count.
        window_->entry_widgets()[0]->setText(QStringLiteral("5555555555"));
        window_->entry_widgets()[2]->setText(QStringLiteral("typed-later-0000"));
        QTest::mouseClick(dialog.start_tougao_button(), Qt::LeftButton);
    });

    click_start(0);

    ASSERT_TRUE(driver.opened());
    EXPECT_FALSE(a_dialog_is_open());
    // Newest first: the copy, then the chosen file, then the refusal.
    EXPECT_EQ(activity_messages(*window_), (QStringList{QStringLiteral("开始投稿失败: 计划已失效"),
                                                        QString::fromStdString("《秋日》已选择作品文件: " + target),
                                                        QString::fromStdString("文件已复制到: " + target)}));
    EXPECT_EQ(box_texts(), QStringList{QStringLiteral("提示|开始投稿失败: 计划已失效")});
    const auto starts = service_.requests_to(kRunStartPath);
    ASSERT_EQ(starts.size(), 1u);
    // Compared as a whole string, so the order of the keys counts too. email_key and file_path go
    // out empty; the real code and path are checked in the run state below.
    EXPECT_EQ(starts[0].body,
              R"({"cid":"1234567890","email":"author@qq.com","email_key":"","planid":"58","file_path":""})");
    {
        // The run state is guarded by its mutex; the block releases it before the calls that
        // follow.
        std::lock_guard lock(tougao_run_state().mutex);
        const RunState& run = tougao_run_state().fields;
        EXPECT_EQ(run.cid, kCid);
        EXPECT_EQ(run.tougao_email, smtp_test::kSender);
        EXPECT_EQ(run.tougao_email_key, smtp_test::kAuthCode);
        EXPECT_EQ(run.tougao_plan_file_path, target);
    }
    EXPECT_EQ(running_worker_count(), 0u);
    // The one request is the fetch made when open_with() opened the window; a refresh after the
    // refusal would make it two.
    EXPECT_EQ(requests_to(kPlanListPath), 1u) << "a refused start does not refresh the table";
}

// The first start asks once whether the mailbox may be read (提示, 是/否)
// and keeps the answer; yes starts the watch for the mailbox and code the
// login check just accepted, which reads nothing before a mail is accepted.
// A later start asks nothing.
TEST_F(StartActionTest, TheFirstStartAsksOnceWhetherTheMailboxMayBeRead)
{
    std::filesystem::remove(data_dir() / kMailboxWatchConsentFile);
    open_with(Json::array({plan_record(58, "秋日", 0)}));
    service_.set_json_reply(kPlanListPath, {{"code", 200}}, 500);
    MessageBox::push_answer(true);
    window_->clear_cache();
    MessageBox::take_shown();

    MessageBox::push_answer(true);
    click_start(0);
    const std::vector<MessageBox::Shown> shown = MessageBox::take_shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, MessageBox::Kind::Question);
    EXPECT_EQ(shown[0].title, QStringLiteral("提示"));
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("退信")));
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("回复")));
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("不会更改")));
    EXPECT_EQ(mailbox_watch_consent(), std::optional<bool>(true));
    EXPECT_TRUE(mailbox_watch_running());

    click_start(0);
    const std::vector<MessageBox::Shown> again = MessageBox::take_shown();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].kind, MessageBox::Kind::Question);
    stop_mailbox_watch();
}
