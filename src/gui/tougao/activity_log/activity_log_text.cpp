#include "gui/tougao/activity_log/activity_log_text.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>

#include "gui/common/palette.h"

namespace {

const QColor kBackground = to_qcolor(kPanelWhite);
const QColor kTextColour = to_qcolor(kSecondaryTextGrey);
// What one turn of the mouse wheel or one arrow step scrolls, as in Qt's
// own text views.
constexpr int kScrollStep = 20;

}  // namespace

ActivityLogText::ActivityLogText(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(kScrollStep);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // Every paint fills what it paints with the background first, so the
    // view is opaque; that lets a new entry move the pixels already painted
    // instead of painting them again (see prepend_entry).
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

ActivityLogText::~ActivityLogText() = default;

std::unique_ptr<QTextLayout> ActivityLogText::laid_out(const QString& paragraph) const
{
    auto layout = std::make_unique<QTextLayout>(paragraph, font(), viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    // Without this, QTextLayout drops the shaped glyphs at endLayout() and
    // draw() shapes the whole paragraph again; a layout is made to be drawn.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(viewport()->width());
        line.setPosition(QPointF(0, y));
        // The spacing between the display lines of one paragraph, and after
        // its last one: the paragraph's own spacing comes on top of that.
        y += line.height() + LogParagraphs::kSpacing;
    }
    layout->endLayout();
    return layout;
}

const QTextLayout& ActivityLogText::layout_of(const QString& paragraph) const
{
    KeptLayout& kept = kept_layout_;
    const QWidget* device = viewport();
    const bool same = kept.layout && kept.width == device->width() && kept.dpi_x == device->logicalDpiX() &&
                      kept.dpi_y == device->logicalDpiY() && kept.font == font() && kept.text == paragraph;
    if (!same) {
        kept.layout = laid_out(paragraph);
        kept.text = paragraph;
        kept.font = font();
        kept.width = device->width();
        kept.dpi_x = device->logicalDpiX();
        kept.dpi_y = device->logicalDpiY();
    }
    return *kept.layout;
}

qreal ActivityLogText::height_of(const QString& paragraph) const { return height_in(layout_of(paragraph)); }

qreal ActivityLogText::height_in(const QTextLayout& layout)
{
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return last.y() + last.height() + LogParagraphs::kSpacing;
}

// Laid out apart, so the layout kept for the paint stays that of the new
// entry, and only when the font or the device has changed since: it is asked
// at every new entry.
qreal ActivityLogText::closing_line_height() const
{
    ClosingLine& kept = closing_line_;
    const QWidget* device = viewport();
    const bool same = kept.height && kept.width == device->width() && kept.dpi_x == device->logicalDpiX() &&
                      kept.dpi_y == device->logicalDpiY() && kept.font == font();
    if (!same) {
        kept.height = height_in(*laid_out(QString()));
        kept.font = font();
        kept.width = device->width();
        kept.dpi_x = device->logicalDpiX();
        kept.dpi_y = device->logicalDpiY();
    }
    return *kept.height;
}

void ActivityLogText::update_scroll_range()
{
    const int content = qCeil(paragraphs_.content_height(closing_line_height()));
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setRange(0, std::max(0, content - page));
}

namespace {

// `entry` as the log keeps it: whole, or its first kMaxEntryLength units
// (never half a surrogate pair) closed as every entry is.
QString bounded_entry(const QString& entry)
{
    if (entry.size() <= ActivityLogText::kMaxEntryLength) return entry;
    qsizetype keep = ActivityLogText::kMaxEntryLength;
    if (entry.at(keep - 1).isHighSurrogate()) --keep;
    return entry.left(keep) + QStringLiteral("… \n");
}

}  // namespace

void ActivityLogText::prepend_entry(const QString& full_entry)
{
    const QString entry = bounded_entry(full_entry);
    const auto measure = [this](const QString& paragraph) { return height_of(paragraph); };
    if (laid_out_width_ != viewport()->width()) {
        laid_out_width_ = viewport()->width();
        paragraphs_.measure_again(measure);
    }
    const bool was_at_top = verticalScrollBar()->value() == 0;
    const int rows_before = paragraphs_.row_count();
    paragraphs_.add_entry(entry, measure);
    const int new_rows = paragraphs_.row_count() - rows_before;
    bool dropped = false;
    while (paragraphs_.entry_count() > kMaxEntries) {
        paragraphs_.drop_oldest_entry();
        dropped = true;
    }
    update_scroll_range();
    // The newest line is what the author looks for.
    verticalScrollBar()->setValue(0);
    // Everything that stood in sight moves down by the new entry's height.
    // When that is a whole number of pixels, the pixels already painted are
    // moved and only the new entry is painted: the same picture for a small
    // part of the work. A selection reaching into a dropped entry ends
    // elsewhere now, so then all is painted anew.
    const qreal shift = rows_before > 0 && paragraphs_.row_count() > new_rows ? paragraphs_.row_top(new_rows) : 0;
    const bool moves_whole =
        was_at_top && shift > 0 && shift == std::floor(shift) && shift < viewport()->height() && !(dropped && anchor_);
    if (moves_whole) {
        viewport()->scroll(0, static_cast<int>(shift));
    } else {
        viewport()->update();
    }
}

void ActivityLogText::clear()
{
    paragraphs_.clear();
    anchor_.reset();
    cursor_.reset();
    update_scroll_range();
    viewport()->update();
}

void ActivityLogText::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (laid_out_width_ != viewport()->width()) {
        laid_out_width_ = viewport()->width();
        paragraphs_.measure_again([this](const QString& paragraph) { return height_of(paragraph); });
    }
    update_scroll_range();
}

