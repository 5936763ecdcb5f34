// Draws the plan table's cells with every text of a row on one baseline.
//
// The rows are in Lato, which has no Chinese; Chinese text comes from a
// fallback font with a taller line. Centred one by one, a cell of digits
// would then sit higher than its neighbour with a title in it. The text
// itself, colours and backgrounds all still come from the model.
#pragma once

#include <QStyledItemDelegate>

class PlanCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
