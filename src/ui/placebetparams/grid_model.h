#pragma once
// The table models of the online-bet grids and the odds settings tables: plain rows of texts
// that the page replaces on the UI thread, followed by the rows-reset event.

#include <vector>

#include "siterows/placebetparams_grid.h"
#include "ui/rowsmodel/text_table_model.h"

namespace vo28::ui::placebetparams {

class GridModel : public TextTableModel {
  Q_OBJECT

 public:
  explicit GridModel(int columns, QObject* parent = nullptr) : TextTableModel(columns, parent) {}

  // Replaces the rows and publishes the reset.
  void SetRows(siterows::placebetparams::Rows rows);
  const siterows::placebetparams::Rows& Rows() const { return rows_; }

  int RowCount() const override { return static_cast<int>(rows_.size()); }
  std::string Value(int row, int col) const override;

 private:
  siterows::placebetparams::Rows rows_;
};

// Code, name and odds of a plane's stored odds.
class OddsViewModel : public TextTableModel {
  Q_OBJECT

 public:
  explicit OddsViewModel(QObject* parent = nullptr) : TextTableModel(3, parent) {}

  void SetRows(std::vector<siterows::placebetparams::OddsViewRow> rows);
  const std::vector<siterows::placebetparams::OddsViewRow>& Rows() const { return rows_; }

  int RowCount() const override { return static_cast<int>(rows_.size()); }
  std::string Value(int row, int col) const override;

 private:
  std::vector<siterows::placebetparams::OddsViewRow> rows_;
};

}  // namespace vo28::ui::placebetparams
