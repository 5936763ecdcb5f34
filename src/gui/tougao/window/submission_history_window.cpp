#include "gui/tougao/window/submission_history_window.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "api/tougao_api/mailbox/mailbox_watch.h"
#include "api/tougao_api/mailbox/mailbox_watch_consent.h"
#include "api/tougao_api/records/unknown_outcome_resolution.h"
#include "config/fonts.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "gui/common/message_box.h"
#include "gui/common/palette.h"
#include "gui/common/qt_fonts.h"
#include "gui/select_file/file_dialog.h"
#include "services/tougao_service/activity_log.h"

namespace {

// Under this role each row keeps its index into the loaded rows.
constexpr int kRowIndexRole = Qt::UserRole + 1;

QString q(const std::string& text) { return QString::fromStdString(text); }

std::string who(const HistoryRow& row)
{
    return "平台：" + row.pingtai + "，编辑：" + row.bianji + "，邮箱：" + row.bianji_email;
}

QPushButton* button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

}  // namespace

SubmissionHistoryWindow::SubmissionHistoryWindow(QString planid, QString works_name, ActivityLog* log, QWidget* parent)
    : QDialog(parent), planid_(std::move(planid)), works_name_(std::move(works_name)), log_(log)
{
    setWindowTitle(QStringLiteral("投稿记录 - 《%1》").arg(works_name_));
    setAccessibleName(windowTitle());
    setModal(false);
    resize(900, 520);
    setFont(to_qfont(APP_FONT_10));

    auto* column = new QVBoxLayout(this);
    counts_ = new QLabel(this);
    counts_->setTextFormat(Qt::PlainText);
    counts_->setAccessibleName(QStringLiteral("各状态的邮件数"));
    column->addWidget(counts_);

    model_ = new QStandardItemModel(this);
    QStringList headings;
    for (const std::string& heading : history_headings()) headings << q(heading);
    model_->setHorizontalHeaderLabels(headings);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    table_ = new QTableView(this);
    table_->setModel(sorted_);
    table_->setAccessibleName(QStringLiteral("投稿记录"));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTabKeyNavigation(false);
    table_->setSortingEnabled(true);
    table_->sortByColumn(0, Qt::DescendingOrder);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 160);
    table_->setColumnWidth(1, 140);
    table_->setColumnWidth(2, 140);
    table_->setColumnWidth(3, 220);
    table_->setStyleSheet(QStringLiteral("QTableView:focus { border: 2px solid %1; }").arg(kFieldFocusBlue));
    column->addWidget(table_, 1);

    auto* hint = new QLabel(QStringLiteral("结果未知的邮件：请先在邮箱的「已发送」中查找，再选中该行，"
                                           "按下面的按钮确认它是否发出。"),
                            this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(kSecondaryTextGrey));
    column->addWidget(hint);

    watch_switch_ =
        new QCheckBox(QStringLiteral("读取邮箱中的退信和编辑回复（只读取新邮件的邮件头，不更改、不发送任何邮件；"
                                     "下次开始投稿时生效）"),
                      this);
    watch_switch_->setAccessibleName(QStringLiteral("读取邮箱中的退信和编辑回复"));
    watch_switch_->setChecked(mailbox_watch_consent().value_or(false));
    column->addWidget(watch_switch_);

    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setAccessibleName(QStringLiteral("导出结果"));
    column->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    found_ = button(QStringLiteral("已在「已发送」中找到这封邮件"), this);
    not_sent_ = button(QStringLiteral("确认没有发出，重新投递"), this);
    restore_ = button(QStringLiteral("恢复投递"), this);
    export_ = button(QStringLiteral("导出…"), this);
    refresh_ = button(QStringLiteral("刷新"), this);
    close_ = button(QStringLiteral("关闭"), this);
    buttons->addWidget(found_);
    buttons->addWidget(not_sent_);
    buttons->addWidget(restore_);
    buttons->addStretch(1);
    buttons->addWidget(export_);
    buttons->addWidget(refresh_);
    buttons->addWidget(close_);
    column->addLayout(buttons);

    // The order Tab follows: the table, then the buttons left to right.
    setTabOrder(table_, watch_switch_);
    setTabOrder(watch_switch_, found_);
    setTabOrder(found_, not_sent_);
    setTabOrder(not_sent_, restore_);
    setTabOrder(restore_, export_);
    setTabOrder(export_, refresh_);
    setTabOrder(refresh_, close_);

    connect(found_, &QPushButton::clicked, this, &SubmissionHistoryWindow::confirm_found_in_sent_folder);
    connect(not_sent_, &QPushButton::clicked, this, &SubmissionHistoryWindow::confirm_not_sent);
    connect(restore_, &QPushButton::clicked, this, &SubmissionHistoryWindow::confirm_restore_address);
    connect(watch_switch_, &QCheckBox::toggled, this, &SubmissionHistoryWindow::set_mailbox_watch_allowed);
    connect(export_, &QPushButton::clicked, this, &SubmissionHistoryWindow::export_csv);
    connect(refresh_, &QPushButton::clicked, this, &SubmissionHistoryWindow::reload);
    connect(close_, &QPushButton::clicked, this, &QDialog::close);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SubmissionHistoryWindow::update_buttons);
    reload();
}

