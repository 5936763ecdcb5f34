#include <gtest/gtest.h>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <thread>

#include "config/environment.h"
#include "config/settings.h"
#include "fake_credential_store.h"
#include "gui/tougao/activity_log/activity_log_text.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "gui/tougao/widgets/browser.h"
#include "gui/tougao/widgets/link_label.h"
#include "gui/tougao/widgets/title_bar.h"
#include "gui/tougao/window/tougao_window.h"
#include "services/tougao_service/activity_log.h"
#include "support/temp_data_home.h"

TEST(CenterWindow, FloorsTowardsMinusInfinity)
{
    struct Case {
        int sw, sh;
        QPoint expected;
    };
    // Half the free space, rounded down. The first case leaves 801 and 401, giving 400 and 200. In
    // the second the screen is 81 narrower than the window: -81 / 2 is -40 in plain integer
    // division, but -41 is wanted. Likewise -1 must give -1, not 0.
    const Case cases[] = {
        {1080 + 801, 680 + 401, {400, 200}},
        {1080 - 81, 680, {-41, 0}},
        {1920, 1080, {420, 200}},
        {1080, 680 - 1, {0, -1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(centred_origin(c.sw, c.sh, 1080, 680), c.expected) << c.sw << "x" << c.sh;
    }
}

// A window over an empty data home: nothing to restore, nothing fetched.
class MainWindow : public DataHomeTest {
protected:
    std::shared_ptr<FakeCredentialStore> store_ = std::make_shared<FakeCredentialStore>();
};

TEST_F(MainWindow, TitleFixedSizeAndCentredOnTheScreen)
{
    TougaoWindow window(nullptr, store_);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Scrivora-AI邮箱客户端-v1.0.8"));
    EXPECT_EQ(window.size(), QSize(1080, 680));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window.minimumSize(), QSize(1080, 680));
    EXPECT_EQ(window.maximumSize(), QSize(1080, 680));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window.pos(), centred_origin(screen.width(), screen.height(), 1080, 680));
}

TEST_F(MainWindow, LogoIsScaledToItsBoxAndTheHomePageLinkOpensTheBrowser)
{
    TougaoWindow window(nullptr, store_);
    ASSERT_NE(window.title_bar()->logo_label(), nullptr);
    EXPECT_EQ(window.title_bar()->logo_label()->pixmap().size(), QSize(118, 56));

    // Declared outside the block because the replaced browser function writes to it by reference,
    // and it is read after that function's scope has ended.
    QStringList opened;
    {
        ScopedEnvironment browser([&opened](Environment& e) {
            e.browser = [&opened](const std::string& url) { opened << QString::fromStdString(url); };
        });
        window.show();
        QTest::mouseClick(window.title_bar()->home_page_link(), Qt::LeftButton);
    }
    // Comparing the whole list also catches a click that opens the page twice.
    EXPECT_EQ(opened, QStringList{QString::fromUtf8(HOME_PAGE_URL)});
}

TEST_F(MainWindow, AMissingLogoLeavesTheTitleBarWithoutIt)
{
    TitleBar bar(QStringLiteral(":/images/no-such-logo.png"));
    EXPECT_EQ(bar.logo_label(), nullptr);
    EXPECT_NE(bar.home_page_link(), nullptr);
}

class ActivityLogTest : public ::testing::Test {
protected:
    ActivityLogView view;
    // Drops the time stamps so the test can compare the rest of each line.
    static QString without_stamps(QString text)
    {
        // With the multiline option ^ matches at the start of each line, so each entry loses its
        // stamp, while a continuation line, which has none, stays as it is.
        static const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - )"),
                                              QRegularExpression::MultilineOption);
        return text.replace(stamp, QStringLiteral("<t> - "));
    }
};

TEST_F(ActivityLogTest, NewestLineOnTopInTheExactForm)
{
    update_logs(&view, "第一条");
    update_logs(&view, "second");
    EXPECT_EQ(without_stamps(view.text()), QStringLiteral("<t> - second \n<t> - 第一条 \n"));
    // No multiline option here: ^ matches only at the very start of the text, so this proves that
    // the newest entry is first and carries a real stamp.
    const QRegularExpression full(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - second \n)"));
    EXPECT_TRUE(full.match(view.text()).hasMatch()) << view.text().toStdString();
}

TEST_F(ActivityLogTest, AMultiLineMessageIsOneEntryStampedOnce)
{
    update_logs(&view, "old");
    update_logs(&view, "line one\nline two");
    // The message keeps its line order although entries are stacked newest first, and the closing
    // space comes once, after its last line.
    EXPECT_EQ(without_stamps(view.text()), QStringLiteral("<t> - line one\nline two \n<t> - old \n"));
}

TEST_F(ActivityLogTest, ActivityLineFormatUsesLocalSecondsOnly)
{
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 mean January 2025. With tm_isdst at
    // -1, mktime works out daylight saving itself, and the expected local time holds in any time
    // zone.
    std::tm tm{};
    tm.tm_year = 125;
    tm.tm_mon = 0;
    tm.tm_mday = 31;
    tm.tm_hour = 8;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    // The extra 700 ms must be dropped, not rounded: 08:05:09.7 is still written as 08:05:09.
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(700);
    EXPECT_EQ(format_activity_line(when, "消息"), "2025-01-31 08:05:09 - 消息 \n");
}

TEST_F(ActivityLogTest, ClearingEmptiesTheLogAndStaysReadOnly)
{
    // Clearing a log that is already empty must be harmless; the click below then clears one that
    // has a line.
    view.clear_log();
    EXPECT_EQ(view.text(), QString());
    update_logs(&view, "a");
    view.show();
    QTest::mouseClick(view.clear_link(), Qt::LeftButton);
    EXPECT_EQ(view.text(), QString());
    // Keys typed at the view change nothing.
    QTest::keyClicks(view.view()->viewport(), QStringLiteral("typed"));
    QTest::keyClick(view.view()->viewport(), Qt::Key_Return);
    EXPECT_EQ(view.text(), QString());
}

TEST_F(ActivityLogTest, LinesFromAnotherThreadLandInOrder)
{
    std::thread worker([this] {
        update_logs(&view, "w1");
        update_logs(&view, "w2");
    });
    // The worker waits for each line; the UI thread serves it meanwhile.
    const bool both = QTest::qWaitFor([this] { return view.text().count(QLatin1Char('\n')) >= 2; }, 10000);
    // The join comes before the assertion because a failed ASSERT leaves the function at once, and
    // destroying a thread that is still joinable ends the whole program.
    worker.join();
    ASSERT_TRUE(both);
    EXPECT_EQ(without_stamps(view.text()), QStringLiteral("<t> - w2 \n<t> - w1 \n"));
}
