// A label that grows with its text up to a given width and then wraps: at
// word boundaries where it can, and anywhere inside a word (a long path has
// none) where it must. QLabel's word wrap never breaks inside a word, so a
// path would run off the label.
#pragma once

#include <QLabel>

class QTextLayout;

class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    WrappingLabel(const QString& text, int wrap_width, QWidget* parent = nullptr);

    int wrap_width() const { return wrap_width_; }
    // The text's lines as they are drawn.
    QStringList lines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out into `layout`; the size its lines take.
    QSizeF lay_out(QTextLayout& layout) const;

    int wrap_width_;
};
