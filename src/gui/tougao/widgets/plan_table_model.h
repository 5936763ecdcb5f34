// The rows of the plan table. Every cell, the operations cell included, is
// text of this model that the view draws, so assistive technology reads the
// whole table.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <array>
#include <vector>

#include "api/tougao_api/service/plan_row.h"

class PlanTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 8;
    static constexpr int kSentColumn = 3;        // 已投
    static constexpr int kOperationsColumn = 7;  // 操作
    // The row's key, the plan id as decimal text, under this role of any cell.
    static constexpr int kRowKeyRole = Qt::UserRole + 1;

    static const std::array<int, kColumnCount> kColumnWidths;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces every row; the caller has made the keys unique.
    void set_rows(std::vector<PlanRow> rows);
    // The row with this key, or -1.
    int row_of_key(const QString& key) const;
    QString row_key(int row) const;
    // Adds one to the row's 已投 count. False, and nothing changes, when no
    // row has that key or its count is not a whole number.
    bool add_one_sent(const QString& key);

private:
    std::vector<PlanRow> rows_;
};

// The status and operations texts and the text colour of a row, by its
// status text: "1" is being submitted, "0" is paused.
QString status_text(const std::string& status);
QString operations_text(const std::string& status);
QColor row_text_colour(const std::string& status);
QColor row_background(int row);
