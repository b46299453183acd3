#pragma once
// The table model of the draw-results page and of the home page's recent draws.

#include <vector>

#include "siterows/lotteryresult.h"
#include "ui/rowsmodel/text_table_model.h"

namespace vo28::ui::lotteryresult {

class HistoryModel : public TextTableModel {
  Q_OBJECT

 public:
  explicit HistoryModel(QObject* parent = nullptr) : TextTableModel(siterows::lotteryresult::kColumns, parent) {}

  // The draws shown, in the order the owner supplies them.
  std::vector<siterows::lotteryresult::Row> Rows;

  int RowCount() const override;
  std::string Value(int row, int col) const override { return siterows::lotteryresult::Value(Rows, row, col); }
};

}  // namespace vo28::ui::lotteryresult
