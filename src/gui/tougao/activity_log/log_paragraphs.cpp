#include "gui/tougao/activity_log/log_paragraphs.h"

#include <algorithm>

QStringList LogParagraphs::paragraphs_of(const QString& entry)
{
    QString body = entry;
    if (body.endsWith(QLatin1Char('\n'))) body.chop(1);
    return body.split(QLatin1Char('\n'));
}

void LogParagraphs::push_paragraph(const QString& text, qreal height)
{
    const qreal below = sums_.empty() ? dropped_ : sums_.back();
    paragraphs_.push_back({text, height, next_id_++});
    // Only the characters: a line read from UTF-8 holds room for as many
    // characters as it had bytes.
    paragraphs_.back().text.squeeze();
    sums_.push_back(below + height + kSpacing);
}

void LogParagraphs::add_entry(const QString& entry, const std::function<qreal(const QString&)>& height_of)
{
    const QStringList paragraphs = paragraphs_of(entry);
    // Bottom up: the entry's last paragraph goes in first.
    for (auto it = paragraphs.crbegin(); it != paragraphs.crend(); ++it) push_paragraph(*it, height_of(*it));
    entries_.push_back({static_cast<int>(paragraphs.size()), entry.endsWith(QLatin1Char('\n'))});
}

void LogParagraphs::drop_oldest_entry()
{
    if (entries_.empty()) return;
    for (int i = 0; i < entries_.front().paragraphs; ++i) {
        dropped_ = sums_.front();
        sums_.pop_front();
        paragraphs_.pop_front();
    }
    entries_.pop_front();
}

void LogParagraphs::clear()
{
    paragraphs_.clear();
    sums_.clear();
    dropped_ = 0;
    entries_.clear();
}

void LogParagraphs::measure_again(const std::function<qreal(const QString&)>& height_of)
{
    dropped_ = 0;
    qreal below = 0;
    for (size_t i = 0; i < paragraphs_.size(); ++i) {
        paragraphs_[i].height = height_of(paragraphs_[i].text);
        below += paragraphs_[i].height + kSpacing;
        sums_[i] = below;
    }
}

QString LogParagraphs::text() const
{
    // Newest first; an entry's paragraphs stand bottom up, its last first.
    QString all;
    size_t end = paragraphs_.size();
    for (auto it = entries_.crbegin(); it != entries_.crend(); ++it) {
        const size_t first = end - static_cast<size_t>(it->paragraphs);
        for (size_t i = end; i > first; --i) {
            all += paragraphs_[i - 1].text;
            if (i - 1 > first) all += QLatin1Char('\n');
        }
        if (it->ends_with_break) all += QLatin1Char('\n');
        end = first;
    }
    return all;
}

qreal LogParagraphs::content_height(qreal closing_line) const
{
    // The view's text ends in a line break, so an empty line closes it.
    if (paragraphs_.empty()) return 0;
    return slots_height() + closing_line;
}

const QString& LogParagraphs::row_text(int row) const { return paragraphs_[static_cast<size_t>(index_of(row))].text; }

quint64 LogParagraphs::row_id(int row) const { return paragraphs_[static_cast<size_t>(index_of(row))].id; }

int LogParagraphs::row_of(quint64 id) const
{
    if (paragraphs_.empty() || id < paragraphs_.front().id || id >= next_id_) return -1;
    return row_count() - 1 - static_cast<int>(id - paragraphs_.front().id);
}

qreal LogParagraphs::row_top(int row) const { return slots_height() - sum_through(index_of(row)); }

qreal LogParagraphs::row_height(int row) const { return paragraphs_[static_cast<size_t>(index_of(row))].height; }

int LogParagraphs::row_at(qreal y) const
{
    if (paragraphs_.empty()) return -1;
    // Measured from the bottom of the last paragraph's spacing, as the sums are.
    const qreal from_bottom = slots_height() - y;
    const auto it = std::lower_bound(sums_.begin(), sums_.end(), from_bottom + dropped_);
    const int index = it == sums_.end() ? row_count() - 1 : static_cast<int>(it - sums_.begin());
    return index_of(index);
}
