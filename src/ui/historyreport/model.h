/*
 * Shows history report rows as a text table: the base model takes its column count from kColumns
 * and asks Value for each cell of Rows.
 */
#pragma once
// The table model of the history report page.

#include <vector>

#include "siterows/historyreport.h"
#include "ui/rowsmodel/text_table_model.h"

namespace vo28::ui::historyreport {

class Model : public TextTableModel {
  Q_OBJECT

 public:
  explicit Model(QObject* parent = nullptr) : TextTableModel(siterows::historyreport::kColumns, parent) {}

  std::vector<siterows::historyreport::Row> Rows;

  int RowCount() const override;
  std::string Value(int row, int col) const override { return siterows::historyreport::Value(Rows, row, col); }
};

}  // namespace vo28::ui::historyreport
