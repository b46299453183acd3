#pragma once
// The table model of the unsettled page.

#include <vector>

#include "ui/unsettled/parse.h"
#include "ui/rowsmodel/text_table_model.h"

namespace vo28::ui::unsettled {

class Model : public TextTableModel {
  Q_OBJECT

 public:
  explicit Model(QObject* parent = nullptr) : TextTableModel(answerparse::kBetColumns, parent) {}

  std::vector<Row> Rows;

  int RowCount() const override;
  std::string Value(int row, int col) const override { return unsettled::Value(Rows, row, col); }
};

}  // namespace vo28::ui::unsettled
