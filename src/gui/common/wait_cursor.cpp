#include "gui/common/wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>

ScopedCursor::ScopedCursor(Qt::CursorShape shape)
{
    if (qGuiApp == nullptr) return;
    // The normal pointer is needed only inside a wait; otherwise the widgets'
    // own pointers stay in force.
    if (shape == Qt::ArrowCursor && QGuiApplication::overrideCursor() == nullptr) return;
    QGuiApplication::setOverrideCursor(QCursor(shape));
    set_ = true;
}

ScopedCursor::~ScopedCursor()
{
    if (set_) QGuiApplication::restoreOverrideCursor();
}
