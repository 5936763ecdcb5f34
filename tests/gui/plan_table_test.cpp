#include <gtest/gtest.h>
#include <QAccessible>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <algorithm>

#include "form_window_fixture.h"
#include "gui/tougao/widgets/plan_table.h"
#include "gui/tougao/widgets/plan_table_model.h"

namespace {

const QColor kOrange(0xFF, 0x66, 0x00);
const QColor kBlack(0x00, 0x00, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kStripe(0xFC, 0xFC, 0xFC);

// The status is the raw code, not the text shown: "1" makes the row a running one, drawn in
// orange. The id appears in no cell, since the first column shows the row's position.
PlanRow row_of(const std::string& id, const std::string& name, const std::string& sent, const std::string& status)
{
    return {id, name, "15", sent, "每天1封", "20封", status};
}

}  // namespace

class PlanTableTest : public FormWindowTest {
protected:
    static QString cell(const TougaoWindow& window, int row, int column)
    {
        return window.table_model()->index(row, column).data().toString();
    }
    // A role that holds no colour converts to an invalid QColor, which equals none of the
    // constants above, so a missing colour fails the comparison.
    static QColor role_colour(const TougaoWindow& window, int row, int column, int role)
    {
        return window.table_model()->index(row, column).data(role).value<QColor>();
    }
    // Fills the form with a valid ID and mailbox and clicks 获取投稿计划.
    void fetch(TougaoWindow& window)
    {
        type_into(window.entry_widgets()[0], QStringLiteral("1234567890"));
        type_into(window.entry_widgets()[1], QStringLiteral("author@qq.com"));
        QTest::mouseClick(window.submit_button(), Qt::LeftButton);
    }
};

TEST_F(PlanTableTest, ThreePlansGiveTheirCellsBackgroundsAndColours)
{
    // The three statuses each take a different path: 1 is running and can be paused, 0 is paused
    // and can be started, and 8 shows "-" with an empty operations cell.
    serve_plans(Json::array({plan(57, "春天", 1), plan(58, "夏天", 0, 0), plan(59, "秋天", 8)}));
    auto window = open_window();
    fetch(*window);

    ASSERT_EQ(window->table_model()->rowCount(), 3);
    const QStringList expected[] = {
        {QStringLiteral(" 1"), QStringLiteral("春天"), QStringLiteral("15"), QStringLiteral("3"),
         QStringLiteral("每天1封"), QStringLiteral("20封"), QStringLiteral("投稿中.."),
         QStringLiteral("暂停投稿  已售出")},
        {QStringLiteral(" 2"), QStringLiteral("夏天"), QStringLiteral("12"), QStringLiteral("0"),
         QStringLiteral("每天1封"), QStringLiteral("20封"), QStringLiteral("暂停"), QStringLiteral("开始投稿  已售出")},
        {QStringLiteral(" 3"), QStringLiteral("秋天"), QStringLiteral("15"), QStringLiteral("3"),
         QStringLiteral("每天1封"), QStringLiteral("20封"), QStringLiteral("-"), QString()},
    };
    // The row key is the plan's id as text, independent of the position in the first column: row 0
    // shows " 1" but has the key "57".
    const QString keys[] = {QStringLiteral("57"), QStringLiteral("58"), QStringLiteral("59")};
    // Stripes go by row position and text colour by status, so the paused plan and the one with
    // status 8 share black text on different backgrounds.
    const QColor backgrounds[] = {kWhite, kStripe, kWhite};
    const QColor colours[] = {kOrange, kBlack, kBlack};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(window->row_key(row), keys[row]);
        for (int column = 0; column < 8; ++column) {
            EXPECT_EQ(cell(*window, row, column), expected[row][column]) << row << "," << column;
            EXPECT_EQ(role_colour(*window, row, column, Qt::BackgroundRole), backgrounds[row]) << row << "," << column;
            EXPECT_EQ(role_colour(*window, row, column, Qt::ForegroundRole), colours[row]) << row << "," << column;
        }
    }
    EXPECT_TRUE(box_texts().isEmpty());
    EXPECT_EQ(activity_messages(*window).size(), 2);
}

