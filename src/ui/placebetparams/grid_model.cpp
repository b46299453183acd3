#include "ui/placebetparams/grid_model.h"

namespace vo28::ui::placebetparams {

void GridModel::SetRows(siterows::placebetparams::Rows rows) {
  BeginRowsReset();
  rows_ = std::move(rows);
  EndRowsReset();
}

std::string GridModel::Value(int row, int col) const {
  if (row < 0 || row >= RowCount() || col < 0) return {};
  const auto& r = rows_[static_cast<std::size_t>(row)];
  if (col >= static_cast<int>(r.size())) return {};
  return r[static_cast<std::size_t>(col)];
}

void OddsViewModel::SetRows(std::vector<siterows::placebetparams::OddsViewRow> rows) {
  BeginRowsReset();
  rows_ = std::move(rows);
  EndRowsReset();
}

std::string OddsViewModel::Value(int row, int col) const {
  if (row < 0 || row >= RowCount()) return {};
  const auto& r = rows_[static_cast<std::size_t>(row)];
  switch (col) {
    case 0: return r.Code;
    case 1: return r.Name;
    case 2: return r.Odds;
    default: return {};
  }
}

}  // namespace vo28::ui::placebetparams
