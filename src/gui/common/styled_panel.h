// A widget filled with one background colour: the windows, their strips and
// areas. A plain QWidget draws no style-sheet background unless it is told
// to; the rule names the widget by its object name, so that it colours this
// widget alone and not the labels and fields inside it.
#pragma once

#include <QLatin1StringView>

class QString;
class QWidget;

void style_as_panel(QWidget* widget, const QString& object_name, QLatin1StringView background);
