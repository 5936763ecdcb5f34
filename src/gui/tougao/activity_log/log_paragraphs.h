// The activity log's text as the view lays it out: entries of one or more
// paragraphs, newest on top, each paragraph with the height it takes.
//
// Kept bottom up (the oldest paragraph first), with each paragraph's distance
// from the bottom summed once when it is added. A new entry on top changes
// none of the earlier sums, and dropping the oldest entry only moves a common
// base, so both cost the same however long the log has grown; finding the
// paragraph at a height is a binary search.
//
// Rows count paragraphs from the top (row 0 is the newest entry's first
// paragraph). Every paragraph has an id that stays its own while it is kept,
// so that a selection survives entries added above it.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <deque>
#include <functional>

class LogParagraphs {
public:
    // Space between two paragraphs, on top of what each paragraph's own
    // height holds; the text begins right at the top.
    static constexpr qreal kSpacing = 6;

    // An entry's paragraphs in reading order: its text without the final
    // line break, split at the line breaks within it.
    static QStringList paragraphs_of(const QString& entry);

    // Puts `entry` on top. `height_of` gives the height of a paragraph's
    // lines; it is asked once for each paragraph of the entry.
    void add_entry(const QString& entry, const std::function<qreal(const QString&)>& height_of);
    // Drops the entry at the bottom, if any.
    void drop_oldest_entry();
    void clear();
    // Asks every paragraph's height again (after the width has changed).
    void measure_again(const std::function<qreal(const QString&)>& height_of);

    int entry_count() const { return static_cast<int>(entries_.size()); }
    int row_count() const { return static_cast<int>(paragraphs_.size()); }
    // The entries as written, newest first.
    QString text() const;

    // The height of everything, spacing and the closing empty line
    // (`closing_line` high, its own spacing included) too; 0 for an empty log.
    qreal content_height(qreal closing_line) const;
    const QString& row_text(int row) const;
    quint64 row_id(int row) const;
    // The row of the paragraph with `id`; -1 once it has been dropped.
    int row_of(quint64 id) const;
    // Where the row's lines begin, from the top of the content.
    qreal row_top(int row) const;
    qreal row_height(int row) const;
    // The row whose lines or the spacing below them hold `y`; the first or
    // last row for a `y` above or below them all; -1 for an empty log.
    int row_at(qreal y) const;

private:
    struct Paragraph {
        QString text;
        qreal height;
        quint64 id;
    };
    int index_of(int row) const { return row_count() - 1 - row; }
    // Everything from the bottom through paragraph `index`, spacing included.
    qreal sum_through(int index) const { return sums_[static_cast<size_t>(index)] - dropped_; }
    qreal slots_height() const { return paragraphs_.empty() ? 0 : sum_through(row_count() - 1); }
    void push_paragraph(const QString& text, qreal height);

    // What an entry was made of beyond its paragraphs' texts, which are
    // all that is kept of its text: a log of thousands of lines holds each
    // line once.
    struct EntryShape {
        int paragraphs = 0;
        bool ends_with_break = false;
    };

    std::deque<Paragraph> paragraphs_;  // bottom up
    std::deque<qreal> sums_;            // running sums of height + spacing, bottom up, before `dropped_`
    qreal dropped_ = 0;                 // what the dropped paragraphs took
    std::deque<EntryShape> entries_;    // oldest first
    quint64 next_id_ = 0;
};
