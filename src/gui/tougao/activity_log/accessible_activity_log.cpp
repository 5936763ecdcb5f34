/*
 * Answers an assistive client's questions about the log by treating the separate rows as one
 * string joined with line breaks. Calls coming in carry offsets into that string, which place_of
 * turns into a row and an offset within it for the view; selections going out pass through
 * offset_of the other way. The object keeps no text or selection of its own, so each answer is
 * worked out from the view's present paragraphs. install_activity_log_accessibility has to run
 * before Qt can build this interface for a log view.
 */
#include "gui/tougao/activity_log/accessible_activity_log.h"

#include <QStringList>
#include <algorithm>

#include "gui/tougao/activity_log/activity_log_text.h"

namespace {

using RowOffset = ActivityLogText::RowOffset;

// The offset in the whole text of a place in a row.
int offset_of(const LogParagraphs& paragraphs, RowOffset place)
{
    // Each earlier row counts its length plus one for its line break. With rows "abc" and "de",
    // row 1 offset 1 gives 4 + 1 = 5.
    int offset = 0;
    for (int row = 0; row < place.row; ++row) offset += static_cast<int>(paragraphs.row_text(row).size()) + 1;
    return offset + place.offset;
}

// The place of an offset in the whole text; past the end, the end.
RowOffset place_of(const LogParagraphs& paragraphs, int offset)
{
    const int rows = paragraphs.row_count();
    for (int row = 0; row < rows; ++row) {
        const int length = static_cast<int>(paragraphs.row_text(row).size());
        // An offset equal to the length stays at this row's end, before the break: with "abc" and
        // "de", 3 gives row 0 offset 3, and 4 gives row 1 offset 0. A negative offset becomes the
        // start.
        if (offset <= length) return {row, std::max(offset, 0)};
        offset -= length + 1;
    }
    if (rows == 0) return {-1, 0};
    return {rows - 1, static_cast<int>(paragraphs.row_text(rows - 1).size())};
}

QAccessibleInterface* activity_log_interface(const QString& class_name, QObject* object)
{
    // Null tells Qt that this factory has no interface for the class, so other factories can still
    // answer.
    if (class_name != QLatin1String("ActivityLogText")) return nullptr;
    auto* view = qobject_cast<ActivityLogText*>(object);
    return view != nullptr ? new AccessibleActivityLog(view) : nullptr;
}

}  // namespace

AccessibleActivityLog::AccessibleActivityLog(ActivityLogText* view) : QAccessibleWidget(view, QAccessible::EditableText)
{
}

ActivityLogText* AccessibleActivityLog::view() const { return static_cast<ActivityLogText*>(widget()); }

QString AccessibleActivityLog::whole_text() const
{
    const LogParagraphs& paragraphs = view()->paragraphs();
    QStringList rows;
    rows.reserve(paragraphs.row_count());
    for (int row = 0; row < paragraphs.row_count(); ++row) rows << paragraphs.row_text(row);
    return rows.join(QLatin1Char('\n'));
}

void* AccessibleActivityLog::interface_cast(QAccessible::InterfaceType type)
{
    // The cast must name the text interface: it is a second base, whose address differs from that
    // of `this`, and the caller gets only a void pointer.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State AccessibleActivityLog::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.editable = false;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString AccessibleActivityLog::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value) return whole_text();
    return QAccessibleWidget::text(t);
}

void AccessibleActivityLog::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
    const auto rows = view()->selected_rows();
    if (selectionIndex != 0 || !rows) return;
    *startOffset = offset_of(view()->paragraphs(), rows->first);
    *endOffset = offset_of(view()->paragraphs(), rows->second);
}

int AccessibleActivityLog::selectionCount() const { return view()->selected_rows() ? 1 : 0; }

void AccessibleActivityLog::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void AccessibleActivityLog::removeSelection(int selectionIndex)
{
    // A row of -1 makes select_rows drop the selection.
    if (selectionIndex == 0) view()->select_rows({-1, 0}, {-1, 0});
}

void AccessibleActivityLog::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0) return;
    const LogParagraphs& paragraphs = view()->paragraphs();
    // Ordered first, so offsets given backwards select the same text. With no rows both places
    // have row -1, which clears.
    view()->select_rows(place_of(paragraphs, std::min(startOffset, endOffset)),
                        place_of(paragraphs, std::max(startOffset, endOffset)));
}

int AccessibleActivityLog::cursorPosition() const
{
    const auto rows = view()->selected_rows();
    // The selection comes in reading order, so this is its later end even after an upward drag.
    return rows ? offset_of(view()->paragraphs(), rows->second) : 0;
}

// The log has no caret of its own; a caret put somewhere is an empty selection.
void AccessibleActivityLog::setCursorPosition(int position) { setSelection(0, position, position); }

QString AccessibleActivityLog::text(int startOffset, int endOffset) const
{
    const QString whole = whole_text();
    // The start is clamped first and then bounds the end, so the length cannot go negative: (4, 2)
    // on six characters gives an empty string.
    const int start = std::clamp(startOffset, 0, static_cast<int>(whole.size()));
    // -1 stands for the end, as AT-SPI asks for it.
    const int end =
        endOffset < 0 ? static_cast<int>(whole.size()) : std::clamp(endOffset, start, static_cast<int>(whole.size()));
    return whole.mid(start, end - start);
}

int AccessibleActivityLog::characterCount() const { return static_cast<int>(whole_text().size()); }

// Where a character is drawn is not told: the view lays out only what is in sight.
QRect AccessibleActivityLog::characterRect(int /*offset*/) const { return {}; }

int AccessibleActivityLog::offsetAtPoint(const QPoint& /*point*/) const { return -1; }

void AccessibleActivityLog::scrollToSubstring(int /*startIndex*/, int /*endIndex*/) {}

QString AccessibleActivityLog::attributes(int /*offset*/, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void install_activity_log_accessibility()
{
    static const bool installed = [] {
        // Runs in a static's initialiser, so repeated calls register the factory once.
        QAccessible::installFactory(activity_log_interface);
        return true;
    }();
    (void)installed;
}
