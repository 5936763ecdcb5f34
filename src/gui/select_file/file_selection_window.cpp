#include "gui/select_file/file_selection_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "api/tougao_api/engine/letter.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "gui/common/palette.h"
#include "gui/common/styled_panel.h"
#include "gui/common/wait_cursor.h"
#include "gui/select_file/attachment_copy.h"
#include "gui/select_file/file_dialog.h"
#include "gui/select_file/wrapping_label.h"
#include "services/tougao_service/activity_log.h"
#include "services/tougao_service/plan_file_registry.h"
#include "utils/fileUtils/utf8_path.h"
#include "utils/sendEmail/send_email.h"

namespace {

// A text member of the plan record; a missing or non-text member is a
// failure of the step that needs it.
std::string plan_text(const Json& plan, const char* key)
{
    if (!plan.is_object() || !plan.contains(key) || !plan.at(key).is_string()) {
        throw std::runtime_error(std::string("the plan record has no text member \"") + key + "\"");
    }
    return plan.at(key).get<std::string>();
}

QString qtext(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

FileSelectionWindow::FileSelectionWindow(DialogMaster* master, Json plan, OnClose on_close_callback)
    : QDialog(master ? master->master_window() : nullptr),
      master_(master),
      master_window_(master ? master->master_window() : nullptr),
      plan_(std::move(plan))
{
    plan_id_ = plan_.is_object() && plan_.contains("id") ? plan_.at("id") : Json();

    setWindowTitle(QStringLiteral("Scrivora-选择作品文件"));
    style_as_panel(this, QStringLiteral("fileSelectionWindow"), kPanelWhite);
    setFixedSize(kWidth, kHeight);

    // A dialog with a parent window is transient for it: the window system
    // keeps it above the main window.
    on_close_callback_ = std::move(on_close_callback);
    _setup_ui();
    // The size must be settled before the dialog is placed.
    layout()->activate();
    _init_data();
    center_window();

    // Every input of the application goes to the dialog, and the main window
    // takes none, its close request included, until the dialog closes.
    setWindowModality(Qt::ApplicationModal);
    if (master_window_) master_window_->setEnabled(false);
    // Disabling a widget disables its children, this dialog among them; a
    // window of its own may be enabled again on its own.
    setEnabled(true);
    show();
    // The close request reaches on_close through closeEvent.
}

void FileSelectionWindow::open_and_wait(DialogMaster* master, Json plan, OnClose on_close_callback)
{
    QPointer<FileSelectionWindow> dialog =
        new FileSelectionWindow(master, std::move(plan), std::move(on_close_callback));
    QEventLoop loop;
    connect(dialog.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    if (dialog) loop.exec(QEventLoop::DialogExec);
}

void FileSelectionWindow::_init_data()
{
    try {
        const std::string plan_file_path = get_plan_file_path(plan_id_);
        if (plan_file_path.empty()) return;
        file_path_ = plan_file_path;
        email_file_path_ = plan_file_path;
        xz_file_path_->setText(qtext(plan_file_path));
        tg_file_path_->setText(qtext(plan_file_path));
        logger.debug("获取到的 plan_file_path: " + log_text(plan_file_path));
    } catch (const std::exception& e) {
        logger.error("获取作品文件路径失败: " + log_text(e.what()));
    }
}

void FileSelectionWindow::center_window()
{
    if (!master_window_) return;
    // Positions and sizes as the window system reports them; both halves
    // drop their remainder.
    const int x = master_window_->x() + master_window_->width() / 2 - width() / 2;
    const int y = master_window_->y() + master_window_->height() / 2 - height() / 2;
    move(x, y);
}

void FileSelectionWindow::select_file()
{
    const std::optional<QString> picked = FileDialog::get_open_file_name(this, QStringLiteral("Word文档 (*.docx)"));
    if (!picked) return;
    file_path_ = picked->toStdString();
    xz_file_path_->setText(*picked);
    copy_file_to_app_file_manager();
}

void FileSelectionWindow::copy_file_to_app_file_manager()
{
    namespace fs = std::filesystem;
    const std::string work_file = file_path_.value_or(std::string());
    ActivityLog* activity_log = master_log();
    try {
        logger.debug("文件: " + log_text(work_file));
        const fs::path source = path_from_utf8(work_file);
        std::error_code ignored;
        if (!fs::exists(source, ignored)) update_logs(activity_log, "作品源文件路径不存在: " + work_file);

        const fs::path source_dir = source.parent_path();
        const std::string source_name = utf8_from_path(source.filename());
        // Throws for a subject that would put the copy outside the folder
        // or cannot name a file: the picked file is mailed instead.
        const std::string target_name = attachment_file_name(plan_text(plan_, "email_title"));
        const std::string target_file_path = path_in_folder(source_dir, target_name);
        logger.debug("目标文件路径: " + log_text(target_file_path));

        if (!fs::exists(source_dir)) {
            fs::create_directories(source_dir);
            const std::string created = utf8_from_path(source_dir);
            logger.debug("创建目标目录: " + log_text(created));
            update_logs(activity_log, "创建目标目录: " + created);
        }
        if (source_name != target_name) {
            copy_replacing_keeping_times(source, path_from_utf8(target_file_path));
            update_logs(activity_log, "文件已复制到: " + target_file_path);
        }
        use_attachment(target_file_path);
    } catch (const std::exception& e) {
        use_attachment(work_file);
        logger.error("复制文件时发生错误: " + log_text(e.what()));
    }
}

void FileSelectionWindow::use_attachment(const std::string& path)
{
    email_file_path_ = path;
    tg_file_path_->setText(qtext(path));
    tishi_label_->clear();
    update_plan_file_path(master_log(), plan_id_, path);
}

ActivityLog* FileSelectionWindow::master_log() const { return master_window_ ? master_->master_log() : nullptr; }

void FileSelectionWindow::show_hint(const QString& text) { tishi_label_->setText(text); }

void FileSelectionWindow::test_tougao()
{
    if (!email_file_path_) {
        show_hint(QStringLiteral("请选择作品文件..."));
        logger.debug("测试投稿失败，未选择文件");
        return;
    }
    logger.debug("测试投稿成功，文件路径: " + log_text(*email_file_path_));
    try {
        if (!master_window_) throw std::runtime_error("the main window is gone");
        // The start action saved the form values just before it opened the dialog.
        const FormValuesLoad stored = master_->load_form_values();
        if (!stored) throw std::runtime_error(stored.error());
        const std::string email = *stored ? (*stored)->email.value_or(std::string()) : std::string();
        const std::string email_key = *stored ? (*stored)->email_key : std::string();
        if (email.empty() || email_key.empty()) {
            logger.debug("未找到邮箱，请重新获取投稿计划！");
            show_hint(QStringLiteral("未读取到邮箱，请重新获取投稿计划！"));
            return;
        }
        // The test mail has no editor: the name token goes rather than being filled in.
        std::string letter = letter_without_name_token(plan_text(plan_, "email_val"));
        // The run refuses a letter over the limit for every editor; the
        // author learns of it here, before the run.
        if (letter.size() > kMaxLetterBytes) {
            logger.debug("测试投稿失败，投稿信件大于1M");
            show_hint(QStringLiteral("测试投稿失败：投稿信件大于1M，无法发送"));
            return;
        }
        // From the user's mailbox to itself; neither side has a display name.
        const EmailParams params{
            .u_name = "",
            .u_email = email,
            .u_email_key = email_key,
            .r_name = "",
            .r_email = email,
            .subject = plan_text(plan_, "email_title"),
            .html_content = std::move(letter),
            .attachment = *email_file_path_,
        };
        // Blocks the UI thread for the whole exchange, as every wait of the
        // window does: no second action can start inside this one.
        const Outcome sent = [&] {
            const WaitCursor waiting;
            return send_email(params);
        }();
        if (sent.ok) {
            logger.debug("测试投稿成功");
            show_hint(QStringLiteral("投稿成功，请进入 %1 邮箱查看效果").arg(qtext(email)));
            test_tougao_button_->setEnabled(false);
        } else {
            logger.debug("测试投稿失败");
            show_hint(QStringLiteral("测试投稿失败：") + qtext(sent.message));
        }
    } catch (const std::exception& e) {
        logger.debug("测试投稿失败，" + log_text(e.what()));
        show_hint(QStringLiteral("测试投稿失败，异常：") + qtext(e.what()));
    }
}

void FileSelectionWindow::start_tougao()
{
    if (!email_file_path_) {
        show_hint(QStringLiteral("请选择作品文件..."));
        logger.debug("开始投稿失败，未选择文件");
        return;
    }
    closed_by_user_ = true;
    on_close();
}

void FileSelectionWindow::on_close()
{
    if (closing_) return;
    closing_ = true;
    // The opener's work (the start request) happens while the dialog is
    // still up and the main window still disabled.
    if (on_close_callback_) {
        try {
            on_close_callback_(email_file_path_, closed_by_user_);
        } catch (const std::exception& e) {
            logger.error("选择作品文件窗口关闭时处理失败: " + log_text(e.what()));
        } catch (...) {
            logger.error("选择作品文件窗口关闭时处理失败");
        }
    }
    if (master_window_) master_window_->setEnabled(true);
    // Hiding ends the modality at once; the object goes when control is
    // back in the event loop, since this may run inside one of its own
    // buttons' signals.
    hide();
    deleteLater();
}

void FileSelectionWindow::closeEvent(QCloseEvent* event)
{
    on_close();
    event->accept();
}

void FileSelectionWindow::reject() { close(); }
