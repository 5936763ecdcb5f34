// Pointing at the plan table as a user does: points in the coordinates of the
// view's viewport, where the rows are drawn, and mouse events sent there.
#pragma once

#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include "gui/tougao/widgets/plan_table_model.h"

// `x_offset` pixels right of the cell's left edge, halfway down the row.
inline QPoint cell_point(const QTableView* table, int row, int column, int x_offset)
{
    const QRect cell = table->visualRect(table->model()->index(row, column));
    return {cell.left() + x_offset, cell.center().y()};
}

inline QPoint operations_point(const QTableView* table, int row, int x_offset)
{
    return cell_point(table, row, PlanTableModel::kOperationsColumn, x_offset);
}

// In the empty space below the last row, inside `column`.
inline QPoint below_last_row(const QTableView* table, int column)
{
    const int rows = table->model()->rowCount();
    const QRect last = table->visualRect(table->model()->index(rows - 1, column));
    return {last.left() + 10, last.bottom() + last.height() / 2};
}

inline void click_table(QTableView* table, QPoint point)
{
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, point);
}

inline void move_pointer(QWidget* widget, QPoint point) { QTest::mouseMove(widget, point); }
