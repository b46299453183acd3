#pragma once
// The table model of the unsettled page.

#include <vector>

#include "siterows/unsettled.h"
#include "ui/rowsmodel/text_table_model.h"

namespace vo28::ui::unsettled {

class Model : public TextTableModel {
  Q_OBJECT

 public:
  explicit Model(QObject* parent = nullptr) : TextTableModel(siterows::answerparse::kBetColumns, parent) {}

  std::vector<siterows::unsettled::Row> Rows;

  int RowCount() const override;
  std::string Value(int row, int col) const override { return siterows::unsettled::Value(Rows, row, col); }
};

}  // namespace vo28::ui::unsettled
