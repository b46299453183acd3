#pragma once
// A table model of user rows whose first column holds a check box. Check marks belong to
// users, not to positions: they are kept by the row's key, so they survive every reload, filter
// and change of order, and may hold keys of rows not shown. `Traits` gives the row type, its
// key, its cells and the column count.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QAbstractTableModel>

namespace vo28::ui {

template <class Traits>
class CheckedRowsModel : public QAbstractTableModel {
 public:
  using Row = typename Traits::Row;

  explicit CheckedRowsModel(bool with_callback = true, QObject* parent = nullptr)
      : QAbstractTableModel(parent), callback_(with_callback) {}

  std::vector<Row> Rows;  // shown, in display order; the owner replaces them and publishes a reset
  std::function<void()> OnCheckedChanged;

  int RowCount() const { return static_cast<int>(Rows.size()); }
  std::string Value(int row, int col) const {
    if (row < 0 || row >= RowCount() || col <= 0) return "";
    return Traits::Cell(Rows[static_cast<std::size_t>(row)], col);
  }
  bool Checked(int row) const {
    if (row < 0 || row >= RowCount()) return false;
    return checked_.count(Traits::Key(Rows[static_cast<std::size_t>(row)])) > 0;
  }
  void SetChecked(int row, bool on) {
    if (row < 0 || row >= RowCount()) return;
    auto key = Traits::Key(Rows[static_cast<std::size_t>(row)]);
    if (on) {
      checked_.insert(key);
    } else {
      checked_.erase(key);
    }
    changed();
  }
  // Every shown row; rows not shown keep their state. Reports once, also for no rows.
  void SetAllChecked(bool on) {
    for (const auto& r : Rows) {
      if (on) {
        checked_.insert(Traits::Key(r));
      } else {
        checked_.erase(Traits::Key(r));
      }
    }
    changed();
  }
  int SelectedCount() const {
    int n = 0;
    for (const auto& r : Rows) n += checked_.count(Traits::Key(r)) > 0;
    return n;
  }
  int CheckedCount() const { return static_cast<int>(checked_.size()); }
  std::vector<Row> SelectedFrom(const std::vector<Row>& rows) const {
    std::vector<Row> out;
    for (const auto& r : rows) {
      if (checked_.count(Traits::Key(r))) out.push_back(r);
    }
    return out;
  }
  bool IsIDChecked(std::int64_t id) const { return checked_.count(id) > 0; }
  void UncheckIDs(const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return;
    for (auto id : ids) checked_.erase(id);
    changed();
  }
  void ClearChecked() {
    checked_.clear();
    changed();
  }
  // Makes `rows` the rows and checks every one of them (the selected-users dialog).
  void ResetChecked(const std::vector<Row>& rows) {
    beginResetModel();
    Rows = rows;
    checked_.clear();
    for (const auto& r : Rows) checked_.insert(Traits::Key(r));
    endResetModel();
  }
  void PublishReset() {
    beginResetModel();
    endResetModel();
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : RowCount();
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : Traits::kColumns;
  }
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(Value(index.row(), index.column()));
    if (role == Qt::CheckStateRole && index.column() == 0) return Checked(index.row()) ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
  }

 private:
  void changed() {
    if (callback_ && OnCheckedChanged) OnCheckedChanged();
  }
  bool callback_;
  std::set<std::int64_t> checked_;
};

}  // namespace vo28::ui
