// The plan table area is a white panel exactly 250 px tall holding the table
// view (five 42-px rows visible below the headings) and, at its right edge,
// the flat scrollbar that follows the view.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "api/tougao_api/service/plan_row.h"
#include "utils/json.h"

// The rows' texts as compact JSON, for the diagnostic log.
std::string describe_plan_rows(const std::vector<PlanRow>& rows);

class PlanTableModel;
class QScrollBar;
class QTableView;

class PlanTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAreaHeight = 250;
    static constexpr int kRowHeight = 42;
    static constexpr int kVisibleRows = 5;

    explicit PlanTable(QWidget* parent = nullptr);

    // An empty list changes nothing; otherwise the rows are replaced. A plan
    // id seen before in the list is shown once, from its first row.
    void update_table(const std::vector<PlanRow>& data);
    // Adds one to the 已投 count of the plan `iid` (a number or its decimal
    // text). False when no row has that key.
    bool decrement_column_value(const Json& iid);

    QTableView* view() const { return view_; }
    PlanTableModel* model() const { return model_; }
    QScrollBar* scrollbar() const { return vsb_; }
    // The plan id of a row, or the empty text.
    QString row_key(int row) const;

private:
    QTableView* view_ = nullptr;
    PlanTableModel* model_ = nullptr;
    QScrollBar* vsb_ = nullptr;
};
