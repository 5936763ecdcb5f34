// The window for a keyboard and a screen reader: the activity log presents
// its text, lines and selection as a read-only text view does and answers
// Ctrl+A and Ctrl+C; Tab goes through every control in reading order, each
// with a name and a visible focus; so does the submission history.
#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTableView>

#include "form_window_fixture.h"
#include "gui/tougao/activity_log/activity_log_text.h"
#include "gui/tougao/widgets/link_label.h"
#include "gui/tougao/widgets/plan_table_model.h"
#include "gui/tougao/widgets/title_bar.h"
#include "gui/tougao/window/submission_history_window.h"
#include "services/tougao_service/activity_log.h"

namespace {

class KeyboardAndAccessibilityTest : public FormWindowTest {
protected:
    void SetUp() override
    {
        serve_plans(Json::array({plan(57, "春天", 1), plan(58, "秋日", 0)}));
        write_from_json({{"cid", "1234567890"}, {"email", "author@qq.com"}, {"email_key", ""}});
        window_ = open_window();
        ASSERT_EQ(window_->table_model()->rowCount(), 2);
        window_->clear_log();
    }

    // The accessible names of the focus widgets Tab visits from `start`, once round.
    static QStringList tab_round(QWidget* start)
    {
        // The offscreen platform moves no activation between windows of
        // one program by itself; a window manager would on the click.
        QApplication::setActiveWindow(start->window());
        EXPECT_TRUE(QTest::qWaitForWindowActive(start->window()));
        start->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), start);
        QStringList names;
        QWidget* first = QApplication::focusWidget();
        for (int step = 0; step < 40; ++step) {
            QWidget* focus = QApplication::focusWidget();
            if (focus == nullptr) break;
            if (step > 0 && focus == first) break;
            names << focus->accessibleName();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        return names;
    }

    // Each widget Tab reaches looks different with the focus than without.
    static void expect_visible_focus(QWidget* window, QWidget* elsewhere)
    {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!widget->isVisible() || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus)) continue;
            if (widget == elsewhere) continue;
            SCOPED_TRACE(widget->accessibleName().toStdString());
            EXPECT_FALSE(widget->accessibleName().isEmpty());
            elsewhere->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            // As after a press of Tab: styles draw a button's focus only then.
            window->setAttribute(Qt::WA_KeyboardFocusChange);
            const QImage without = widget->grab().toImage();
            widget->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            EXPECT_TRUE(widget->hasFocus());
            EXPECT_NE(widget->grab().toImage(), without);
        }
    }

    std::unique_ptr<TougaoWindow> window_;
};

}  // namespace

TEST_F(KeyboardAndAccessibilityTest, TheLogIsAReadOnlyTextWithItsLinesAndSelection)
{
    update_logs(window_->log_path(), "第一行");
    update_logs(window_->log_path(), "第二行\n第二行的下一段");
    ActivityLogText* view = window_->log_path()->view();
    QAccessibleInterface* log = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->role(), QAccessible::EditableText);
    EXPECT_EQ(log->text(QAccessible::Name), QStringLiteral("投稿记录"));
    EXPECT_TRUE(log->state().readOnly);
    EXPECT_TRUE(log->state().multiLine);
    EXPECT_TRUE(log->state().focusable);
    QAccessibleTextInterface* text = log->textInterface();
    ASSERT_NE(text, nullptr);

    const QStringList rows = text->text(0, -1).split(QLatin1Char('\n'));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral(" - 第二行"))) << rows[0].toStdString();
    EXPECT_EQ(rows[1], QStringLiteral("第二行的下一段 "));
    EXPECT_TRUE(rows[2].endsWith(QStringLiteral(" - 第一行 "))) << rows[2].toStdString();
    EXPECT_EQ(text->characterCount(), text->text(0, -1).size());
    EXPECT_EQ(log->text(QAccessible::Value), text->text(0, -1));

    // A selection made by the screen reader is the view's, and the other way round.
    EXPECT_EQ(text->selectionCount(), 0);
    const int second_paragraph = static_cast<int>(rows[0].size()) + 1;
    text->setSelection(0, second_paragraph, second_paragraph + 3);
    EXPECT_EQ(view->selected_text(), QStringLiteral("第二行"));
    view->select_all();
    int start = -1;
    int end = -1;
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, text->characterCount());
    text->removeSelection(0);
    EXPECT_EQ(text->selectionCount(), 0);
    EXPECT_TRUE(view->selected_text().isEmpty());
}

TEST_F(KeyboardAndAccessibilityTest, CtrlAAndCtrlCInTheLogSelectAndCopyEveryLine)
{
    update_logs(window_->log_path(), "第一行");
    update_logs(window_->log_path(), "第二行");
    ActivityLogText* view = window_->log_path()->view();
    QGuiApplication::clipboard()->setText(QStringLiteral("以前的"));
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(view->hasFocus());

    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("以前的")) << "nothing selected, nothing copied";
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    const QString all = view->selected_text();
    EXPECT_TRUE(all.contains(QStringLiteral("第一行")) && all.contains(QStringLiteral("第二行")));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), all);
}

TEST_F(KeyboardAndAccessibilityTest, TabGoesThroughEveryControlInReadingOrderEachNamedWithAVisibleFocus)
{
    const auto& names = TougaoWindow::placeholders;
    EXPECT_EQ(tab_round(window_->title_bar()->home_page_link()),
              (QStringList{QStringLiteral("访问官网"), QStringLiteral("清除缓存"), names[0], names[1], names[2],
                           QStringLiteral("获取投稿计划"), QStringLiteral("获取邮箱授权码"), QStringLiteral("投稿计划"),
                           QStringLiteral("清空记录"), QStringLiteral("投稿记录")}));
    expect_visible_focus(window_.get(), window_->entry_widgets()[0]);
    expect_visible_focus(window_.get(), window_->entry_widgets()[1]);  // and the first field itself

    // Space on a focused link is its click.
    update_logs(window_->log_path(), "一行");
    window_->log_path()->clear_link()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window_->log_path()->clear_link(), Qt::Key_Space);
    EXPECT_EQ(window_->log_path()->text(), QString());
}

TEST_F(KeyboardAndAccessibilityTest, TheHistoryIsReachedAndWorkedWithTheKeyboard)
{
    QTableView* table = window_->table();
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Return);
    const QList<SubmissionHistoryWindow*> open = window_->findChildren<SubmissionHistoryWindow*>();
    ASSERT_EQ(open.size(), 1);
    SubmissionHistoryWindow* history = open.front();
    EXPECT_EQ(history->planid(), window_->row_key(table->currentIndex().row()));
    EXPECT_FALSE(history->accessibleName().isEmpty());
    EXPECT_EQ(tab_round(history->table()),
              (QStringList{QStringLiteral("投稿记录"), QStringLiteral("读取邮箱中的退信和编辑回复"),
                           QStringLiteral("导出…"), QStringLiteral("刷新"), QStringLiteral("关闭")}));
    expect_visible_focus(history, history->export_button());
}
