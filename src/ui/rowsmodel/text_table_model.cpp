#include "ui/rowsmodel/text_table_model.h"

namespace vo28::ui {

TextTableModel::TextTableModel(int columns, QObject* parent) : QAbstractTableModel(parent), columns_(columns) {}

int TextTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount(); }

int TextTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return QString::fromStdString(Value(index.row(), index.column()));
}

void TextTableModel::PublishRowsChanged(int from, int to) {
  if (from > to || columns_ <= 0) return;
  emit dataChanged(index(from, 0), index(to, columns_ - 1));
}

}  // namespace vo28::ui
