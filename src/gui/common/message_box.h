// Modal message boxes go through here, so a test can answer them instead of
// blocking: in test mode each box is built but not shown, every box is
// recorded, and a yes/no question takes the next queued answer.
//
// Every box shows its text as plain text.
#pragma once

#include <QtCore/qnamespace.h>
#include <QString>
#include <deque>
#include <vector>

class QWidget;

class MessageBox {
public:
    enum class Kind { Warning, Error, Question };
    struct Shown {
        Kind kind;
        QString title;
        QString text;
        Qt::TextFormat text_format;  // as the built box would show `text`
        bool busy_pointer = false;   // the wait cursor was in force while it showed
    };

    static void warning(QWidget* parent, const QString& title, const QString& text);
    static void error(QWidget* parent, const QString& title, const QString& text);
    // True on yes.
    static bool question(QWidget* parent, const QString& title, const QString& text);

    // Test hooks.
    static void set_test_mode(bool on);
    static void push_answer(bool yes);  // a question with no queued answer gets no
    static std::vector<Shown> take_shown();

private:
    // A box with only an OK button: a warning or an error.
    static void inform(Kind kind, QWidget* parent, const QString& title, const QString& text);

    static bool test_mode_;
    static std::deque<bool> answers_;
    static std::vector<Shown> shown_;
};
