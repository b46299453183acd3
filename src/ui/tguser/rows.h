#pragma once
// One TG user as the TG-user page shows it, and the page's checkable models (check marks kept
// by the user's row id).

#include <cstdint>
#include <string>

#include "model/followed_user.h"
#include "ui/rowsmodel/checked_rows_model.h"

namespace vo28::ui::tguser {

struct Row {
  std::int64_t ID = 0;
  std::string FullName;
  std::string Username;
  std::string UserID;
  std::string CNY;
  std::string CreatedAt;
  std::string BetMode;    // "跟投" or "反投"
  std::string BetRatio;   // ends in "%"
  std::string BetStatus;  // "开启" or "关闭"

  bool operator==(const Row&) const = default;
};

// The row of a stored user.
Row RowFromUser(const model::TGUser& u);

struct Traits {
  using Row = tguser::Row;
  static constexpr int kColumns = 9;
  static std::int64_t Key(const Row& r) { return r.ID; }
  static std::string Cell(const Row& r, int col);
};

// The page's model (reports check changes) and the selected-users dialog's model (its own
// check set, no callback).
class Model : public CheckedRowsModel<Traits> {
 public:
  Model() : CheckedRowsModel<Traits>(true) {}
};
class SelectedListModel : public CheckedRowsModel<Traits> {
 public:
  SelectedListModel() : CheckedRowsModel<Traits>(false) {}
};

}  // namespace vo28::ui::tguser
