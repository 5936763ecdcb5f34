// The thin, flat scrollbar shared by the activity log and the plan table:
// a faint trough, a grey slider, no arrows, no 3-D edge.
#pragma once

#include <QRect>
#include <QScrollBar>
#include <QStyle>
#include <array>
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
    // All a paint of the bar takes from its state: the style's state flags
    // and where the trough, the pages either side of the slider and the
    // slider stand.
    struct Look {
        QStyle::State state;
        QStyle::SubControls active;
        std::array<QRect, 4> parts;
        bool operator==(const Look& other) const
        {
            return state == other.state && active == other.active && parts == other.parts;
        }
    };
    Look look_now() const;

    std::optional<Look> last_change_;
};
