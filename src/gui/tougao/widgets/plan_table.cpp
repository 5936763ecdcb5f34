/*
 * Puts a table view, its model and a separate scrollbar into one panel of fixed height. Rows go in
 * through update_table, which drops repeated ids before the model takes them; lookups by id depend
 * on that. A later change to one plan's count goes straight to the model, which announces the
 * changed cell to the view. The view's own scrollbar stays hidden but remains the source of range
 * and steps, and scroll positions pass between it and the visible bar in both directions.
 */
#include "gui/tougao/widgets/plan_table.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <set>
#include <stdexcept>

#include "config/fonts.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "gui/common/palette.h"
#include "gui/common/qt_fonts.h"
#include "gui/common/styled_panel.h"
#include "gui/tougao/widgets/flat_scrollbar.h"
#include "gui/tougao/widgets/plan_cell_delegate.h"
#include "gui/tougao/widgets/plan_table_model.h"
#include "utils/json_text.h"

namespace {

// A font as a style sheet declaration. A styled header ignores setFont, so
// its font is given here.
QString style_font(const FontSpec& font)
{
    return QStringLiteral("font-family: \"%1\"; font-size: %2pt; font-weight: %3;")
        .arg(QString::fromLatin1(font.family))
        .arg(font.point_size)
        .arg(font.bold ? QStringLiteral("bold") : QStringLiteral("normal"));
}

}  // namespace

std::string describe_plan_rows(const std::vector<PlanRow>& rows)
{
    Json list = Json::array();
    for (const PlanRow& row : rows) {
        Json texts = Json::array();
        for (const std::string& text : row.texts()) texts.push_back(text);
        list.push_back(std::move(texts));
    }
    return json_compact(list);
}

PlanTable::PlanTable(QWidget* parent) : QWidget(parent)
{
    style_as_panel(this, QStringLiteral("tableArea"), kPanelWhite);
    // Five rows of 42 px take 210 of the 250 px, which leaves 40 for the headings; a change to one
    // of these constants changes that remainder.
    setFixedHeight(kAreaHeight);

    model_ = new PlanTableModel(this);
    view_ = new QTableView(this);
    view_->setModel(model_);
    view_->setItemDelegate(new PlanCellDelegate(view_));
    view_->setAccessibleName(QStringLiteral("投稿计划"));
    view_->setFont(to_qfont(APP_FONT_10));
    // One row at a time can be selected, with the mouse or the arrow keys,
    // so Enter or the context menu can act on it; Tab leaves the table.
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setFocusPolicy(Qt::StrongFocus);
    view_->setTabKeyNavigation(false);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setShowGrid(false);
    view_->setWordWrap(false);
    view_->setCornerButtonEnabled(false);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hidden is not disabled: the view still keeps this bar's range and value up to date, and the
    // visible bar set up below relies on that.
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setStyleSheet(QStringLiteral("QTableView { background: %1; border: none; padding: 0; outline: none; }"
                                        "QHeaderView { %2 }"
                                        "QHeaderView::section { background: %3; color: %4; padding: 8px 4px;"
                                        " border: none; }")
                             .arg(kPanelWhite, style_font(TITLE_FONT_12), kHeadingBackground, kTextBlack));

    QHeaderView* rows = view_->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(kRowHeight);
    rows->setDefaultSectionSize(kRowHeight);
    rows->setSectionResizeMode(QHeaderView::Fixed);

    QHeaderView* headings = view_->horizontalHeader();
    headings->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    headings->setHighlightSections(false);
    headings->setSectionsClickable(false);
    for (int column = 0; column < PlanTableModel::kColumnCount; ++column) {
        view_->setColumnWidth(column, PlanTableModel::kColumnWidths[static_cast<size_t>(column)]);
    }
    // The operations column takes the width the others leave, so its entry in kColumnWidths need
    // not be the width it ends up with.
    headings->setStretchLastSection(true);
    // The headings take what the five visible rows leave of the area.
    headings->setFixedHeight(kAreaHeight - kVisibleRows * kRowHeight);

    // A separate bar beside the view, following the view's own (hidden) one.
    vsb_ = new QScrollBar(Qt::Vertical, this);
    apply_flat_scrollbar_look(vsb_);
    QScrollBar* inner = view_->verticalScrollBar();
    // rangeChanged reports later changes only, so the present range is copied once by hand.
    vsb_->setRange(inner->minimum(), inner->maximum());
    connect(inner, &QScrollBar::rangeChanged, vsb_, [this, inner](int min, int max) {
        vsb_->setRange(min, max);
        // The signal carries only the two limits; the steps are read from the inner bar at the
        // same moment, so the slider's length and a page click match the view.
        vsb_->setPageStep(inner->pageStep());
        vsb_->setSingleStep(inner->singleStep());
    });
    connect(inner, &QScrollBar::valueChanged, vsb_, &QScrollBar::setValue);
    // The two connections do not chase each other: setValue emits valueChanged only when the value
    // differs, so the echo ends by itself.
    connect(vsb_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(view_, 1);
    row->addWidget(vsb_);
}

void PlanTable::update_table(const std::vector<PlanRow>& data)
{
    if (data.empty()) return;
    // Rows are found by their key, so a key may stand only once.
    std::vector<PlanRow> rows;
    std::set<std::string> seen;
    for (const PlanRow& plan : data) {
        // insert() reports false for an id already in the set: ids 7, 9, 7 keep the first two rows
        // and log the third.
        if (!seen.insert(plan.id).second) {
            logger.debug("投稿计划 " + log_text(plan.id) + " 重复出现，表格只显示第一条，跳过：" +
                         log_text(describe_plan_rows({plan})));
            continue;
        }
        rows.push_back(plan);
    }
    model_->set_rows(std::move(rows));
}

bool PlanTable::decrement_column_value(const Json& iid)
{
    try {
        // id_text gives the id in the text form the rows' keys have. Only out_of_range becomes
        // false here; other exceptions reach the caller.
        return model_->add_one_sent(QString::fromStdString(id_text(iid)));
    } catch (const std::out_of_range&) {
        return false;  // no row can have an id out of range
    }
}

QString PlanTable::row_key(int row) const { return model_->row_key(row); }
