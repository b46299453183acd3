#pragma once
// Base of the read-only table models whose cells are texts taken from plain row records.
//
// A subclass holds its `Rows` and answers `RowCount` and `Value`; the owner page assigns
// the rows on the UI thread and publishes the change through the publishers below (the
// model never publishes by itself). Views ask only for the display text of a cell.

#include <string>

#include <QAbstractTableModel>

namespace vo28::ui {

class TextTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TextTableModel(int columns, QObject* parent = nullptr);

  // The number of rows shown.
  virtual int RowCount() const = 0;
  // The text of one cell; the empty text for any index outside the model.
  virtual std::string Value(int row, int col) const = 0;
  int ColumnCount() const { return columns_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Publishers, called by the owner around its change of the rows (begin before, end after).
  void BeginRowsReset() { beginResetModel(); }
  void EndRowsReset() { endResetModel(); }
  void BeginRowsInserted(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
  void EndRowsInserted() { endInsertRows(); }
  void BeginRowsRemoved(int first, int last) { beginRemoveRows(QModelIndex(), first, last); }
  void EndRowsRemoved() { endRemoveRows(); }
  // After the texts of existing rows changed in place.
  void PublishRowChanged(int row) { PublishRowsChanged(row, row); }
  void PublishRowsChanged(int from, int to);

 private:
  int columns_;
};

}  // namespace vo28::ui
