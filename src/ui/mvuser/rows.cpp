#include "ui/mvuser/rows.h"

#include "core/format.h"
#include "follow/helpers.h"

namespace vo28::ui::mvuser {

Row RowFromUser(const model::MVUser& u) {
  Row r;
  r.UserID = u.UserID;
  r.Account = u.Account;
  r.NickName = u.NickName;
  r.TGAccount = u.TGAccount;
  r.Balance = u.Balance;
  r.BetMode = ToLowerASCII(TrimSpace(u.BetMode)) == "reverse" ? "反投" : "跟投";
  r.BetRatio = follow::formatBetRatioPercent(u.BetRatio);
  r.BetStatus = u.BetEnabled != 0 ? "开启" : "关闭";
  r.CreatedAt = u.CreatedAtRaw;
  return r;
}

std::string Traits::Cell(const Row& r, int col) {
  switch (col) {
    case 1: return r.NickName;
    case 2: return r.Account;
    case 3: return r.TGAccount;
    case 4: return r.Balance;
    case 5: return r.BetMode;
    case 6: return r.BetRatio;
    case 7: return r.BetStatus;
    case 8: return r.CreatedAt;
    default: return "";
  }
}

}  // namespace vo28::ui::mvuser
