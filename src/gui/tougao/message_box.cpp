/*
 * Shows warning, error and question boxes, or in test mode records each call and answers questions
 * from a queue instead. The mode, the answers and the records are static, so every caller shares
 * them. Because set_test_mode() empties both lists, it has to run before push_answer().
 */
#include "gui/tougao/message_box.h"

#include <QGuiApplication>
#include <QMessageBox>

#include "gui/tougao/wait_cursor.h"

bool MessageBox::test_mode_ = false;
std::deque<bool> MessageBox::answers_;
std::vector<MessageBox::Shown> MessageBox::shown_;

namespace {

bool pointer_busy()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

}  // namespace

void MessageBox::warning(QWidget* parent, const QString& title, const QString& text)
{
    const NormalCursor pointer;  // also when an action shows it while it waits
    if (test_mode_) {
        // Recorded while `pointer` is alive, so the busy flag tells how the pointer looks during
        // the box.
        shown_.push_back({Kind::Warning, title, text, pointer_busy()});
        return;
    }
    QMessageBox::warning(parent, title, text);
}

void MessageBox::error(QWidget* parent, const QString& title, const QString& text)
{
    const NormalCursor pointer;
    if (test_mode_) {
        shown_.push_back({Kind::Error, title, text, pointer_busy()});
        return;
    }
    QMessageBox::critical(parent, title, text);
}

bool MessageBox::question(QWidget* parent, const QString& title, const QString& text)
{
    const NormalCursor pointer;
    if (test_mode_) {
        shown_.push_back({Kind::Question, title, text, pointer_busy()});
        // With no answer queued the reply is No, matching the real box's default button.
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
    // The swap leaves the record empty, so the next call returns only later boxes.
    std::vector<Shown> out;
    out.swap(shown_);
    return out;
}
