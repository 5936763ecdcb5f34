// Opening a plan's submission history from the plan table, and the row's
// context menu, which also holds the row's operations for the keyboard.
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>
#include <exception>

#include "extension/log_text.h"
#include "extension/logger.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "gui/tougao/widgets/plan_table_model.h"
#include "gui/tougao/window/submission_history_window.h"
#include "gui/tougao/window/tougao_window.h"

namespace {

// The works-name column of the plan table.
constexpr int kWorksNameColumn = 1;

}  // namespace

void TougaoWindow::open_submission_history(int row)
{
    const QAbstractItemModel* model = table()->model();
    if (row < 0 || row >= model->rowCount()) return;
    const QString planid = row_key(row);
    if (planid.isEmpty()) return;
    SubmissionHistoryWindow* history = nullptr;
    for (auto* open : findChildren<SubmissionHistoryWindow*>(Qt::FindDirectChildrenOnly)) {
        if (open->planid() == planid) history = open;
    }
    if (history == nullptr) {
        const QString works_name = model->index(row, kWorksNameColumn).data().toString();
        history = new SubmissionHistoryWindow(planid, works_name, log_path_, this);
        history->setAttribute(Qt::WA_DeleteOnClose);
        logger.debug("打开投稿记录，planid: " + log_text(planid.toStdString()));
    } else {
        history->reload();
    }
    history->show();
    history->raise();
    history->activateWindow();
}

void TougaoWindow::on_treeview_double_click(QMouseEvent* event, QTableView* table)
{
    const QPoint pointer = event->position().toPoint();
    // In 操作 the first click has done what the double-click means.
    if (table->columnAt(pointer.x()) == PlanTableModel::kOperationsColumn) return;
    const int row = table->rowAt(pointer.y());
    if (row >= 0) open_submission_history(row);
}

void TougaoWindow::show_plan_row_menu(const QPoint& position, QTableView* table)
{
    // Asked from the keyboard, the menu is of the selected row.
    QModelIndex cell = table->indexAt(position);
    if (!cell.isValid()) cell = table->currentIndex();
    if (!cell.isValid()) return;
    const int row = cell.row();
    const QString planid = row_key(row);
    const QString operations = table->model()->index(row, PlanTableModel::kOperationsColumn).data().toString();

    QMenu menu(this);
    menu.setAccessibleName(QStringLiteral("投稿计划操作"));
    QAction* history = menu.addAction(QStringLiteral("查看投稿记录"));
    menu.addSeparator();
    QAction* start =
        operations.contains(QStringLiteral("开始投稿")) ? menu.addAction(QStringLiteral("开始投稿")) : nullptr;
    QAction* pause =
        operations.contains(QStringLiteral("暂停投稿")) ? menu.addAction(QStringLiteral("暂停投稿")) : nullptr;
    QAction* sold = operations.contains(QStringLiteral("已售出")) ? menu.addAction(QStringLiteral("已售出")) : nullptr;
    const QPoint at = table->indexAt(position).isValid() ? position : table->visualRect(cell).center();
    QAction* chosen = menu.exec(table->viewport()->mapToGlobal(at));
    if (chosen == nullptr) return;

    // Runs inside Qt's event delivery: nothing may escape from here.
    try {
        Status handled;
        if (chosen == history) {
            open_submission_history(row);
        } else if (chosen == start) {
            logger.debug("菜单选择了开始投稿，planid: " + log_text(planid.toStdString()));
            click_start_tougao(planid.toStdString());
        } else if (chosen == pause) {
            logger.debug("菜单选择了暂停投稿，planid: " + log_text(planid.toStdString()));
            handled = click_stop_tougao(planid.toStdString());
        } else if (chosen == sold) {
            logger.debug("菜单选择了已售出，planid: " + log_text(planid.toStdString()));
            handled = click_sold(planid.toStdString());
        }
        if (!handled) logger.debug("表格菜单处理失败：" + log_text(handled.error()));
    } catch (const std::exception& e) {
        logger.debug("表格菜单处理失败：" + log_text(e.what()));
    }
}