TEST_F(PlanTableTest, EveryCellIsModelTextThatAssistiveTechnologyReads)
{
    serve_plans(Json::array({plan(57, "春天", 1)}));
    auto window = open_window();
    fetch(*window);
    ASSERT_EQ(window->table_model()->rowCount(), 1);

    // The interface belongs to Qt's accessibility cache, so the test must not delete it.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window->table());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->text(QAccessible::Name), QStringLiteral("投稿计划"));
    QAccessibleInterface* operations = table->tableInterface()->cellAt(0, PlanTableModel::kOperationsColumn);
    ASSERT_NE(operations, nullptr);
    EXPECT_EQ(operations->text(QAccessible::Name), QStringLiteral("暂停投稿  已售出"));
    // No cell may hold a widget of its own: the two operations are plain text in the model, which
    // is what the accessible name above is read from.
    for (int column = 0; column < 8; ++column) {
        EXPECT_EQ(window->table()->indexWidget(window->table_model()->index(0, column)), nullptr) << column;
    }
}

TEST_F(PlanTableTest, AnEmptyListLeavesTheRowsAndWritesNoLogLine)
{
    serve_plans(Json::array({plan(57, "春天", 1), plan(58, "夏天", 0)}));
    auto window = open_window();
    fetch(*window);
    ASSERT_EQ(window->table_model()->rowCount(), 2);
    const QStringList log_before = activity_messages(*window);

    serve_plans(Json::array());
    // The form still holds the ID and mailbox typed by the first fetch, so a bare click is enough
    // to fetch again.
    QTest::mouseClick(window->submit_button(), Qt::LeftButton);

    EXPECT_EQ(box_texts(), QStringList{QStringLiteral("提示|获取投稿计划成功")});
    EXPECT_EQ(window->table_model()->rowCount(), 2);
    EXPECT_EQ(cell(*window, 1, 1), QStringLiteral("夏天"));
    EXPECT_EQ(activity_messages(*window), log_before);
}

TEST_F(PlanTableTest, ARepeatedPlanIdShowsItsFirstRowAndLogsTheRest)
{
    auto window = open_window();
    // Plan 7 comes twice with different names and counts. The row 第一 stays and 第二 is dropped,
    // which leaves two rows from three.
    window->update_table({row_of("7", "第一", "1", "0"), row_of("8", "其他", "0", "0"), row_of("7", "第二", "2", "1")});

    ASSERT_EQ(window->table_model()->rowCount(), 2);
    EXPECT_EQ(cell(*window, 0, 1), QStringLiteral("第一"));
    EXPECT_EQ(cell(*window, 1, 1), QStringLiteral("其他"));
    EXPECT_EQ(cell(*window, 1, 0), QStringLiteral(" 2"));
    const auto debug = log_.messages("DEBUG");
    // The name is what ties the line to the dropped row, because the id 7 belongs to the kept row
    // as well.
    EXPECT_TRUE(std::any_of(debug.begin(), debug.end(), [](const std::string& m) {
        return m.find("7") != std::string::npos && m.find("第二") != std::string::npos;
    }));
}

// Despite its name, decrement_column_value raises the sent count in column 3 by one.
TEST_F(PlanTableTest, DecrementColumnValueAddsOneToTheSentCountOfThatPlanOnly)
{
    auto window = open_window();
    window->update_table({row_of("57", "春天", "3", "1"), row_of("58", "夏天", "9", "0")});
    // Takes a fresh snapshot of the whole row at each call. Comparing whole rows also catches a
    // change in a cell that should have stayed as it was.
    const auto cells_of = [&](int row) {
        QStringList texts;
        for (int column = 0; column < 8; ++column) texts << cell(*window, row, column);
        return texts;
    };
    QStringList expected_first = cells_of(0);
    const QStringList second = cells_of(1);

    // The id is accepted as a number and as a string, and both find the same row: 3 becomes 4
    // here, and 4 becomes 5 with "57".
    EXPECT_TRUE(window->decrement_column_value(Json(57)));
    expected_first[3] = QStringLiteral("4");
    EXPECT_EQ(cells_of(0), expected_first);
    EXPECT_TRUE(window->decrement_column_value(Json("57")));
    expected_first[3] = QStringLiteral("5");
    EXPECT_EQ(cells_of(0), expected_first);
    EXPECT_EQ(role_colour(*window, 0, 3, Qt::ForegroundRole), kOrange);
    EXPECT_EQ(cells_of(1), second);

    // An unknown id returns false and leaves both rows untouched.
    EXPECT_FALSE(window->decrement_column_value(Json(99)));
    EXPECT_EQ(cells_of(0), expected_first);
    EXPECT_EQ(cells_of(1), second);
}