void ActivityLogText::scrollContentsBy(int, int) { viewport()->update(); }

std::optional<std::pair<ActivityLogText::TextPoint, ActivityLogText::TextPoint>> ActivityLogText::ordered_selection()
    const
{
    if (!anchor_ || !cursor_ || paragraphs_.row_count() == 0) return std::nullopt;
    // Dropped paragraphs were the oldest, below everything kept: a selection
    // reaching into them ends at the end of the text.
    const int last_row = paragraphs_.row_count() - 1;
    const TextPoint end_of_text{paragraphs_.row_id(last_row), static_cast<int>(paragraphs_.row_text(last_row).size())};
    const auto kept = [&](const TextPoint& point) { return paragraphs_.row_of(point.id) < 0 ? end_of_text : point; };
    TextPoint first = kept(*anchor_);
    TextPoint last = kept(*cursor_);
    // Newer paragraphs (higher ids) stand above older ones.
    const auto reads_before = [](const TextPoint& a, const TextPoint& b) {
        return a.id > b.id || (a.id == b.id && a.offset < b.offset);
    };
    if (reads_before(last, first)) std::swap(first, last);
    if (!reads_before(first, last)) return std::nullopt;
    return std::make_pair(first, last);
}

void ActivityLogText::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.fillRect(area, kBackground);
    const int scrolled = verticalScrollBar()->value();
    const auto selection = ordered_selection();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));

    painter.setPen(kTextColour);
    for (int row = paragraphs_.row_at(scrolled + area.top()); row >= 0 && row < paragraphs_.row_count(); ++row) {
        const qreal top = paragraphs_.row_top(row) - scrolled;
        if (top > area.bottom()) break;
        const QString& text = paragraphs_.row_text(row);
        QList<QTextLayout::FormatRange> ranges;
        if (selection) {
            const quint64 id = paragraphs_.row_id(row);
            const auto& [first, last] = *selection;
            if (id <= first.id && id >= last.id) {
                const int from = id == first.id ? first.offset : 0;
                const int to = id == last.id ? last.offset : static_cast<int>(text.size());
                if (to > from) ranges.append({from, to - from, selected});
            }
        }
        layout_of(text).draw(&painter, QPointF(0, top), ranges);
    }
}

std::optional<ActivityLogText::TextPoint> ActivityLogText::point_at(const QPoint& viewport_pos) const
{
    const qreal y = viewport_pos.y() + verticalScrollBar()->value();
    const int row = paragraphs_.row_at(y);
    if (row < 0) return std::nullopt;
    const quint64 id = paragraphs_.row_id(row);
    const QString& text = paragraphs_.row_text(row);
    const qreal within = y - paragraphs_.row_top(row);
    if (within < 0) return TextPoint{id, 0};
    const std::unique_ptr<QTextLayout> layout = laid_out(text);
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (within < line.y() + line.height() + LogParagraphs::kSpacing) {
            return TextPoint{id, line.xToCursor(viewport_pos.x())};
        }
    }
    return TextPoint{id, static_cast<int>(text.size())};
}

void ActivityLogText::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    anchor_ = point_at(event->position().toPoint());
    cursor_ = anchor_;
    viewport()->update();
}

void ActivityLogText::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !anchor_) return;
    cursor_ = point_at(event->position().toPoint());
    viewport()->update();
}

QString ActivityLogText::selected_text() const
{
    const auto selection = ordered_selection();
    if (!selection) return {};
    const auto& [first, last] = *selection;
    QStringList pieces;
    for (int row = paragraphs_.row_of(first.id); row <= paragraphs_.row_of(last.id); ++row) {
        const quint64 id = paragraphs_.row_id(row);
        const QString& text = paragraphs_.row_text(row);
        const int from = id == first.id ? first.offset : 0;
        const int to = id == last.id ? last.offset : static_cast<int>(text.size());
        pieces << text.mid(from, to - from);
    }
    return pieces.join(QLatin1Char('\n'));
}

void ActivityLogText::select_all()
{
    if (paragraphs_.row_count() == 0) return;
    const int last_row = paragraphs_.row_count() - 1;
    anchor_ = TextPoint{paragraphs_.row_id(0), 0};
    cursor_ = TextPoint{paragraphs_.row_id(last_row), static_cast<int>(paragraphs_.row_text(last_row).size())};
    viewport()->update();
}

std::optional<std::pair<ActivityLogText::RowOffset, ActivityLogText::RowOffset>> ActivityLogText::selected_rows() const
{
    const auto selection = ordered_selection();
    if (!selection) return std::nullopt;
    const auto& [first, last] = *selection;
    return std::make_pair(RowOffset{paragraphs_.row_of(first.id), first.offset},
                          RowOffset{paragraphs_.row_of(last.id), last.offset});
}

void ActivityLogText::select_rows(RowOffset first, RowOffset last)
{
    const int rows = paragraphs_.row_count();
    if (rows == 0 || first.row < 0 || last.row < 0 || first.row >= rows || last.row >= rows) {
        anchor_.reset();
        cursor_.reset();
    } else {
        anchor_ = TextPoint{paragraphs_.row_id(first.row), first.offset};
        cursor_ = TextPoint{paragraphs_.row_id(last.row), last.offset};
    }
    viewport()->update();
}

void ActivityLogText::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    const QString selection = selected_text();
    QAction* copy =
        menu.addAction(QStringLiteral("复制"), this, [selection] { QGuiApplication::clipboard()->setText(selection); });
    copy->setEnabled(!selection.isEmpty());
    menu.addAction(QStringLiteral("全选"), this, &ActivityLogText::select_all)->setEnabled(paragraphs_.row_count() > 0);
    menu.exec(event->globalPos());
}
