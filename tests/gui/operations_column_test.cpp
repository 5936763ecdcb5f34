// The operations column (操作) of the plan table: which action a click
// starts, by where it falls in the cell, and the pointer shape over the rows.
#include <QCursor>
#include <QHeaderView>

#include "form_window_fixture.h"
#include "plan_table_pointer.h"

namespace {

const QString kCodeWarning = QStringLiteral("提示|请输入正确的邮箱授权码！");
const QString kSoldQuestion = QStringLiteral(
    "提示|确定此作品已售出吗？\n\n1、AI自助投稿服务会尝试撤回【未读】投稿邮件\n2、确认售出后列表将不再显示此计划，需到官网查看");
const std::string kFailurePrefix = "表格点击事件处理失败：";

// Rows: 1 春天 running (暂停投稿  已售出), 2 秋日 paused (开始投稿  已售出),
// 3 冬雪 sold, with an empty operations cell. No authorization code is
// stored, so the start action ends at its first step with a warning box,
// and a status request gets HTTP 500: the actions show that they ran
// without going further.
class OperationsColumnTest : public FormWindowTest {
protected:
    void SetUp() override
    {
        serve_plans(Json::array({plan(57, "春天", 1), plan(58, "秋日", 0), plan(59, "冬雪", 8)}));
        service_.set_json_reply(kPlanStatusPath, {{"code", 200}}, 500);
        write_from_json({{"cid", "1234567890"}, {"email", "author@qq.com"}, {"email_key", ""}});
        window_ = open_window();
        ASSERT_EQ(window_->table_model()->rowCount(), 3);
        window_->clear_log();
        MessageBox::take_shown();
    }

    // The lines of the click handler: which button was clicked, and failures.
    std::vector<std::string> click_lines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : log_.messages("DEBUG")) {
            if (line.rfind("点击了", 0) == 0 || line.rfind(kFailurePrefix, 0) == 0) lines.push_back(line);
        }
        return lines;
    }

    QTableView* table() const { return window_->table(); }
    Qt::CursorShape table_cursor() const { return table()->viewport()->cursor().shape(); }

    std::unique_ptr<TougaoWindow> window_;
};

}  // namespace

TEST_F(OperationsColumnTest, WhereTheClickFallsInTheCellDecidesTheAction)
{
    struct Case {
        const char* name;
        std::function<QPoint(const QTableView*)> where;
        std::string clicked;  // the handler's line naming the button, if any
        QStringList boxes;
        size_t status_requests;
        // The failure line's text after its prefix; "*" for any text.
        std::optional<std::string> failure;
    };
    const std::string start_58 = "点击了序号为  2 的行的开始投稿按钮，planid: 58";
    const std::string sold_58 = "点击了序号为  2 的行的已售出按钮，planid: 58";
    const std::vector<Case> cases{
        {"开始投稿 at the cell's left edge",
         [](auto* t) { return operations_point(t, 1, 1); },
         start_58,
         {kCodeWarning},
         0,
         std::nullopt},
        {"the last pixel of the left area, where 已售出 may be drawn: still the start",
         [](auto* t) { return operations_point(t, 1, 64); },
         start_58,
         {kCodeWarning},
         0,
         std::nullopt},
        {"65 px and right of it: 已售出, never the start",
         [](auto* t) { return operations_point(t, 1, 65); },
         sold_58,
         {kSoldQuestion},
         0,
         std::nullopt},
        {"near the cell's right end",
         [](auto* t) { return operations_point(t, 1, 120); },
         sold_58,
         {kSoldQuestion},
         0,
         std::nullopt},
        {"暂停投稿 of a running plan; its failed status request is the failure line",
         [](auto* t) { return operations_point(t, 0, 30); },
         "点击了序号为  1 的行的暂停投稿按钮，planid: 57",
         {},
         1,
         "*"},
        {"已售出 of a running plan",
         [](auto* t) { return operations_point(t, 0, 70); },
         "点击了序号为  1 的行的已售出按钮，planid: 57",
         {kSoldQuestion},
         0,
         std::nullopt},
        {"left area of a row of another status",
         [](auto* t) { return operations_point(t, 2, 10); },
         "",
         {},
         0,
         std::nullopt},
        {"right area of a row of another status",
         [](auto* t) { return operations_point(t, 2, 100); },
         "",
         {},
         0,
         std::nullopt},
        {"another column of a paused row", [](auto* t) { return cell_point(t, 1, 6, 10); }, "", {}, 0, std::nullopt},
        {"below the last row, in the operations column",
         [](auto* t) { return below_last_row(t, PlanTableModel::kOperationsColumn); },
         "",
         {},
         0,
         "no plan row under the pointer"},
        {"below the last row, in another column",
         [](auto* t) { return below_last_row(t, 1); },
         "",
         {},
         0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        const size_t status_before = service_.requests_to(kPlanStatusPath).size();

        click_table(table(), c.where(table()));

        std::vector<std::string> lines = click_lines();
        if (c.failure) {
            ASSERT_FALSE(lines.empty());
            const std::string failure = lines.back();
            lines.pop_back();
            ASSERT_EQ(failure.rfind(kFailurePrefix, 0), 0u) << failure;
            if (*c.failure == "*") {
                EXPECT_GT(failure.size(), kFailurePrefix.size()) << failure;
            } else {
                EXPECT_EQ(failure, kFailurePrefix + *c.failure);
            }
        }
        EXPECT_EQ(lines, c.clicked.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.clicked});
        EXPECT_EQ(box_texts(), c.boxes);
        EXPECT_EQ(service_.requests_to(kPlanStatusPath).size(), status_before + c.status_requests);
        EXPECT_TRUE(activity_messages(*window_).isEmpty()) << activity_messages(*window_).join('\n').toStdString();
    }
    // Only the restore's fetch: no action went as far as refreshing the table.
    EXPECT_EQ(service_.requests_to(kPlanListPath).size(), 1u);
}

TEST_F(OperationsColumnTest, ThePointerIsAHandOverTheOperationsColumnOnly)
{
    QWidget* headings = table()->horizontalHeader();
    struct Step {
        const char* name;
        QWidget* widget;
        QPoint point;
        Qt::CursorShape shape;
    };
    const std::vector<Step> steps{
        {"a cell of the operations column", table()->viewport(), operations_point(table(), 0, 10),
         Qt::PointingHandCursor},
        {"the empty space below the rows keeps the hand", table()->viewport(),
         below_last_row(table(), PlanTableModel::kOperationsColumn), Qt::PointingHandCursor},
        {"the headings keep it too", headings, {30, headings->height() / 2}, Qt::PointingHandCursor},
        {"a cell of another column", table()->viewport(), cell_point(table(), 1, 1, 10), Qt::ArrowCursor},
        {"an empty operations cell is still the operations column", table()->viewport(),
         operations_point(table(), 2, 10), Qt::PointingHandCursor},
        {"the serial-number column", table()->viewport(), cell_point(table(), 2, 0, 5), Qt::ArrowCursor},
        {"below the rows the default pointer stays", table()->viewport(), below_last_row(table(), 3), Qt::ArrowCursor},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        move_pointer(step.widget, step.point);
        EXPECT_EQ(table_cursor(), step.shape);
    }
    // Motion without a pressed button reaches the table as well.
    EXPECT_TRUE(table()->viewport()->hasMouseTracking());
    // The default pointer is the window's own, not a shape of the table's.
    EXPECT_FALSE(table()->viewport()->testAttribute(Qt::WA_SetCursor));
    EXPECT_TRUE(click_lines().empty());
}