void SubmissionHistoryWindow::showEvent(QShowEvent* event)
{
    reload();
    QDialog::showEvent(event);
}

void SubmissionHistoryWindow::reload()
{
    const std::string selected_key = [&] {
        const QModelIndexList rows = table_->selectionModel()->selectedRows();
        if (rows.isEmpty()) return std::string();
        const size_t at = rows.front().data(kRowIndexRole).toULongLong();
        return at < rows_.size() ? rows_[at].key : std::string();
    }();

    const Result<std::vector<HistoryRow>> loaded = load_submission_history(Json(planid_.toStdString()));
    if (!loaded) {
        logger.error("读取投稿记录失败: " + log_text(loaded.error()));
        rows_.clear();
        counts_->setText(QStringLiteral("投稿记录无法读取：") + q(loaded.error()));
    } else {
        rows_ = *loaded;
        counts_->setText(q(history_counts_text(count_history(rows_))));
    }
    model_->removeRows(0, model_->rowCount());
    for (size_t i = 0; i < rows_.size(); ++i) {
        QList<QStandardItem*> cells;
        for (const std::string& text : history_cells(rows_[i])) {
            auto* cell = new QStandardItem(q(text));
            cell->setData(static_cast<qulonglong>(i), kRowIndexRole);
            cells << cell;
        }
        model_->appendRow(cells);
    }
    if (!selected_key.empty()) {
        for (int row = 0; row < sorted_->rowCount(); ++row) {
            const size_t at = sorted_->index(row, 0).data(kRowIndexRole).toULongLong();
            if (at < rows_.size() && rows_[at].key == selected_key) table_->selectRow(row);
        }
    }
    update_buttons();
}

std::vector<HistoryRow> SubmissionHistoryWindow::shown_rows() const
{
    std::vector<HistoryRow> shown;
    for (int row = 0; row < sorted_->rowCount(); ++row) {
        const size_t at = sorted_->index(row, 0).data(kRowIndexRole).toULongLong();
        if (at < rows_.size()) shown.push_back(rows_[at]);
    }
    return shown;
}

const HistoryRow* SubmissionHistoryWindow::selected_row() const
{
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return nullptr;
    const size_t at = rows.front().data(kRowIndexRole).toULongLong();
    return at < rows_.size() ? &rows_[at] : nullptr;
}

const HistoryRow* SubmissionHistoryWindow::selected_unknown() const
{
    const HistoryRow* row = selected_row();
    return row != nullptr && row->delivery == HistoryDelivery::Unknown ? row : nullptr;
}

void SubmissionHistoryWindow::update_buttons()
{
    const bool unknown = selected_unknown() != nullptr;
    found_->setEnabled(unknown);
    not_sent_->setEnabled(unknown);
    const HistoryRow* row = selected_row();
    restore_->setEnabled(row != nullptr && history_address_dead(*row));
}

