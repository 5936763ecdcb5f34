// A text that acts like a link: coloured, pointing-hand pointer, and a left
// click emits clicked(). Tab reaches it (a click does not move the focus
// there), a line in its colour stands under it while it has the focus, and
// Space or Enter there is a click.
#pragma once

#include <QColor>
#include <QLabel>

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, QLatin1StringView colour, QLatin1StringView background, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};
