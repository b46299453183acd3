#pragma once
// The table models of the home page's current-issue and previous-issue order tables.
#include <vector>

#include "records/home_orders.h"
#include "ui/rowsmodel/text_table_model.h"

namespace vo28::ui::homeorders {

class CurrentIssueOrdersModel : public TextTableModel {
  Q_OBJECT

 public:
  explicit CurrentIssueOrdersModel(QObject* parent = nullptr) : TextTableModel(7, parent) {}
  std::vector<records::homeorders::CurrentIssueOrderRow> Rows;
  int RowCount() const override;
  std::string Value(int row, int col) const override;
};

class PreviousIssueOrdersModel : public TextTableModel {
  Q_OBJECT

 public:
  explicit PreviousIssueOrdersModel(QObject* parent = nullptr) : TextTableModel(9, parent) {}
  std::vector<records::homeorders::PreviousIssueOrderRow> Rows;
  int RowCount() const override;
  std::string Value(int row, int col) const override;
};

}  // namespace vo28::ui::homeorders
