#include "gui/tougao/window/tougao_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

#include "api/tougao_api/engine/clear_cache_files.h"
#include "api/tougao_api/mailbox/mailbox_watch.h"
#include "api/tougao_api/records/kept_aside_announcement.h"
#include "api/tougao_api/service/query_tougao_plan.h"
#include "config/settings.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "gui/common/message_box.h"
#include "gui/common/palette.h"
#include "gui/common/styled_panel.h"
#include "gui/common/wait_cursor.h"
#include "gui/desktop/desktop_notifier.h"
#include "gui/tougao/activity_log/activity_log_view.h"
#include "gui/tougao/credentials/credential_form.h"
#include "gui/tougao/credentials/keychain_credential_store.h"
#include "gui/tougao/widgets/after_first_paint.h"
#include "gui/tougao/widgets/plan_table.h"
#include "gui/tougao/widgets/plan_table_model.h"
#include "gui/tougao/widgets/title_bar.h"
#include "gui/tougao/window/plan_table_events.h"
#include "gui/tougao/window/window_host.h"
#include "services/tougao_service/activity_log.h"
#include "utils/fileUtils/app_dirs_manager.h"

int floor_div(int a, int b)
{
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

QPoint centred_origin(int screen_width, int screen_height, int width, int height)
{
    return {floor_div(screen_width - width, 2), floor_div(screen_height - height, 2)};
}

namespace {

bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

TougaoWindow::TougaoWindow(QWidget* parent, std::shared_ptr<CredentialStore> credential_store,
                           StartupFetch startup_fetch)
    : QWidget(parent),
      credential_store_(credential_store ? std::move(credential_store) : program_credential_store()),
      defer_restore_fetch_(startup_fetch == StartupFetch::AfterFirstPaint),
      host_(std::make_shared<WindowHost>(this))
{
    // "Scrivora-AI邮箱客户端-v1.0.8" for the project's version 1.0.8.
    setWindowTitle(QStringLiteral("Scrivora-AI邮箱客户端-v") + QString::fromLatin1(VERSION_TEXT));
    style_as_panel(this, QStringLiteral("tougaoWindow"), kWindowBackground);
    resize(kWidth, kHeight);
    center_window();
    setFixedSize(kWidth, kHeight);
    _setup_ui();
    // The window itself holds the focus when it first shows; otherwise the
    // first field would take it and drop its placeholder before the user
    // has clicked anything.
    setFocus(Qt::OtherFocusReason);
    _init_data();
    defer_restore_fetch_ = false;
}

TougaoWindow::~TougaoWindow()
{
    host_->forget_window();
    // The watch reads the mailbox for this window's author; it ends with it
    // (a look or an IDLE under way finishes on its own).
    stop_mailbox_watch();
}

void TougaoWindow::center_window()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, kWidth, kHeight);
    const QPoint origin = centred_origin(area.width(), area.height(), kWidth, kHeight);
    setGeometry(origin.x(), origin.y(), kWidth, kHeight);
}

void TougaoWindow::_setup_ui()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    create_title_bar();
    create_form();
    create_table();
    create_logs();
    column->addWidget(title_bar_);
    column->addSpacing(15);
    auto add_with_side_margins = [column](QWidget* area, int stretch = 0) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(20, 0, 20, 0);
        row->addWidget(area);
        column->addLayout(row, stretch);
    };
    add_with_side_margins(form_);
    add_with_side_margins(plan_table_);
    column->addSpacing(10);
    // The log takes the height left below the table.
    add_with_side_margins(log_path_, 1);
    column->addSpacing(20);

    connect(title_bar_, &TitleBar::clear_cache_requested, this, &TougaoWindow::clear_cache);
    connect(form_, &CredentialForm::submit_requested, this, [this] { on_submit_button_click(true); });
}

void TougaoWindow::_init_data()
{
    // A damaged outbox or ledger is kept aside now, and the author told once
    // the window can be seen. Qt asks the newest event filter first, so the
    // restore's own AfterFirstPaint, made after this one, fetches first.
    look_over_mail_record_files();
    if (defer_restore_fetch_) new AfterFirstPaint(this, [this] { announce_kept_aside_files(host_); });
    set_input_val();
    if (!defer_restore_fetch_) announce_kept_aside_files(host_);
}

void TougaoWindow::create_title_bar() { title_bar_ = new TitleBar(QStringLiteral(":/images/logo.png"), this); }

void TougaoWindow::create_form() { form_ = new CredentialForm(this); }

void TougaoWindow::create_table()
{
    plan_table_ = new PlanTable(this);
    // Clicks and pointer motion over the rows come to on_treeview_click and
    // on_mouse_motion.
    new PlanTableEvents(this, plan_table_->view());
}

void TougaoWindow::create_logs() { log_path_ = new ActivityLogView(this); }

void TougaoWindow::clear_cache()
{
    if (!MessageBox::question(this, QStringLiteral("确认清除"),
                              QStringLiteral("确定要清除缓存数据吗？建议只在功能使用异常的时候清除！"))) {
        return;
    }
    const bool files_cleared = clear_user_files_keeping_mail_records();
    // The code goes too, even when a file stayed behind: clearing is what
    // the user asked for. A code that was never stored counts as removed.
    const CredentialOutcome code_removed = credential_store_->remove();
    if (code_removed.is_error()) logger.debug("从系统凭据存储删除邮箱授权码失败：" + log_text(code_removed.error));

    if (files_cleared && !code_removed.is_error()) {
        update_logs(log_path_, "清除缓存成功，即将自动获取最新投稿计划...");
        on_submit_button_click(true);
    } else {
        MessageBox::error(this, QStringLiteral("失败"), QStringLiteral("清除失败，请联系客服！"));
    }
}

