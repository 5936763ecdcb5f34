// The program's start-up with an ID and a mailbox stored: the window shows,
// painted with the restored form and the restore's line, before the fetch
// waits for the service; it takes no input until that fetch has run, and the
// activity log ends up as the restore always leaves it.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "form_window_fixture.h"
#include "gui/tougao/widgets/plan_table_model.h"
#include "support/silent_server.h"

namespace {

const QString kAutoFetchLine = QStringLiteral("获取到ID和email，开始自动获取投稿计划...");
const QString kFetchedLine =
    QStringLiteral("获取投稿计划成功，已更新表格数据。点击表格操作列 [开始投稿] 选择作品文件就会自动投稿了哦~");
const QString kClearCacheHintLine = QStringLiteral("如果选择作品文件出现异常，请点击页面顶部的 [清除缓存]");
// 《春天》 is listed running, and this data directory has no work file for it.
const QString kCannotResumeLine = QStringLiteral(
    "《春天》上次关闭时仍在投稿中，但作品文件已不存在，无法自动继续。请点击 [暂停投稿]，再点击 [开始投稿] 继续投稿");

// What the window held when it was first painted.
struct FirstPaint : QObject {
    explicit FirstPaint(std::function<void()> look) : look_(std::move(look)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            look_();
        }
        return false;
    }
    bool seen = false;
    std::function<void()> look_;
};

class StartupFetchTest : public FormWindowTest {
protected:
    StartupFetchTest()
    {
        write_from_json({{"cid", "1234567890"}, {"email", "author@qq.com"}, {"email_key", ""}});
        store_->secret = "storedcode123";
    }
    static QStringList texts(const TougaoWindow& window)
    {
        QStringList out;
        for (QLineEdit* field : window.entry_widgets()) out << field->text();
        return out;
    }
    const QStringList restored_{QStringLiteral("1234567890"), QStringLiteral("author@qq.com"),
                                QStringLiteral("storedcode123")};
};

}  // namespace

TEST_F(StartupFetchTest, TheWindowIsPaintedWithTheRestoredFormBeforeThePlansAreFetched)
{
    serve_plans(Json::array({plan(57, "春天", 1), plan(58, "夏天", 0)}));
    TougaoWindow window(nullptr, store_, StartupFetch::AfterFirstPaint);
    EXPECT_TRUE(service_.requests().empty()) << "fetched while the window was being built";

    size_t requests_at_paint = 99;
    QStringList fields_at_paint;
    QStringList log_at_paint;
    FirstPaint first_paint([&] {
        requests_at_paint = service_.requests().size();
        fields_at_paint = texts(window);
        log_at_paint = activity_messages(window);
    });
    window.installEventFilter(&first_paint);
    window.show();

    ASSERT_TRUE(QTest::qWaitFor([&] { return window.table_model()->rowCount() == 2; }, 20000));
    ASSERT_TRUE(first_paint.seen);
    EXPECT_EQ(requests_at_paint, 0u);
    EXPECT_EQ(fields_at_paint, restored_);
    EXPECT_EQ(log_at_paint, QStringList{kAutoFetchLine});
    // Then the fetch, once, and the log as the restore leaves it.
    EXPECT_EQ(service_.requests_to(kPlanListPath).size(), 1u);
    EXPECT_EQ(activity_messages(window),
              (QStringList{kCannotResumeLine, kClearCacheHintLine, kFetchedLine, kAutoFetchLine}));
    EXPECT_TRUE(MessageBox::take_shown().empty());
}

TEST_F(StartupFetchTest, AServiceThatNeverAnswersGetsItsBoxOverTheShownWindow)
{
    SilentServer silent(SilentServer::Then::Hold);
    ScopedServiceEndpoint use(silent.endpoint(std::chrono::seconds(1)));
    TougaoWindow window(nullptr, store_, StartupFetch::AfterFirstPaint);

    int connections_at_paint = -1;
    bool visible_at_paint = false;
    FirstPaint first_paint([&] {
        connections_at_paint = silent.accepted();
        visible_at_paint = window.isVisible();
    });
    window.installEventFilter(&first_paint);
    window.show();

    ASSERT_TRUE(QTest::qWaitFor([] { return !MessageBox::take_shown().empty(); }, 20000))
        << "the failed fetch showed no box";
    EXPECT_EQ(connections_at_paint, 0);
    EXPECT_TRUE(visible_at_paint);
    EXPECT_EQ(silent.accepted(), 1);
    EXPECT_EQ(texts(window), restored_);
}

TEST_F(StartupFetchTest, ClicksAndKeysBeforeTheFetchAreNotTaken)
{
    serve_plans(Json::array({plan(57, "春天", 0)}));
    TougaoWindow window(nullptr, store_, StartupFetch::AfterFirstPaint);
    window.show();
    window.activateWindow();

    // Before the event loop has run: the window is not yet painted.
    QTest::mouseClick(window.submit_button(), Qt::LeftButton);
    QTest::keyClicks(window.entry_widgets()[0], QStringLiteral("99"));
    EXPECT_TRUE(service_.requests().empty()) << "a click fetched before the start-up fetch";

    ASSERT_TRUE(QTest::qWaitFor([&] { return window.table_model()->rowCount() == 1; }, 20000));
    EXPECT_EQ(service_.requests_to(kPlanListPath).size(), 1u);
    EXPECT_EQ(texts(window), restored_);
    // From then on the window takes input as always.
    QTest::mouseClick(window.submit_button(), Qt::LeftButton);
    EXPECT_EQ(service_.requests_to(kPlanListPath).size(), 2u);
}
