#include "gui/tougao/widgets/flat_scrollbar.h"

#include <QScrollBar>

#include "gui/common/palette.h"

void apply_flat_scrollbar_look(QScrollBar* bar)
{
    // A width of 1 leaves nothing to grab, so the bar is kept a few pixels
    // wide for the pointer while its look stays a flat strip.
    bar->setStyleSheet(
        QStringLiteral(
            "QScrollBar:vertical { background: %1; width: 6px; margin: 0; border: none; }"
            "QScrollBar::handle:vertical { background: %2; border: 1px solid %2; min-height: 20px; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(kFaintGrey, kSliderGrey));
}
