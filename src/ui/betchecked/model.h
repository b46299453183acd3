/*
 * Shows settled-today bet rows as a text table whose column count comes from kBetColumns and whose
 * cells come from siterows::betchecked::Value over Rows.
 */
#pragma once
// The table model of the settled-today page.

#include <vector>

#include "siterows/betchecked.h"
#include "ui/rowsmodel/text_table_model.h"

namespace vo28::ui::betchecked {

class Model : public TextTableModel {
  Q_OBJECT

 public:
  explicit Model(QObject* parent = nullptr) : TextTableModel(siterows::answerparse::kBetColumns, parent) {}

  std::vector<siterows::betchecked::Row> Rows;

  int RowCount() const override;
  std::string Value(int row, int col) const override { return siterows::betchecked::Value(Rows, row, col); }
};

}  // namespace vo28::ui::betchecked
