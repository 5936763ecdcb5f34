#include "gui/common/message_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <memory>

#include "gui/common/wait_cursor.h"

bool MessageBox::test_mode_ = false;
// An empty queue made before main: out of memory there ends the program
// before any window, whatever would catch it.
std::deque<bool> MessageBox::answers_;  // NOLINT(cert-err58-cpp)
std::vector<MessageBox::Shown> MessageBox::shown_;

namespace {

bool pointer_busy()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

// A box's text may be the service's msg or a mail server's reply: it is shown
// as the characters it holds, never as markup, so no tag in it becomes a
// link the box would open.
std::unique_ptr<QMessageBox> make_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                      const QString& text, QMessageBox::StandardButtons buttons)
{
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    return box;
}

}  // namespace

void MessageBox::warning(QWidget* parent, const QString& title, const QString& text)
{
    inform(Kind::Warning, parent, title, text);
}

void MessageBox::error(QWidget* parent, const QString& title, const QString& text)
{
    inform(Kind::Error, parent, title, text);
}

void MessageBox::inform(Kind kind, QWidget* parent, const QString& title, const QString& text)
{
    const NormalCursor pointer;  // also when an action shows it while it waits
    const QMessageBox::Icon icon = kind == Kind::Error ? QMessageBox::Critical : QMessageBox::Warning;
    auto box = make_box(icon, parent, title, text, QMessageBox::Ok);
    if (test_mode_) {
        shown_.push_back({kind, title, text, box->textFormat(), pointer_busy()});
        return;
    }
    box->exec();
}

bool MessageBox::question(QWidget* parent, const QString& title, const QString& text)
{
    const NormalCursor pointer;
    auto box = make_box(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    if (test_mode_) {
        shown_.push_back({Kind::Question, title, text, box->textFormat(), pointer_busy()});
        if (answers_.empty()) return false;
        const bool yes = answers_.front();
        answers_.pop_front();
        return yes;
    }
    return box->exec() == QMessageBox::Yes;
}

void MessageBox::set_test_mode(bool on)
{
    test_mode_ = on;
    answers_.clear();
    shown_.clear();
}

void MessageBox::push_answer(bool yes) { answers_.push_back(yes); }

std::vector<MessageBox::Shown> MessageBox::take_shown()
{
    std::vector<Shown> out;
    out.swap(shown_);
    return out;
}
