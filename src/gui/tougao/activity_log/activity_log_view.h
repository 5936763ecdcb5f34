// The activity-log area is a header strip (投稿记录, 清空记录) over a read-only,
// wrapping text view with its flat scrollbar. Lines stand newest first; the
// newest ActivityLogText::kMaxEntries are kept.
#pragma once

#include <QWidget>
#include <string>

#include "services/tougao_service/activity_log.h"

class ActivityLogText;
class QScrollBar;
class LinkLabel;

class ActivityLogView : public QWidget, public ActivityLog {
    Q_OBJECT
public:
    explicit ActivityLogView(QWidget* parent = nullptr);

    // Safe from any thread: a call from another thread is run on the UI thread
    // and the caller waits until the line stands in the view.
    void prepend_line(const std::string& line) override;

    // Deletes the whole text; no question, no line about it.
    void clear_log();

    QString text() const;
    ActivityLogText* view() const { return view_; }
    QScrollBar* scrollbar() const { return vsb_; }
    LinkLabel* clear_link() const { return clear_link_; }

private:
    void prepend_on_ui_thread(const QString& line);

    ActivityLogText* view_ = nullptr;
    QScrollBar* vsb_ = nullptr;
    LinkLabel* clear_link_ = nullptr;
};
