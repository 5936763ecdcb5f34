// The work-file dialog: the user picks the manuscript (.docx) of one plan
// before its submission starts. The picked file is copied beside itself under
// the plan's mail subject; that copy is the attachment, recorded for the plan
// in planfile.json. A test mail can go to the user's own mailbox; 开始投稿
// hands the attachment path to the opener.
//
// Use:
//
//     FileSelectionWindow::open_and_wait(master, plan, [](const auto& path, bool closed_by_user) {
//         ... runs while the dialog is still up and the main window disabled ...
//     });
//     // here the dialog is gone and the main window enabled again
//
// The dialog is application-modal over a disabled main window, so while the
// opener waits no user action of the main window can start.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "gui/select_file/dialog_master.h"
#include "utils/json.h"

class QLabel;
class QPushButton;
class WrappingLabel;

class FileSelectionWindow : public QDialog {
    Q_OBJECT
public:
    // Called exactly once, when the dialog closes: the attachment path (none
    // when no file was picked or remembered) and whether 开始投稿 closed it.
    // It must not throw; if it does, the dialog logs the failure and closes
    // all the same.
    using OnClose = std::function<void(const std::optional<std::string>& attachment_path, bool closed_by_user)>;

    static constexpr int kWidth = 460;
    static constexpr int kHeight = 310;
    static constexpr int kWorkFileWrap = 260;
    static constexpr int kAttachmentWrap = 320;

    // Builds the dialog for `plan` (a record of the plan cache), pre-fills it
    // from the remembered attachment path, centres it over `master`, disables
    // `master` and shows itself application-modal. Returns at once; the dialog
    // deletes itself when it closes.
    FileSelectionWindow(DialogMaster* master, Json plan, OnClose on_close_callback);

    // Opens the dialog and returns once it has closed and been destroyed. A
    // local event loop runs meanwhile; the modality and the disabled main
    // window keep every input on the dialog, and the worker's hand-overs to
    // the UI thread are still served.
    static void open_and_wait(DialogMaster* master, Json plan, OnClose on_close_callback);

    // 点击选择: the file-open dialog, then the copy step.
    void select_file();
    // 测试投稿: the plan's letter with the attachment, to the stored mailbox.
    void test_tougao();
    // 开始投稿: closes the dialog when there is an attachment path.
    void start_tougao();
    // The close request and the end of 开始投稿: callback, main window
    // enabled, dialog destroyed. Runs once; later calls do nothing.
    void on_close();

    const std::optional<std::string>& file_path() const { return file_path_; }
    const std::optional<std::string>& email_file_path() const { return email_file_path_; }
    bool closed_by_user() const { return closed_by_user_; }

    QLabel* heading_label() const { return heading_label_; }
    WrappingLabel* xz_file_path() const { return xz_file_path_; }
    WrappingLabel* tg_file_path() const { return tg_file_path_; }
    QLabel* tishi_label() const { return tishi_label_; }
    QPushButton* select_file_button() const { return select_file_button_; }
    QPushButton* start_tougao_button() const { return start_tougao_button_; }
    QPushButton* test_tougao_button() const { return test_tougao_button_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape asks QDialog to reject, which would only hide the dialog; here
    // it is a close request like the title bar's.
    void reject() override;

private:
    void _setup_ui();
    void _init_data();
    void center_window();
    void copy_file_to_app_file_manager();
    // The attachment path takes `path`: label, hint cleared, recorded for the plan.
    void use_attachment(const std::string& path);
    void show_hint(const QString& text);
    // The main window's activity log; none once the window is gone.
    ActivityLog* master_log() const;

    // The main window, as long as it is there: `master_window_` says whether it is.
    DialogMaster* master_;
    QPointer<QWidget> master_window_;
    Json plan_;
    Json plan_id_;
    std::optional<std::string> file_path_;
    std::optional<std::string> email_file_path_;
    bool closed_by_user_ = false;
    bool closing_ = false;
    OnClose on_close_callback_;

    QLabel* heading_label_ = nullptr;
    WrappingLabel* xz_file_path_ = nullptr;
    WrappingLabel* tg_file_path_ = nullptr;
    QLabel* tishi_label_ = nullptr;
    QPushButton* select_file_button_ = nullptr;
    QPushButton* start_tougao_button_ = nullptr;
    QPushButton* test_tougao_button_ = nullptr;
};
