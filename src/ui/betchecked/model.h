#pragma once
// The table model of the settled-today page.

#include <vector>

#include "ui/betchecked/parse.h"
#include "ui/rowsmodel/text_table_model.h"

namespace vo28::ui::betchecked {

class Model : public TextTableModel {
  Q_OBJECT

 public:
  explicit Model(QObject* parent = nullptr) : TextTableModel(answerparse::kBetColumns, parent) {}

  std::vector<Row> Rows;

  int RowCount() const override;
  std::string Value(int row, int col) const override { return betchecked::Value(Rows, row, col); }
};

}  // namespace vo28::ui::betchecked
