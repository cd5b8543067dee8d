#include "ui/history_model.h"

#include <QSize>

namespace vocarra {

void HistoryListModel::set_rows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return row.text;
        case IdRole:
            return QVariant::fromValue<qulonglong>(row.id);
        case Qt::SizeHintRole:
            return QSize(0, 56 + 6);  // the row and 3 clear above and below
        default:
            return {};
    }
}

}  // namespace vocarra
