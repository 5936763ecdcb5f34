#include "gui/tougao/widgets/plan_cell_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include "gui/common/palette.h"

namespace {

struct LineMetrics {
    qreal ascent = 0;
    qreal height = 0;
};

// The line of a text that mixes Latin and Chinese in `font`: the tallest a
// cell's line can be, so every cell can share its baseline.
LineMetrics mixed_line(const QFont& font)
{
    QTextLayout layout(QStringLiteral("序1"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1000);
    layout.endLayout();
    return {line.ascent(), line.height()};
}

}  // namespace

void PlanCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);

    painter->save();
    const bool selected = (cell.state & QStyle::State_Selected) != 0;
    painter->fillRect(cell.rect, selected ? QBrush(to_qcolor(kSelectedRowBlue)) : cell.backgroundBrush);
    if (selected && cell.widget != nullptr && cell.widget->hasFocus()) {
        // The keyboard is here: a line above and below the row.
        painter->setPen(to_qcolor(kFieldFocusBlue));
        painter->drawLine(cell.rect.topLeft(), cell.rect.topRight());
        painter->drawLine(cell.rect.bottomLeft(), cell.rect.bottomRight());
    }

    const QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
    const QRect text_area = cell.rect.adjusted(margin, 0, -margin, 0);
    const QString text = cell.fontMetrics.elidedText(cell.text, Qt::ElideRight, text_area.width());
    const LineMetrics line = mixed_line(cell.font);
    const qreal baseline = text_area.top() + (text_area.height() - line.height) / 2 + line.ascent;

    painter->setFont(cell.font);
    painter->setPen(cell.palette.color(QPalette::Text));
    painter->setClipRect(text_area);
    painter->drawText(QPointF(text_area.left(), baseline), text);
    painter->restore();
}
