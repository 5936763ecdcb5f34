#include "gui/tougao/message_box.h"

#include <QMessageBox>

bool MessageBox::test_mode_ = false;
// An empty queue made before main: out of memory there ends the program
// before any window, whatever would catch it.
std::deque<bool> MessageBox::answers_;  // NOLINT(cert-err58-cpp)
std::vector<MessageBox::Shown> MessageBox::shown_;

void MessageBox::warning(QWidget* parent, const QString& title, const QString& text)
{
    if (test_mode_) {
        shown_.push_back({Kind::Warning, title, text});
        return;
    }
    QMessageBox::warning(parent, title, text);
}

void MessageBox::error(QWidget* parent, const QString& title, const QString& text)
{
    if (test_mode_) {
        shown_.push_back({Kind::Error, title, text});
        return;
    }
    QMessageBox::critical(parent, title, text);
}

bool MessageBox::question(QWidget* parent, const QString& title, const QString& text)
{
    if (test_mode_) {
        shown_.push_back({Kind::Question, title, text});
        if (answers_.empty()) return false;
        const bool yes = answers_.front();
        answers_.pop_front();
        return yes;
    }
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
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
