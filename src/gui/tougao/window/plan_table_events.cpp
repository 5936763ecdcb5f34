#include "gui/tougao/window/plan_table_events.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>
#include <utility>

#include "gui/tougao/window/tougao_window.h"

PlanTableEvents::PlanTableEvents(TougaoWindow* window, QTableView* table)
    : QObject(table), window_(window), table_(table), viewport_(table->viewport())
{
    viewport_->setMouseTracking(true);
    viewport_->installEventFilter(this);
    table->installEventFilter(this);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { window_->show_plan_row_menu(position, table_); });
}

bool PlanTableEvents::eventFilter(QObject* watched, QEvent* event)
{
    // Compared with the pointers kept from construction, never asked of the
    // table: the viewport still sends events while the table that owns it is
    // being destroyed, when the table is no longer a QTableView.
    if (watched == viewport_) return viewport_event(event);
    if (watched == table_) return view_event(event);
    return false;
}

bool PlanTableEvents::viewport_event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        // A click completes when the button comes up, as everywhere in Qt.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        if (std::exchange(release_ends_double_click_, false)) break;
        window_->on_treeview_click(mouse, table_);
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        release_ends_double_click_ = true;
        window_->on_treeview_double_click(mouse, table_);
        break;
    }
    case QEvent::MouseMove: window_->on_mouse_motion(static_cast<QMouseEvent*>(event)); break;
    default: break;
    }
    // The view still gets every event; it selects the row under a press and
    // does nothing else with them.
    return false;
}

bool PlanTableEvents::view_event(QEvent* event)
{
    // Tab into the table: its first row is selected, so the focus shows and
    // Enter has a row to act on.
    if (event->type() == QEvent::FocusIn && !table_->selectionModel()->hasSelection() &&
        table_->model()->rowCount() > 0) {
        const QModelIndex current = table_->currentIndex();
        table_->selectRow(current.isValid() ? current.row() : 0);
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) return false;
    window_->open_submission_history(current.row());
    return true;
}
