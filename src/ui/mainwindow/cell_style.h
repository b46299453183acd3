#pragma once
// Cell colours of result tables. A styler answers the text colour of one cell (none keeps the
// table's default); a model wrapped in CellStyled hands it to every table that shows the model
// through Qt::ForegroundRole, so the colouring stays with the rows whichever page shows them.
#include <functional>
#include <optional>
#include <string>

#include <QBrush>
#include <QColor>
#include <QModelIndex>
#include <QVariant>

namespace vo28::ui::mainwindow {

using CellStyler = std::function<std::optional<QColor>(int row, int col)>;
// The text of the row being painted (the empty text for a row outside the model).
using RowText = std::function<std::string(int row)>;

// The text colour of winning rows: red.
QColor winRowTextColor();

// Every cell of a row whose text shows a win (rowHasWin) in the win colour. No styler without
// a text function.
CellStyler styleWinRow(RowText text_of_row);
// Every cell of a row whose text is a positive amount (rowIsPositive) in the win colour.
CellStyler stylePositiveRow(RowText text_of_row);

// A table model whose cells take their text colour from `CellStyle`.
template <class Model>
class CellStyled : public Model {
 public:
  using Model::Model;

  CellStyler CellStyle;

  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::ForegroundRole) return Model::data(index, role);
    if (!CellStyle || !index.isValid()) return {};
    if (auto c = CellStyle(index.row(), index.column())) return QBrush(*c);
    return {};
  }
};

}  // namespace vo28::ui::mainwindow
