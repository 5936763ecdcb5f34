#include "gui/tougao/plan_table_events.h"

#include <QMouseEvent>
#include <QTableView>

#include "gui/tougao/tougao_window.h"

PlanTableEvents::PlanTableEvents(TougaoWindow* window, QTableView* table)
    : QObject(table), window_(window), table_(table), viewport_(table->viewport())
{
    viewport_->setMouseTracking(true);
    viewport_->installEventFilter(this);
}

bool PlanTableEvents::eventFilter(QObject* watched, QEvent* event)
{
    // Compared with the pointer kept from construction, never asked of the
    // table: the viewport still sends events while the table that owns it is
    // being destroyed, when the table is no longer a QTableView.
    if (watched == viewport_) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease: {
            // A click completes when the button comes up, as everywhere in Qt.
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) window_->on_treeview_click(mouse, table_);
            break;
        }
        case QEvent::MouseMove: window_->on_mouse_motion(static_cast<QMouseEvent*>(event)); break;
        default: break;
        }
    }
    // The view still gets every event; with no selection and no editing it
    // does nothing with them.
    return false;
}
