#pragma once
// One partner user as the partner-user page shows it, and the page's checkable models (check
// marks kept by the partner's user id).

#include <cstdint>
#include <string>

#include "model/followed_user.h"
#include "ui/rowsmodel/checked_rows_model.h"

namespace vo28::ui::mvuser {

struct Row {
  std::int64_t UserID = 0;
  std::string Account;
  std::string NickName;
  std::string TGAccount;
  std::string Balance;
  std::string BetMode;    // "跟投" or "反投"
  std::string BetRatio;   // ends in "%"
  std::string BetStatus;  // "开启" or "关闭"
  std::string CreatedAt;

  bool operator==(const Row&) const = default;
};

Row RowFromUser(const model::MVUser& u);

struct Traits {
  using Row = mvuser::Row;
  static constexpr int kColumns = 9;
  static std::int64_t Key(const Row& r) { return r.UserID; }
  static std::string Cell(const Row& r, int col);
};

class Model : public CheckedRowsModel<Traits> {
 public:
  Model() : CheckedRowsModel<Traits>(true) {}
};
class SelectedListModel : public CheckedRowsModel<Traits> {
 public:
  SelectedListModel() : CheckedRowsModel<Traits>(false) {}
};

}  // namespace vo28::ui::mvuser
