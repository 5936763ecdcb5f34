#include "gui/tougao/window/window_host.h"

#include <QCoreApplication>
#include <QThread>

#include "gui/common/message_box.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "gui/tougao/window/tougao_window.h"

WindowHost::WindowHost(TougaoWindow* window) : window_(std::make_shared<Window>()) { window_->window = window; }

void WindowHost::forget_window() { window_->present = false; }

void WindowHost::hold_actions_for_closing() { window_->closing = true; }

bool WindowHost::run_on_ui_thread(const std::function<void(TougaoWindow&)>& action)
{
    if (!window_->present) return false;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        action(*window_->window);
        return true;
    }
    bool ran = false;
    // The application object lives on the UI thread for as long as the
    // program runs, whatever becomes of the window meanwhile.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, &action, &ran] {
            if (window_->present) {
                action(*window_->window);
                ran = true;
            }
        },
        Qt::BlockingQueuedConnection);
    return ran;
}

void WindowHost::post_to_ui_thread(std::function<void(TougaoWindow&)> action)
{
    if (!window_->present || window_->closing) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [window = window_, action = std::move(action)] {
            if (window->present && !window->closing) action(*window->window);
        },
        Qt::QueuedConnection);
}

void WindowHost::Log::prepend_line(const std::string& line)
{
    host_.run_on_ui_thread([&line](TougaoWindow& w) { w.log_path()->prepend_line(line); });
}

ActivityLog* WindowHost::log_path() { return window_->present ? &log_ : nullptr; }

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
    // Not waited for: the pause stops the very worker that hands it over.
    post_to_ui_thread([planid](TougaoWindow& w) { w.stop_after_last_channel(planid); });
}

void WindowHost::on_submit_button_click(bool logs)
{
    if (window_->closing) return;
    run_on_ui_thread([logs](TougaoWindow& w) { w.on_submit_button_click(logs); });
}

void WindowHost::show_warning_box(const std::string& title, const std::string& text)
{
    const QString box_title = QString::fromStdString(title);
    const QString box_text = QString::fromStdString(text);
    auto show = [box_title, box_text](TougaoWindow& w) { MessageBox::warning(&w, box_title, box_text); };
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        run_on_ui_thread(show);
        return;
    }
    // From the worker: not waited for, or the run would stand still until
    // the author comes back to the screen.
    post_to_ui_thread(show);
}

void WindowHost::pause_for_author(const Json& planid, const std::string& text)
{
    // Not waited for, as at the end of a run: the pause stops the very
    // worker that hands it over, and the box waits for the user.
    post_to_ui_thread([planid, text](TougaoWindow& w) { w.pause_for_author(planid, text); });
}

void WindowHost::ask_whether_to_go_on(const std::string& text, const std::function<void(bool go_on)>& answered)
{
    const QString box_text = QString::fromStdString(text);
    auto ask = [box_text, answered](TougaoWindow& w) {
        answered(MessageBox::question(&w, QStringLiteral("提示"), box_text));
    };
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        run_on_ui_thread(ask);
        return;
    }
    // From the worker: the run waits for the answer, the worker does not.
    post_to_ui_thread(std::move(ask));
}

void WindowHost::notify_author(const std::string& works_name, const std::string& reason)
{
    post_to_ui_thread([works_name, reason](TougaoWindow& w) { w.notify_author(works_name, reason); });
}
