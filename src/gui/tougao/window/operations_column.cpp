// The plan table's operations column (操作): which action a click starts, and
// the pointer shape over the table.
//
// The cell holds one text with two click areas side by side. The split is
// measured from the clicked cell's left edge, not from where a word happens
// to be drawn, so the areas stay put whatever font the platform substitutes:
//
//     status "0"  开始投稿  已售出    left: start, right: sold
//     status "1"  暂停投稿  已售出    left: pause, right: sold
//     other       (empty)            nothing
#include <QMouseEvent>
#include <QTableView>
#include <exception>
#include <stdexcept>
#include <string>

#include "extension/log_text.h"
#include "extension/logger.h"
#include "gui/tougao/widgets/plan_table_model.h"
#include "gui/tougao/window/tougao_window.h"

namespace {

// Offsets below this many pixels from the cell's left edge are the left area.
constexpr int kLeftAreaWidth = 65;

std::string clicked_line(const std::string& serial_number, const char* button, const std::string& planid)
{
    return "点击了序号为 " + serial_number + " 的行的" + button + "按钮，planid: " + log_text(planid);
}

}  // namespace

void TougaoWindow::on_treeview_click(QMouseEvent* event, QTableView* table)
{
    // Runs inside Qt's event delivery: nothing may escape from here.
    try {
        const QPoint pointer = event->position().toPoint();
        if (table->columnAt(pointer.x()) != PlanTableModel::kOperationsColumn) return;
        const int row = table->rowAt(pointer.y());
        if (row < 0) throw std::runtime_error("no plan row under the pointer");

        const QAbstractItemModel* model = table->model();
        const QModelIndex cell = model->index(row, PlanTableModel::kOperationsColumn);
        // The serial-number cell's text as it stands (" 1": a blank, then the
        // position), so the line reads "点击了序号为  1 的行的...".
        const std::string serial_number = model->index(row, 0).data().toString().toStdString();
        const QString operations = cell.data().toString();
        const std::string planid = cell.data(PlanTableModel::kRowKeyRole).toString().toStdString();
        const int offset = pointer.x() - table->visualRect(cell).left();
        const bool left_area = offset < kLeftAreaWidth;

        Status handled;
        if (operations.contains(QStringLiteral("开始投稿")) && left_area) {
            logger.debug(clicked_line(serial_number, "开始投稿", planid));
            click_start_tougao(planid);
        } else if (operations.contains(QStringLiteral("暂停投稿")) && left_area) {
            logger.debug(clicked_line(serial_number, "暂停投稿", planid));
            handled = click_stop_tougao(planid);
        } else if (operations.contains(QStringLiteral("已售出")) && !left_area) {
            logger.debug(clicked_line(serial_number, "已售出", planid));
            handled = click_sold(planid);
        }
        if (!handled) logger.debug("表格点击事件处理失败：" + log_text(handled.error()));
    } catch (const std::exception& e) {
        logger.debug("表格点击事件处理失败：" + log_text(e.what()));
    } catch (...) {
        logger.debug("表格点击事件处理失败：未知异常");
    }
}

void TougaoWindow::on_mouse_motion(QMouseEvent* event)
{
    QTableView* view = table();
    const QPoint pointer = event->position().toPoint();
    // Over the empty space below the rows the shape stays as it was.
    if (!view->indexAt(pointer).isValid()) return;
    if (view->columnAt(pointer.x()) == PlanTableModel::kOperationsColumn) {
        view->viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        view->viewport()->unsetCursor();
    }
}
