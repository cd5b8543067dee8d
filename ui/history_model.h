#pragma once

#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <vector>

namespace vocarra {

// The History page's rows: two lines of text each, naming their entry by its id.
// Replaced whole on every refresh, so a refresh is one model reset, not 300 widgets.
class HistoryListModel final : public QAbstractListModel {
  public:
    struct Row {
        std::uint64_t id;
        QString text;
    };
    static constexpr int IdRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;
    void set_rows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    std::vector<Row> rows_;
};

}  // namespace vocarra
