/*
 * Fills a widget's background through a rule keyed to its object name.
 */
#include "gui/common/styled_panel.h"

#include <QString>
#include <QWidget>

void style_as_panel(QWidget* widget, const QString& object_name, QLatin1StringView background)
{
    widget->setObjectName(object_name);
    widget->setAttribute(Qt::WA_StyledBackground, true);
    // Replaces any style sheet set on the widget before.
    widget->setStyleSheet(QStringLiteral("#%1 { background: %2; }").arg(object_name, background));
}
