// The activity log's text view: read-only, wrapping at word boundaries,
// newest entry on top, 6 px of space above each paragraph, between its
// display lines and below it, kSecondaryTextGrey on white in the toolkit's
// default font.
// The author can select text with the mouse and copy it from the context
// menu.
//
// It keeps the newest kMaxEntries entries, and adding one costs the same
// however many it holds: only the new entry is laid out, and a paint lays
// out just the paragraphs in sight (see LogParagraphs). A rich-text document
// would lay out every paragraph below the new one again on each line.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QString>
#include <memory>
#include <optional>

#include "gui/tougao/activity_log/log_paragraphs.h"

class QTextLayout;

class ActivityLogText : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A week of a waiting run writes about 10,000 lines; the newest 5,000
    // are kept.
    static constexpr int kMaxEntries = 5000;
    // An entry is cut to this many UTF-16 units (and "… " and a line break):
    // a line that names a very long work name, written once a minute by a
    // waiting run, then holds the memory of all the entries at most
    // kMaxEntries times this, not without bound.
    static constexpr qsizetype kMaxEntryLength = 2000;

    explicit ActivityLogText(QWidget* parent = nullptr);
    ~ActivityLogText() override;

    // Puts `entry` (ending in a line break; line breaks within it start new
    // paragraphs of the same entry), cut to kMaxEntryLength, on top, drops the oldest entry beyond
    // kMaxEntries and scrolls to the top.
    void prepend_entry(const QString& entry);
    void clear();

    // The entries as written, newest first.
    QString text() const { return paragraphs_.text(); }
    int entry_count() const { return paragraphs_.entry_count(); }
    // The selected text, paragraphs joined by line breaks; empty without one.
    QString selected_text() const;
    void select_all();

    // The paragraphs as shown, for assistive technology: row 0 is the top one.
    const LogParagraphs& paragraphs() const { return paragraphs_; }
    // A place in the shown text: a row and a character in it.
    struct RowOffset {
        int row;
        int offset;
    };
    // The selection from its first to its last character; nothing without one.
    std::optional<std::pair<RowOffset, RowOffset>> selected_rows() const;
    // Selects from `first` to `last`; an empty range clears the selection.
    void select_rows(RowOffset first, RowOffset last);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A place in the text: a paragraph (by id) and a character in it.
    struct TextPoint {
        quint64 id;
        int offset;
    };

    std::unique_ptr<QTextLayout> laid_out(const QString& paragraph) const;
    // laid_out(paragraph), kept until another paragraph is asked for: a new
    // entry is laid out to measure it, and its paint takes the same layout.
    const QTextLayout& layout_of(const QString& paragraph) const;
    qreal height_of(const QString& paragraph) const;
    static qreal height_in(const QTextLayout& layout);
    qreal closing_line_height() const;
    void update_scroll_range();
    std::optional<TextPoint> point_at(const QPoint& viewport_pos) const;
    // The selection from its first to its last character, in reading order,
    // limited to what is still kept; nothing when there is none.
    std::optional<std::pair<TextPoint, TextPoint>> ordered_selection() const;

    struct KeptLayout {
        QString text;
        QFont font;
        int width = -1;
        int dpi_x = 0;
        int dpi_y = 0;
        std::unique_ptr<QTextLayout> layout;
    };

    struct ClosingLine {
        QFont font;
        int width = -1;
        int dpi_x = 0;
        int dpi_y = 0;
        std::optional<qreal> height;
    };

    LogParagraphs paragraphs_;
    mutable ClosingLine closing_line_;
    int laid_out_width_ = -1;
    mutable KeptLayout kept_layout_;
    std::optional<TextPoint> anchor_;
    std::optional<TextPoint> cursor_;
};
