#include "gui/common/wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>

WaitCursor::WaitCursor()
{
    if (qGuiApp != nullptr) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        set_ = true;
    }
}

WaitCursor::~WaitCursor()
{
    if (set_) QGuiApplication::restoreOverrideCursor();
}

NormalCursor::NormalCursor()
{
    // Only inside a wait; otherwise the widgets' own pointers stay in force.
    if (qGuiApp != nullptr && QGuiApplication::overrideCursor() != nullptr) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
        set_ = true;
    }
}

NormalCursor::~NormalCursor()
{
    if (set_) QGuiApplication::restoreOverrideCursor();
}
