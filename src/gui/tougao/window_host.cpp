#include "gui/tougao/window_host.h"

#include <QThread>

#include "gui/tougao/activity_log_view.h"
#include "gui/tougao/message_box.h"
#include "gui/tougao/tougao_window.h"

WindowHost::WindowHost(TougaoWindow* window) : window_(window) {}

bool WindowHost::run_on_ui_thread(const std::function<void(TougaoWindow&)>& action)
{
    TougaoWindow* window = window_.data();
    if (window == nullptr) return false;
    if (QThread::currentThread() == window->thread()) {
        action(*window);
        return true;
    }
    bool ran = false;
    // The QPointer is read again on the UI thread, where the window lives
    // and dies.
    QMetaObject::invokeMethod(
        window,
        [this, &action, &ran] {
            if (TougaoWindow* w = window_.data()) {
                action(*w);
                ran = true;
            }
        },
        Qt::BlockingQueuedConnection);
    return ran;
}

ActivityLog* WindowHost::log_path()
{
    // The log view brings a worker's line onto the UI thread itself.
    TougaoWindow* window = window_.data();
    return window ? window->log_path() : nullptr;
}

std::optional<FormValues> WindowHost::get_input_val(bool key)
{
    std::optional<FormValues> values;
    run_on_ui_thread([&](TougaoWindow& w) { values = w.get_input_val(key); });
    return values;
}

bool WindowHost::decrement_column_value(const Json& iid)
{
    bool done = false;
    run_on_ui_thread([&](TougaoWindow& w) { done = w.decrement_column_value(iid); });
    return done;
}

void WindowHost::click_stop_tougao(const Json& planid)
{
    TougaoWindow* window = window_.data();
    if (window == nullptr) return;
    // Not waited for: the pause stops the very worker that hands it over.
    QMetaObject::invokeMethod(
        window, [window, planid] { window->stop_after_last_channel(planid); }, Qt::QueuedConnection);
}

void WindowHost::on_submit_button_click(bool logs)
{
    run_on_ui_thread([logs](TougaoWindow& w) { w.on_submit_button_click(logs); });
}

void WindowHost::show_warning_box(const std::string& title, const std::string& text)
{
    TougaoWindow* window = window_.data();
    if (window == nullptr) return;
    const QString box_title = QString::fromStdString(title);
    const QString box_text = QString::fromStdString(text);
    if (QThread::currentThread() == window->thread()) {
        MessageBox::warning(window, box_title, box_text);
        return;
    }
    // From the worker: not waited for, or the run would stand still until
    // the author comes back to the screen.
    QMetaObject::invokeMethod(
        window, [window, box_title, box_text] { MessageBox::warning(window, box_title, box_text); },
        Qt::QueuedConnection);
}

void WindowHost::pause_for_author(const Json& planid, const std::string& text)
{
    TougaoWindow* window = window_.data();
    if (window == nullptr) return;
    // Not waited for, as at the end of a run: the pause stops the very
    // worker that hands it over, and the box waits for the user.
    QMetaObject::invokeMethod(
        window, [window, planid, text] { window->pause_for_author(planid, text); }, Qt::QueuedConnection);
}

void WindowHost::notify_author(const std::string& works_name, const std::string& reason)
{
    TougaoWindow* window = window_.data();
    if (window == nullptr) return;
    QMetaObject::invokeMethod(
        window, [window, works_name, reason] { window->notify_author(works_name, reason); }, Qt::QueuedConnection);
}
