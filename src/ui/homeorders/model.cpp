/*
 * Formats the home page's order rows for two text tables, one for the current issue and one for
 * the previous issue, mapping each column number to one field of a row. The previous-issue table
 * puts profit and hit status before the bet environment, so its environment column is 8 instead of
 * 6. A row or column out of range gives empty text.
 */
#include "ui/homeorders/model.h"

#include <climits>

namespace vo28::ui::homeorders {

// The row count is capped at INT_MAX, so Value's range check also stays within int.
int CurrentIssueOrdersModel::RowCount() const { return Rows.size() > INT_MAX ? INT_MAX : static_cast<int>(Rows.size()); }

std::string CurrentIssueOrdersModel::Value(int row, int col) const {
  if (row < 0 || row >= RowCount()) return "";
  const auto& r = Rows[row];
  switch (col) {
    case 0: return r.Username;
    case 1: return r.Issue;
    case 2: return r.Source;
    case 3: return r.Play;
    case 4: return r.BetItem;
    case 5: return r.Amount;
    case 6: return records::homeorders::displayBetEnv(r.BetEnv);
    default: return "";
  }
}

int PreviousIssueOrdersModel::RowCount() const { return Rows.size() > INT_MAX ? INT_MAX : static_cast<int>(Rows.size()); }

std::string PreviousIssueOrdersModel::Value(int row, int col) const {
  if (row < 0 || row >= RowCount()) return "";
  const auto& r = Rows[row];
  switch (col) {
    case 0: return r.Username;
    case 1: return r.Issue;
    case 2: return r.Source;
    case 3: return r.Play;
    case 4: return r.BetItem;
    case 5: return r.Amount;
    case 6: return r.Profit;
    case 7: return r.HitStatus;
    case 8: return records::homeorders::displayBetEnv(r.BetEnv);
    default: return "";
  }
}

}  // namespace vo28::ui::homeorders
