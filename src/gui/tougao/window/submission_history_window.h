// The submission history of one plan (投稿记录): every mail the ledger holds
// for it, newest first, sortable by any column, with a count per state
// above the table; the author settles a mail of unknown outcome here, each
// answer behind one question, and exports the list as CSV. The mailbox
// watch's findings show in the state column; an address a bounce marked dead
// can be mailed again (恢复投递), and a switch says whether the program may
// read the mailbox at all.
//
// A window of its own beside the main window, so the author can keep it
// open while the plan runs; it reads the ledger again when it is shown, on
// 刷新 and after each answer.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "api/tougao_api/records/submission_history.h"
#include "utils/json.h"

class ActivityLog;
class QCheckBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

class SubmissionHistoryWindow : public QDialog {
    Q_OBJECT
public:
    // The history of plan `planid` (its key, decimal text) whose work is
    // `works_name`; the answers are told in `log`, which may be null.
    SubmissionHistoryWindow(QString planid, QString works_name, ActivityLog* log, QWidget* parent = nullptr);

    const QString& planid() const { return planid_; }

    // Reads the ledger again and shows what it holds.
    void reload();
    // The answers and the export, as the buttons run them on the selected
    // row; each asks first.
    void confirm_found_in_sent_folder();
    void confirm_not_sent();
    void export_csv();
    // 恢复投递: the selected row's address, marked dead by a bounce, may be
    // mailed again; asks first.
    void confirm_restore_address();
    // The switch: whether the program may read the mailbox's new mail.
    void set_mailbox_watch_allowed(bool allowed);

    QTableView* table() const { return table_; }
    QLabel* counts_label() const { return counts_; }
    QLabel* status_label() const { return status_; }
    QPushButton* found_button() const { return found_; }
    QPushButton* not_sent_button() const { return not_sent_; }
    QPushButton* export_button() const { return export_; }
    QPushButton* restore_button() const { return restore_; }
    QCheckBox* mailbox_watch_switch() const { return watch_switch_; }
    // The rows in the order the table shows them.
    std::vector<HistoryRow> shown_rows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The selected row, when it is of unknown outcome.
    const HistoryRow* selected_unknown() const;
    const HistoryRow* selected_row() const;
    void update_buttons();
    void answer(bool found);

    QString planid_;
    QString works_name_;
    ActivityLog* log_;
    std::vector<HistoryRow> rows_;  // as loaded, newest first; the model's rows hold their index
    QLabel* counts_ = nullptr;
    QLabel* status_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* found_ = nullptr;
    QPushButton* not_sent_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* restore_ = nullptr;
    QCheckBox* watch_switch_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* close_ = nullptr;
};
