// The main window stacks the title bar, the credential form strip, the plan
// table area and the activity log top to bottom on kWindowBackground.
#pragma once

#include <QPoint>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/tougao_api/engine/stop_sold.h"
#include "api/tougao_api/service/form_values.h"
#include "api/tougao_api/service/plan_row.h"
#include "api/tougao_api/service/request_bodies.h"
#include "gui/select_file/dialog_master.h"
#include "gui/tougao/credentials/form_storage.h"
#include "gui/tougao/credentials/form_values_check.h"
#include "utils/json.h"

class ActivityLogView;
class CredentialForm;
class CredentialStore;
class DesktopNotifier;
class LinkLabel;
class PlanTable;
class PlanTableModel;
class QLineEdit;
class QMouseEvent;
class QPushButton;
class QScrollBar;
class QTableView;
class TitleBar;
class WindowHost;

// Floor division, so a screen narrower than the window gives a negative x.
int floor_div(int a, int b);
// Top-left corner that centres a window of w × h on a screen of sw × sh.
QPoint centred_origin(int screen_width, int screen_height, int width, int height);

// When the restore's fetch runs, with an ID and a mailbox stored: before the
// constructor returns, or once the shown window has first been painted (the
// program's way: the window is on screen, form restored, before the wait for
// the service begins, and it takes no input until the fetch has run).
enum class StartupFetch { DuringConstruction, AfterFirstPaint };

class TougaoWindow : public QWidget, public DialogMaster {
    Q_OBJECT
public:
    static constexpr int kWidth = 1080;
    static constexpr int kHeight = 680;
    // The form fields' placeholder texts, in field order.
    static inline const std::array<QString, 3>& placeholders = form_placeholders;

    // Builds the window and restores the last form values, which may fetch
    // the plans (see StartupFetch). `credential_store` keeps the
    // authorization code; null means the platform's store, as the program
    // uses it.
    explicit TougaoWindow(QWidget* parent = nullptr, std::shared_ptr<CredentialStore> credential_store = nullptr,
                          StartupFetch startup_fetch = StartupFetch::DuringConstruction);
    // Tells the engine's host first, so a worker's call finds no half-gone window.
    ~TougaoWindow() override;

    void center_window();

    // The clear-cache action of the title bar's 清除缓存.
    void clear_cache();

    // Focus handlers of the form fields; `field` is 0, 1 or 2.
    void on_entry_focus_in(int field);
    void on_entry_focus_out(int field);

    // The restore: fills the form from the stored values and, when an ID and
    // a mailbox were stored, fetches the plans.
    void set_input_val();
    // The trimmed form values, or nothing after the warning box of the first
    // failing check. With `key` a valid authorization code is demanded too.
    std::optional<FormValues> get_input_val(bool key = false);
    // The fetch (获取投稿计划): validate, save, query, fill the table.
    void on_submit_button_click(bool logs = true);
    // The fetch, answering whether it filled the table.
    bool fetch_plans(bool logs);

    // An empty list leaves the table as it is.
    void update_table(const std::vector<PlanRow>& data);
    // Adds one to the plan's 已投 count; false when no row has that plan.
    bool decrement_column_value(const Json& iid);

    // from.json plus the credential store; fails with the first step's text.
    Status save_form_values(const FormValues& values);
    FormValuesLoad load_form_values() override;

    // The window as the work-file dialog sees it.
    QWidget* master_window() override { return this; }
    ActivityLog* master_log() override;

    void clear_log();

    // The pause action (暂停投稿): stops the worker, posts status "0" for the
    // plan and refreshes the table. The sold action (已售出) asks first and
    // posts "8". Each fails with the failure's text when the status request
    // got no usable reply, for the caller to log.
    Status click_stop_tougao(const Json& planid);
    Status click_sold(const Json& planid);
    // The pause handed over by the worker when the plan's channels are used
    // up; a failed status request is logged as a failed send.
    void stop_after_last_channel(const Json& planid);
    // The pause the worker hands over when the mail server's answer needs
    // the author (a refused login, a refused letter) or a data file cannot
    // be written: the pause action, then a warning box with `text`.
    void pause_for_author(const Json& planid, const std::string& text);
    // A notice outside the window for the author: the run of `works_name`
    // has ended, paused itself or waits for them (`reason`). A click on the
    // notice brings this window to the front.
    void notify_author(const std::string& works_name, const std::string& reason);
    // After the start-up fetch: a plan the service lists as running, whose
    // run this program left when it last ended, runs on after one question,
    // or one activity line says what its start lacks.
    void offer_resume();

