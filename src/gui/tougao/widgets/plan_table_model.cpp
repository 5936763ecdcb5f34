/*
 * Keeps the plan rows and answers the view cell by cell and role by role; texts, colours and row
 * numbers are derived from the stored row at each request. set_rows swaps the whole list under a
 * model reset, while add_one_sent changes one count in place and announces only that cell. The
 * order of the columns is fixed in several places that must agree: the widths, the headings, the
 * switch in data() and the column constants.
 */
#include "gui/tougao/widgets/plan_table_model.h"

#include <charconv>
#include <limits>

#include "gui/common/palette.h"

const std::array<int, PlanTableModel::kColumnCount> PlanTableModel::kColumnWidths{65, 320, 90, 80, 160, 90, 90, 130};

namespace {

// NOLINTNEXTLINE(cert-err58-cpp): QStringLiteral texts live in the binary; these copies allocate nothing.
const std::array<QString, PlanTableModel::kColumnCount> kHeadings{
    QStringLiteral("序号"),     QStringLiteral("作品"), QStringLiteral("投稿平台"), QStringLiteral("已投"),
    QStringLiteral("投稿频次"), QStringLiteral("日限"), QStringLiteral("状态"),     QStringLiteral("操作"),
};

}  // namespace

// Any status other than 1 or 0, an empty one included, shows a dash here and gets no words in
// operations_text.
QString status_text(const std::string& status)
{
    if (status == "1") return QStringLiteral("投稿中..");
    if (status == "0") return QStringLiteral("暂停");
    return QStringLiteral("-");
}

// Two blanks between the words: where a click falls in the cell tells which
// word was meant.
QString operations_text(const std::string& status)
{
    if (status == "1") return QStringLiteral("暂停投稿  已售出");
    if (status == "0") return QStringLiteral("开始投稿  已售出");
    return {};
}

QColor row_text_colour(const std::string& status) { return to_qcolor(status == "1" ? kHintOrange : kTextBlack); }

QColor row_background(int row) { return to_qcolor(row % 2 == 0 ? kPanelWhite : kFaintGrey); }

// A valid parent is a cell, and cells have no children here; answering 0 keeps the table flat.
int PlanTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PlanTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant PlanTableModel::data(const QModelIndex& index, int role) const
{
    // The row is checked against the present list, since an index kept from before a reset may
    // point past the end of a shorter one.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount) return {};
    const PlanRow& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        // The number is the row's position, not its plan id: the first row shows 1 after a leading
        // blank.
        case 0: return QStringLiteral(" %1").arg(index.row() + 1);
        case 1: return QString::fromStdString(row.works_name);
        case 2: return QString::fromStdString(row.channel_count);
        case 3: return QString::fromStdString(row.sent_count);
        case 4: return QString::fromStdString(row.frequency);
        case 5: return QString::fromStdString(row.day_limit);
        case 6: return status_text(row.status);
        default: return operations_text(row.status);
        }
    case Qt::ForegroundRole: return row_text_colour(row.status);
    case Qt::BackgroundRole: return row_background(index.row());
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case kRowKeyRole: return QString::fromStdString(row.id);
    default: return {};
    }
}

QVariant PlanTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return kHeadings[static_cast<size_t>(section)];
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

// Enabled and selectable, never editable: a click on the operations text
// acts on it (and selects its row, as any click does).
Qt::ItemFlags PlanTableModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

void PlanTableModel::set_rows(std::vector<PlanRow> rows)
{
    // The swap has to stand between the two calls: views drop their indexes and selection on the
    // reset and read the new rows afterwards.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int PlanTableModel::row_of_key(const QString& key) const
{
    const std::string wanted = key.toStdString();
    for (size_t i = 0; i < rows_.size(); ++i) {
        // Texts are compared exactly, so 07 does not find 7.
        if (rows_[i].id == wanted) return static_cast<int>(i);
    }
    return -1;
}

QString PlanTableModel::row_key(int row) const
{
    if (row < 0 || row >= rowCount()) return {};
    return QString::fromStdString(rows_[static_cast<size_t>(row)].id);
}

bool PlanTableModel::add_one_sent(const QString& key)
{
    const int row = row_of_key(key);
    if (row < 0) return false;
    std::string& sent = rows_[static_cast<size_t>(row)].sent_count;
    long long count = 0;
    const auto [end, error] = std::from_chars(sent.data(), sent.data() + sent.size(), count);
    // The whole text has to be a number: 12 becomes 13, while an empty text, 12x or a value too
    // large for long long leaves the count as it was.
    if (error != std::errc() || end != sent.data() + sent.size()) return false;
    if (count == std::numeric_limits<long long>::max()) return false;  // no successor to show
    sent = std::to_string(count + 1);
    // Only the texts depend on the count, so the colours are not announced as changed.
    const QModelIndex cell = index(row, kSentColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::AccessibleTextRole});
    return true;
}
