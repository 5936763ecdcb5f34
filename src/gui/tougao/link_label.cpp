/*
 * Styles a label as a link and turns a left-button release into clicked().
 */
#include "gui/tougao/link_label.h"

#include <QMouseEvent>

LinkLabel::LinkLabel(const QString& text, QLatin1StringView colour, QLatin1StringView background, QWidget* parent)
    : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; }").arg(colour, background));
    setAccessibleName(text);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the label and released outside it does not count.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QLabel::mouseReleaseEvent(event);
}