void SubmissionHistoryWindow::confirm_restore_address()
{
    const HistoryRow* chosen = selected_row();
    if (chosen == nullptr || !history_address_dead(*chosen)) return;
    const HistoryRow row = *chosen;
    const QString question =
        QStringLiteral(
            "确定恢复向该邮箱投递吗？\n\n%1\n\n该邮箱曾退信（原因：%2）。恢复后，从您的邮箱发出的投稿计划"
            "会再次自动投递该邮箱。")
            .arg(q(who(row)), q(row.outcome.reason));
    if (!MessageBox::question(this, QStringLiteral("提示"), question)) return;
    const Status restored = restore_history_address(row);
    if (!restored) {
        MessageBox::warning(this, QStringLiteral("失败"), q(restored.error()));
    } else {
        update_logs(log_, "《" + works_name_.toStdString() + "》已恢复向该邮箱投递，" + who(row));
    }
    reload();
}

void SubmissionHistoryWindow::set_mailbox_watch_allowed(bool allowed)
{
    const Status saved = save_mailbox_watch_consent(allowed);
    if (!saved) {
        logger.error("保存读取邮箱的选择失败: " + log_text(saved.error()));
        MessageBox::warning(this, QStringLiteral("失败"), QStringLiteral("设置没有保存：") + q(saved.error()));
        return;
    }
    if (allowed) {
        // The author asks again: a login refused before may be tried anew.
        retry_mailbox_watch();
    } else {
        stop_mailbox_watch();
    }
}

void SubmissionHistoryWindow::confirm_found_in_sent_folder() { answer(true); }

void SubmissionHistoryWindow::confirm_not_sent() { answer(false); }

void SubmissionHistoryWindow::answer(bool found)
{
    const HistoryRow* chosen = selected_unknown();
    if (chosen == nullptr) return;
    const HistoryRow row = *chosen;
    const QString mail = q(who(row)) + QStringLiteral("，时间：") + q(row.time);
    const QString question =
        found ? QStringLiteral(
                    "确定在邮箱的「已发送」中找到了这封邮件吗？\n\n%1\n\n确定后这封邮件记为已投递，"
                    "并上报给投稿服务；该编辑不会再收到这部作品。")
                    .arg(mail)
              : QStringLiteral(
                    "确定这封邮件没有发出吗？\n\n%1\n\n确定后下次开始投稿时会重新投递给该编辑。"
                    "如果这封邮件其实已经发出，编辑会收到两封同样的邮件，请先在邮箱的「已发送」中核对。")
                    .arg(mail);
    if (!MessageBox::question(this, QStringLiteral("提示"), question)) return;

    const Status answered =
        resolve_unknown_outcome(Json(planid_.toStdString()), row.key,
                                found ? UnknownOutcomeAnswer::FoundInSentFolder : UnknownOutcomeAnswer::NotSent);
    if (!answered) {
        MessageBox::warning(this, QStringLiteral("失败"), q(answered.error()));
    } else {
        const std::string head = "《" + works_name_.toStdString() + "》";
        update_logs(log_,
                    found ? head + "已确认发给该编辑的邮件已经发出，" + who(row) + "。投稿记录将上报给投稿服务"
                          : head + "已确认发给该编辑的邮件没有发出，" + who(row) + "。下次开始投稿时将重新投递该编辑");
    }
    reload();
}

void SubmissionHistoryWindow::export_csv()
{
    const std::optional<QString> path = FileDialog::get_save_file_name(
        this, QStringLiteral("导出投稿记录"), QStringLiteral("%1-投稿记录.csv").arg(works_name_),
        QStringLiteral("CSV 文件 (*.csv)"));
    if (!path) return;
    const std::string csv = history_csv(shown_rows());
    QSaveFile file(*path);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(csv.data(), static_cast<qint64>(csv.size())) == static_cast<qint64>(csv.size()) &&
                         file.commit();
    if (!written) {
        logger.error("导出投稿记录失败: " + log_text(path->toStdString()) + ": " +
                     log_text(file.errorString().toStdString()));
        MessageBox::error(this, QStringLiteral("失败"),
                          QStringLiteral("投稿记录没有导出：无法写入文件 %1，请换一个文件夹再试").arg(*path));
        return;
    }
    status_->setText(QStringLiteral("已导出 %1 条记录到 %2").arg(rows_.size()).arg(*path));
}
