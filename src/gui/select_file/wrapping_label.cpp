/*
 * Wraps, measures and paints a label's text at a fixed wrap width. One layout routine serves the
 * size hint, the line list and the paint, so the size asked for, the lines reported and the text
 * drawn share the same breaks. Nothing is cached: each call reads the current text and font
 * afresh.
 */
#include "gui/select_file/wrapping_label.h"

#include <QPainter>
#include <QStyleOption>
#include <QTextLayout>
#include <cmath>

WrappingLabel::WrappingLabel(const QString& text, int wrap_width, QWidget* parent)
    : QLabel(text, parent), wrap_width_(wrap_width)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSizeF WrappingLabel::lay_out(QTextLayout& layout) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setText(text());
    layout.setFont(font());
    layout.setTextOption(option);
    qreal height = 0;
    qreal width = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Breaks follow the wrap width, not the widget's own; the returned width is the widest
        // line's natural one, so a 90 px text under a limit of 260 asks for 90.
        line.setLineWidth(wrap_width_);
        line.setPosition(QPointF(0, height));
        height += line.height();
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return {width, height};
}

QStringList WrappingLabel::lines() const
{
    QTextLayout layout;
    lay_out(layout);
    QStringList out;
    const QString all = text();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        out << all.mid(line.textStart(), line.textLength());
    }
    return out;
}

QSize WrappingLabel::sizeHint() const
{
    QTextLayout layout;
    const QSizeF text_size = lay_out(layout);
    const QMargins m = contentsMargins();
    // Rounded up, as 40.2 cut to 40 could clip the text.
    return {static_cast<int>(std::ceil(text_size.width())) + m.left() + m.right(),
            static_cast<int>(std::ceil(text_size.height())) + m.top() + m.bottom()};
}

QSize WrappingLabel::minimumSizeHint() const { return sizeHint(); }

void WrappingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The style sheet's background, as any styled widget draws it.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    QTextLayout layout;
    // QLabel's own paint is not called, as it would break the lines its own way.
    lay_out(layout);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, contentsRect().topLeft());
}