void TougaoWindow::on_entry_focus_in(int field) { form_->on_entry_focus_in(field); }

void TougaoWindow::on_entry_focus_out(int field) { form_->on_entry_focus_out(field); }

void TougaoWindow::set_input_val()
{
    try {
        const FormValuesLoad loaded = load_form_values();
        if (!loaded) {
            logger.debug("没有读取到本地存储的输入框值：" + log_text(loaded.error()));
            return;
        }
        logger.debug("本地存储的输入框值：" + (*loaded ? log_text(describe_stored_values(**loaded)) : std::string()));
        if (!*loaded) return;

        const StoredFormValues& stored = **loaded;
        const std::optional<std::string> by_field[] = {stored.cid, stored.email, stored.email_key};
        for (int field = 0; field < CredentialForm::kFieldCount; ++field) {
            if (present(by_field[field])) form_->set_user_text(field, QString::fromStdString(*by_field[field]));
        }
        if (present(stored.cid) && present(stored.email)) {
            update_logs(log_path_, "获取到ID和email，开始自动获取投稿计划...");
            if (defer_restore_fetch_) {
                new AfterFirstPaint(this, [this] { restore_fetch(); });
            } else {
                restore_fetch();
            }
        }
    } catch (const std::exception& e) {
        logger.debug("没有读取到本地存储的输入框值：" + log_text(e.what()));
    }
}

void TougaoWindow::restore_fetch()
{
    bool fetched = false;
    try {
        fetched = fetch_plans(true);
    } catch (const std::exception& e) {
        logger.debug("没有读取到本地存储的输入框值：" + log_text(e.what()));
    }
    // Only a list the service has just sent tells which plan runs now.
    if (fetched) offer_resume();
}

std::optional<FormValues> TougaoWindow::get_input_val(bool key)
{
    Result<FormValues> checked = check_form_values(form_->texts(), key);
    if (!checked) {
        MessageBox::warning(this, QStringLiteral("提示"), QString::fromStdString(checked.error()));
        return std::nullopt;
    }
    return std::move(*checked);
}

void TougaoWindow::on_submit_button_click(bool logs) { fetch_plans(logs); }

bool TougaoWindow::fetch_plans(bool logs)
{
    // A field being edited loses the focus first, and gets its placeholder
    // back if it was left empty.
    setFocus(Qt::OtherFocusReason);

    const std::optional<FormValues> values = get_input_val(false);
    if (!values) return false;

    const Status saved = save_form_values(*values);
    if (!saved) logger.debug("保存输入框值到本地失败：" + log_text(saved.error()));

    const PlanQueryResult result = [&] {
        const WaitCursor waiting;
        return query_tougao_plan_api(*values);
    }();
    logger.debug("请求投稿计划 API 返回数据：" + log_text(describe_plan_rows(result.rows)));
    if (result.rows.empty()) {
        MessageBox::warning(this, QStringLiteral("提示"), QString::fromStdString(result.message));
        return false;
    }
    update_table(result.rows);
    if (logs) {
        update_logs(log_path_,
                    "获取投稿计划成功，已更新表格数据。点击表格操作列 [开始投稿] 选择作品文件就会自动投稿了哦~");
        update_logs(log_path_, "如果选择作品文件出现异常，请点击页面顶部的 [清除缓存]");
    }
    return true;
}

void TougaoWindow::update_table(const std::vector<PlanRow>& data) { plan_table_->update_table(data); }

bool TougaoWindow::decrement_column_value(const Json& iid) { return plan_table_->decrement_column_value(iid); }

Status TougaoWindow::save_form_values(const FormValues& values)
{
    return ::save_form_values(values, *credential_store_);
}

FormValuesLoad TougaoWindow::load_form_values() { return ::load_form_values(*credential_store_); }

ActivityLog* TougaoWindow::master_log() { return log_path_; }

void TougaoWindow::clear_log() { log_path_->clear_log(); }

std::array<QLineEdit*, 3> TougaoWindow::entry_widgets() const
{
    return {form_->entry(0), form_->entry(1), form_->entry(2)};
}

QPushButton* TougaoWindow::submit_button() const { return form_->submit_button(); }

LinkLabel* TougaoWindow::auth_code_link() const { return form_->auth_code_link(); }

QTableView* TougaoWindow::table() const { return plan_table_->view(); }

PlanTableModel* TougaoWindow::table_model() const { return plan_table_->model(); }

QScrollBar* TougaoWindow::vsb() const { return plan_table_->scrollbar(); }

QString TougaoWindow::row_key(int row) const { return plan_table_->row_key(row); }

void TougaoWindow::notify_author(const std::string& works_name, const std::string& reason)
{
    logger.debug("通知作者：《" + log_text(works_name) + "》" + log_text(reason));
    // Made with the first notice: a window that never has one never opens
    // the bus.
    if (notifier_ == nullptr) {
        notifier_ = new DesktopNotifier(notification_bus(), this);
        connect(notifier_, &DesktopNotifier::activated, this, &TougaoWindow::bring_to_front);
    }
    notifier_->notify(works_name, reason);
}

void TougaoWindow::bring_to_front()
{
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
    // A question or the work-file dialog waits over the window: that is
    // what the author has to answer.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
}