TEST_F(PlanTableTest, TheAreaShowsFiveFixedRowsWithTheirHeadingsAndWidths)
{
    auto window = open_window();
    std::vector<PlanRow> rows;
    for (int i = 1; i <= 8; ++i) rows.push_back(row_of(std::to_string(100 + i), "作品", "0", "0"));
    window->update_table(rows);
    QTableView* view = window->table();

    EXPECT_EQ(window->plan_table()->height(), 250);
    const QStringList headings{QStringLiteral("序号"), QStringLiteral("作品"),     QStringLiteral("投稿平台"),
                               QStringLiteral("已投"), QStringLiteral("投稿频次"), QStringLiteral("日限"),
                               QStringLiteral("状态"), QStringLiteral("操作")};
    const int widths[] = {65, 320, 90, 80, 160, 90, 90};
    for (int column = 0; column < 8; ++column) {
        EXPECT_EQ(window->table_model()->headerData(column, Qt::Horizontal).toString(), headings[column]);
        if (column < 7) {
            EXPECT_EQ(view->columnWidth(column), widths[column]) << column;
        }
    }
    EXPECT_GE(view->columnWidth(7), 130);
    for (int row = 0; row < 8; ++row) EXPECT_EQ(view->rowHeight(row), 42);
    // Rows one to five fill the view below the headings; the sixth is below it.
    const int body = view->viewport()->height();
    EXPECT_EQ(body, 5 * 42);
    EXPECT_EQ(view->rowAt(body - 1), 4);
    EXPECT_FALSE(view->horizontalHeader()->isHidden());
    EXPECT_TRUE(view->horizontalHeader()->font().bold());
    EXPECT_EQ(view->horizontalHeader()->font().pointSize(), 12);
    EXPECT_EQ(view->font().pointSize(), 10);
    EXPECT_TRUE(view->verticalHeader()->isHidden());

    // A click selects its row, and only that row, for Enter and the menu; no cell is editable.
    const QRect second = view->visualRect(window->table_model()->index(1, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view->selectionModel()->selectedRows().front().row(), 1);
    EXPECT_FALSE(window->table_model()->flags(window->table_model()->index(1, 1)) & Qt::ItemIsEditable);
}

TEST_F(PlanTableTest, TheFlatScrollbarFollowsTheTableAndScrollsIt)
{
    auto window = open_window();
    std::vector<PlanRow> rows;
    for (int i = 1; i <= 8; ++i) rows.push_back(row_of(std::to_string(100 + i), "作品", "0", "0"));
    window->update_table(rows);
    QTableView* view = window->table();
    QScrollBar* bar = window->vsb();
    // The view lays out its scroll range when events run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->verticalScrollBar()->maximum() > 0; }, 5000));
    // Eight rows against five visible ones leave something to scroll. The separate bar has to
    // mirror the range and page step of the view's own bar, which stays hidden.
    EXPECT_EQ(bar->maximum(), view->verticalScrollBar()->maximum());
    EXPECT_EQ(bar->pageStep(), view->verticalScrollBar()->pageStep());
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());
    EXPECT_TRUE(bar->isVisible());

    // Checks the link in both directions: scrolling the view moves the bar, then setting the bar
    // moves the view back to row 0.
    view->scrollToBottom();
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view->rowAt(0), 0);
}
