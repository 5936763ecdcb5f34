#include "gui/tougao/widgets/flat_scrollbar.h"

#include <QStyleOptionSlider>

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

FlatScrollBar::FlatScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
    apply_flat_scrollbar_look(this);
}

FlatScrollBar::Look FlatScrollBar::look_now() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {option.state, option.activeSubControls, size(),
            style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this)};
}

void FlatScrollBar::sliderChange(SliderChange change)
{
    // The look as of the last change stands on the screen, or stands there
    // at the next paint: whatever else changes it (a resize, the pointer
    // over it) paints it again by itself. A new range that leaves every part
    // where it was shows the same picture; a value that moves with it comes
    // as a change of its own.
    const Look now = look_now();
    const bool same = last_change_ && *last_change_ == now;
    last_change_ = now;
    if (change == SliderRangeChange && same) return;
    QScrollBar::sliderChange(change);
}