    // The operations column (操作). A left click in the table: below 65 px
    // from the clicked cell's left edge 开始投稿 or 暂停投稿, from there on
    // 已售出; a failure is a DEBUG line. Pointer motion: the hand over a
    // cell of the operations column, the default pointer over other cells.
    // `event` is in the coordinates of the view's viewport. Never throw.
    void on_treeview_click(QMouseEvent* event, QTableView* table);
    void on_mouse_motion(QMouseEvent* event);
    // The start action (开始投稿) for the plan whose row key is `planid`:
    // the form with its code, the records of sent mails keepable, the
    // mailbox login, the save, the one-plan rule,
    // the plan from the cache, then the work-file dialog, waited for; its
    // 开始投稿 starts the run. A failure may escape to the click handler.
    void click_start_tougao(const std::string& planid);
    // The submission history (投稿记录) of the plan in table row `row`:
    // opened, or brought to the front when it is open. A double-click on a
    // row outside the operations column, Enter on the selected row and the
    // row's context menu open it. The menu also offers the row's operations,
    // for the keyboard.
    void open_submission_history(int row);
    void on_treeview_double_click(QMouseEvent* event, QTableView* table);
    void show_plan_row_menu(const QPoint& position, QTableView* table);

    // The end the session asks for (SIGTERM at logout or shutdown): the
    // close without its question, then the event loop ends.
    void end_at_termination();

    // The window as the submission engine sees it.
    std::shared_ptr<WindowHost> host() const { return host_; }

    // The activity log; every activity-log line of the program lands here.
    ActivityLogView* log_path() const { return log_path_; }
    TitleBar* title_bar() const { return title_bar_; }
    // Null until the first notice.
    DesktopNotifier* desktop_notifier() const { return notifier_; }
    CredentialForm* form() const { return form_; }
    PlanTable* plan_table() const { return plan_table_; }
    // The three form fields in order.
    std::array<QLineEdit*, 3> entry_widgets() const;
    QPushButton* submit_button() const;
    LinkLabel* auth_code_link() const;
    QTableView* table() const;
    PlanTableModel* table_model() const;
    QScrollBar* vsb() const;
    // The plan id of a table row, or the empty text.
    QString row_key(int row) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _setup_ui();
    void _init_data();
    void create_title_bar();
    void create_form();
    void create_table();
    void create_logs();
    // The close request: asks first while a cached plan is running, then
    // stops the local worker. True when the window may close.
    bool on_click_close();
    // While the server's verdict on a mail's final "." is awaited, waits for
    // it with a line: in the verdict-wait dialog over the disabled window,
    // until the verdict, the end of the wait or the author's 停止等待并退出;
    // at the session's end, blocked, with the wait cursor.
    void wait_for_mail_verdict();
    // Nothing when the form was invalid and nothing was sent (its box has
    // been shown); otherwise how the service took the change.
    std::optional<PlanStatusResult> change_plan_status(const Json& planid, PlanStatusChange change);
    // The pause a worker handed over; a failed status request is logged as
    // a failed send.
    std::optional<PlanStatusResult> pause_handed_over(const Json& planid);
    // Shows the window, raised and active, over a minimised or hidden one;
    // a modal box or dialog over it comes along on top.
    void bring_to_front();
    // The restore's fetch; a failure that escapes it ends the restore.
    void restore_fetch();
    // The one road to a run, for 开始投稿, the resume answer and any later
    // caller: the data directory this program's alone and the records of
    // sent mails keepable, the mailbox login, the form saved; then, for a new
    // start, the one-plan rule, the plan from the cache and the work-file
    // dialog, from whose 开始投稿 the run starts. A run resumed with its
    // `running_work_file` (its plan is the running one) starts at once.
    void start_road(const FormValues& values, const std::string& planid,
                    const std::optional<std::string>& running_work_file);

    std::shared_ptr<CredentialStore> credential_store_;
    // The session is ending (SIGTERM): the close asks nothing.
    bool ending_for_the_session_ = false;
    // The close waits for a mail's verdict in its dialog.
    bool waiting_for_verdict_at_close_ = false;
    // True only while the constructor's restore runs in AfterFirstPaint mode.
    bool defer_restore_fetch_ = false;
    std::shared_ptr<WindowHost> host_;
    TitleBar* title_bar_ = nullptr;
    CredentialForm* form_ = nullptr;
    PlanTable* plan_table_ = nullptr;
    ActivityLogView* log_path_ = nullptr;
    DesktopNotifier* notifier_ = nullptr;
};
