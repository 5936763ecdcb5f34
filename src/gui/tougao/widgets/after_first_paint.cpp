#include "gui/tougao/widgets/after_first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

bool is_user_input(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::InputMethod: return true;
    default: return false;
    }
}

}  // namespace

AfterFirstPaint::AfterFirstPaint(QWidget* window, std::function<void()> run)
    : QObject(window), window_(window), run_(std::move(run))
{
    // The application sees every event before the widgets do: the window's
    // paint, and input meant for any of its widgets.
    QCoreApplication::instance()->installEventFilter(this);
}

bool AfterFirstPaint::eventFilter(QObject* watched, QEvent* event)
{
    if (!painted_ && watched == window_ && event->type() == QEvent::Paint) {
        painted_ = true;
        // Queued, so it runs once this paint has been flushed to the screen.
        QMetaObject::invokeMethod(this, &AfterFirstPaint::run_once, Qt::QueuedConnection);
        return false;
    }
    return is_user_input(event->type()) && is_window_part(watched);
}

bool AfterFirstPaint::is_window_part(QObject* object) const
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget != nullptr && (widget == window_ || window_->isAncestorOf(widget));
}

void AfterFirstPaint::run_once()
{
    QCoreApplication::instance()->removeEventFilter(this);
    const std::function<void()> run = std::move(run_);
    const bool still_shown = window_->isVisible();
    deleteLater();
    if (still_shown && run) run();
}
