/*
 * Filters the view's key events in two stages: the shortcut query is claimed first, then the key
 * press that follows does the work through the view's selection methods.
 */
#include "gui/tougao/activity_log/activity_log_keys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include "gui/tougao/activity_log/activity_log_text.h"

ActivityLogKeys::ActivityLogKeys(ActivityLogText* view) : QObject(view), view_(view) { view->installEventFilter(this); }

bool ActivityLogKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != view_) return false;
    const bool override = event->type() == QEvent::ShortcutOverride;
    if (!override && event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool copy = key->matches(QKeySequence::Copy);
    const bool select_all = key->matches(QKeySequence::SelectAll);
    if (!copy && !select_all) return false;
    // Accepting the query makes Qt deliver the key as an ordinary press; nothing is copied or
    // selected yet.
    if (override) {
        // The keys are the log's while it has the focus, whatever shortcut
        // the window may have for them.
        event->accept();
        return true;
    }
    if (copy) {
        const QString selection = view_->selected_text();
        // With nothing selected, the clipboard keeps what it held.
        if (!selection.isEmpty()) QGuiApplication::clipboard()->setText(selection);
    } else {
        view_->select_all();
    }
    return true;
}
