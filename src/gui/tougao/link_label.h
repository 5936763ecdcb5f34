// A text that acts like a link: coloured, pointing-hand pointer, and a left
// click emits clicked().
#pragma once

#include <QLabel>

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, QLatin1StringView colour, QLatin1StringView background, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
