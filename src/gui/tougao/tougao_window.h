// The main window: title bar, credential form strip, plan table area and
// activity log, stacked top to bottom on #F5F9FF.
#pragma once

#include <QPoint>
#include <QWidget>

class ActivityLogView;
class TitleBar;

// Floor division, so a screen narrower than the window gives a negative x.
int floor_div(int a, int b);
// Top-left corner that centres a window of w × h on a screen of sw × sh.
QPoint centred_origin(int screen_width, int screen_height, int width, int height);

class TougaoWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1080;
    static constexpr int kHeight = 680;

    explicit TougaoWindow(QWidget* parent = nullptr);

    void center_window();

    // The activity log; every activity-log line of the program lands here.
    ActivityLogView* log_path() const { return log_path_; }
    TitleBar* title_bar() const { return title_bar_; }

    void clear_log();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _setup_ui();
    void _init_data();
    void create_title_bar();
    void create_form();
    void create_table();
    void create_logs();
    // The close request; returns true when the window may close.
    bool on_click_close();

    TitleBar* title_bar_ = nullptr;
    QWidget* form_strip_ = nullptr;
    QWidget* table_area_ = nullptr;
    ActivityLogView* log_path_ = nullptr;
};
