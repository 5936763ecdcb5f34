// The keys a read-only text view answers, for the activity log: the
// platform's copy (Ctrl+C) copies the selection, its select-all (Ctrl+A)
// selects every line. Scrolling keys are the scroll area's own.
#pragma once

#include <QObject>

class ActivityLogText;

class ActivityLogKeys : public QObject {
    Q_OBJECT
public:
    // Watches `view`'s keys while it has the focus; owned by `view`.
    explicit ActivityLogKeys(ActivityLogText* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ActivityLogText* view_;
};
