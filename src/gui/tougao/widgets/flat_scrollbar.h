// The thin, flat scrollbar shared by the activity log and the plan table:
// a faint trough, a grey slider, no arrows, no 3-D edge.
#pragma once

#include <QRect>
#include <QScrollBar>
#include <QSize>
#include <QStyle>
#include <optional>

void apply_flat_scrollbar_look(QScrollBar* bar);

// A flat scrollbar (apply_flat_scrollbar_look) that paints itself again on a
// change of its range only when that changes what it shows. The activity
// log's range grows with every line, while its slider, long held at its
// least height, often stays where it was to the pixel.
class FlatScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit FlatScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;

private:
    // All a paint of the bar takes from its state: the style's state flags,
    // its own size and where the slider stands. The trough and the arrow
    // buttons (none here) follow from the size, the pages either side from
    // the slider.
    struct Look {
        QStyle::State state;
        QStyle::SubControls active;
        QSize size;
        QRect slider;
        bool operator==(const Look& other) const
        {
            return state == other.state && active == other.active && size == other.size && slider == other.slider;
        }
    };
    Look look_now() const;

    std::optional<Look> last_change_;
};
