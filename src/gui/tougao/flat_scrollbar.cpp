#include "gui/tougao/flat_scrollbar.h"

#include <QScrollBar>

void apply_flat_scrollbar_look(QScrollBar* bar)
{
    // A width of 1 leaves nothing to grab, so the bar is kept a few pixels
    // wide for the pointer while its look stays a flat strip.
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: #FCFCFC; width: 6px; margin: 0; border: none; }"
        "QScrollBar::handle:vertical { background: #E5E5E5; border: 1px solid #E5E5E5; min-height: 20px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}
