// The pointer while the UI thread waits for the service or a mail server:
// the wait cursor for the whole wait, the normal pointer again afterwards
// and over any box shown meanwhile. Each wait is sent to a server that
// accepts the connection and hangs up; at the moment it accepts, the client
// is still waiting, and the pointer is looked at right then.
#include <QCursor>
#include <QGuiApplication>
#include <mutex>

#include "start_action_fixture.h"
#include "support/silent_server.h"

namespace {

constexpr int kNoOverride = -1;

class WaitCursorTest : public StartActionTest {
protected:
    // The override cursor's shape at each connection the probe accepted.
    std::vector<int> pointers_seen()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(pointers_, {});
    }
    static int pointer_now()
    {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor ? cursor->shape() : kNoOverride;
    }

    std::mutex mutex_;
    std::vector<int> pointers_;
    // The UI thread is blocked in the wait while this runs on the probe's
    // thread, so reading the application's cursor here races with nothing.
    SilentServer probe_{SilentServer::Then::HangUp, [this] {
                            std::lock_guard lock(mutex_);
                            pointers_.push_back(pointer_now());
                        }};
};

// Routes the mail operations to the probe for the scope, then back to the
// fixture's SMTP server.
class MailToProbe {
public:
    explicit MailToProbe(const SilentServer& probe) : route_(probe.route(std::chrono::seconds(5))) {}

private:
    ScopedSmtpRoute route_;
};

}  // namespace

TEST_F(WaitCursorTest, EveryWaitForAPeerShowsTheWaitCursorUntilItEnds)
{
    const auto service_probe = [this] {
        return std::make_unique<ScopedServiceEndpoint>(probe_.endpoint(std::chrono::seconds(5)));
    };
    const std::string work = files_.make("作品.docx", "PK work");
    struct Case {
        const char* name;
        int status;  // of the one plan listed
        std::function<void()> act;
    };
    const std::vector<Case> cases{
        {"获取投稿计划: the plan list", 0,
         [&] {
             const auto use = service_probe();
             QTest::mouseClick(window_->submit_button(), Qt::LeftButton);
         }},
        {"开始投稿: the mailbox login", 0,
         [&] {
             const MailToProbe mail(probe_);
             click_start(0);
         }},
        {"测试投稿: the test mail", 0,
         [&] {
             WorkFileDialogDriver driver(*window_, [&](FileSelectionWindow& dialog) {
                 pick(dialog, work);
                 {
                     const MailToProbe mail(probe_);
                     QTest::mouseClick(dialog.test_tougao_button(), Qt::LeftButton);
                 }
                 dialog.close();
             });
             click_start(0);
             EXPECT_TRUE(driver.opened());
         }},
        {"开始投稿 in the dialog: the run start", 0,
         [&] {
             WorkFileDialogDriver driver(*window_, [&](FileSelectionWindow& dialog) {
                 pick(dialog, work);
                 const auto use = service_probe();
                 QTest::mouseClick(dialog.start_tougao_button(), Qt::LeftButton);
             });
             click_start(0);
             EXPECT_TRUE(driver.opened());
         }},
        {"暂停投稿: the plan status", 1,
         [&] {
             const auto use = service_probe();
             click_table(window_->table(), operations_point(window_->table(), 0, 20));
         }},
        {"已售出: the plan status", 0,
         [&] {
             MessageBox::push_answer(true);
             const auto use = service_probe();
             click_table(window_->table(), operations_point(window_->table(), 0, 80));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_with(Json::array({plan_record(58, "秋日", c.status)}));
        pointers_seen();

        c.act();

        EXPECT_EQ(pointers_seen(), std::vector<int>{Qt::WaitCursor});
        EXPECT_EQ(pointer_now(), kNoOverride) << "the wait cursor outlived the wait";
        for (const auto& box : MessageBox::take_shown()) {
            EXPECT_FALSE(box.busy_pointer) << box.text.toStdString();
        }
    }
}

TEST_F(WaitCursorTest, ABoxShownWhileTheRunStartWaitsHasTheNormalPointer)
{
    open_with(Json::array({plan_record(58, "秋日", 0)}));
    service_.set_json_reply(kRunStartPath, {{"code", 500}, {"msg", "计划已暂停"}});
    const std::string work = files_.make("作品.docx", "PK work");
    WorkFileDialogDriver driver(*window_, [&](FileSelectionWindow& dialog) {
        pick(dialog, work);
        QTest::mouseClick(dialog.start_tougao_button(), Qt::LeftButton);
    });

    click_start(0);

    const auto boxes = MessageBox::take_shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("开始投稿失败: 计划已暂停"));
    EXPECT_FALSE(boxes[0].busy_pointer);
    EXPECT_EQ(pointer_now(), kNoOverride);
}
