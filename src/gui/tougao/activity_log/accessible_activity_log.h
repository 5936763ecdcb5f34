// The activity log as assistive technology (a screen reader through AT-SPI on
// Linux, UI Automation on Windows) sees it: a read-only, multi-line text
// with the text interface, as Qt presents its own read-only text views. Its
// text is the shown paragraphs from the top, joined by line breaks; offsets
// count UTF-16 units of that text. A new entry is announced as text put in
// at the start.
#pragma once

#include <QAccessibleWidget>
#include <QString>

class ActivityLogText;

class AccessibleActivityLog : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleActivityLog(ActivityLogText* view);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    ActivityLogText* view() const;
    QString whole_text() const;
};

// Makes every ActivityLogText present itself so; once is enough.
void install_activity_log_accessibility();
