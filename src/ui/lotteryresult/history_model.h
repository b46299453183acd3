#pragma once
// The table model of the draw-results page and of the home page's recent draws.

#include <vector>

#include "ui/lotteryresult/parse.h"
#include "ui/rowsmodel/text_table_model.h"

namespace vo28::ui::lotteryresult {

class HistoryModel : public TextTableModel {
  Q_OBJECT

 public:
  explicit HistoryModel(QObject* parent = nullptr) : TextTableModel(kColumns, parent) {}

  // The draws shown, in the order the owner supplies them.
  std::vector<Row> Rows;

  int RowCount() const override;
  std::string Value(int row, int col) const override { return lotteryresult::Value(Rows, row, col); }
};

}  // namespace vo28::ui::lotteryresult
