/*
 * Gives a plain label the mouse and keyboard behaviour of a link: a left release inside it and an
 * activating key both end in clicked(), so a receiver handles one signal.
 */
#include "gui/tougao/widgets/link_label.h"

#include "gui/common/palette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>

LinkLabel::LinkLabel(const QString& text, QLatin1StringView colour, QLatin1StringView background, QWidget* parent)
    : QLabel(text, parent), colour_(to_qcolor(colour))
{
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; }").arg(colour, background));
    setAccessibleName(text);
    setFocusPolicy(Qt::TabFocus);
}

void LinkLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    // Drawn over the label rather than styled: a style sheet's font change
    // on focus would not show until the label is polished again.
    const QRect text =
        style()->itemTextRect(fontMetrics(), contentsRect(), static_cast<int>(alignment()), true, this->text());
    // One pixel below the text, or the label's last pixel row if the text reaches that far: with
    // height 20 and text bottom 19 this gives 19, not 20.
    const int y = std::min(text.bottom() + 1, height() - 1);
    QPainter painter(this);
    painter.setPen(colour_);
    painter.drawLine(text.left(), y, text.right(), y);
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // The widget that took the press also gets the release, wherever the pointer is by then, so a
    // press dragged off the label is dropped here.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QLabel::mouseReleaseEvent(event);
}
