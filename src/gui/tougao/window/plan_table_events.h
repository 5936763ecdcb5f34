// Hands the plan table's left clicks and pointer motion to the main window,
// which decides what a click in the operations column (操作) means and which
// pointer shape the table shows; a double-click, Enter on the selected row
// and the context menu open the plan's submission history.
//
// A double-click is a press, a release, a double-click event and a second
// release: the first release is the click, and the second release is no
// second click, so a double-click in 操作 does what one click does.
//
// It watches the view's viewport, where the rows are drawn, so the headings
// are not watched: over them the pointer keeps whatever shape it has.
#pragma once

#include <QObject>

class QTableView;
class QWidget;
class TougaoWindow;

class PlanTableEvents : public QObject {
    Q_OBJECT
public:
    // Installs itself on `table`'s viewport and turns on mouse tracking there,
    // so motion without a pressed button is reported too.
    PlanTableEvents(TougaoWindow* window, QTableView* table);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool viewport_event(QEvent* event);
    bool view_event(QEvent* event);

    TougaoWindow* window_;
    bool release_ends_double_click_ = false;
    QTableView* table_;
    QWidget* viewport_;
};
