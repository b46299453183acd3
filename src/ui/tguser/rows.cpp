#include "ui/tguser/rows.h"

#include "core/format.h"
#include "follow/helpers.h"

namespace vo28::ui::tguser {

Row RowFromUser(const model::TGUser& u) {
  Row r;
  r.ID = u.ID;
  r.FullName = u.FullName;
  r.Username = u.Username;
  r.UserID = std::to_string(u.TGUserID);
  r.CNY = u.USDTBalance;
  r.CreatedAt = u.CreatedAtRaw;
  r.BetMode = ToLowerASCII(TrimSpace(u.BetMode)) == "reverse" ? "反投" : "跟投";
  r.BetRatio = follow::formatBetRatioPercent(u.BetRatio);
  r.BetStatus = u.BetEnabled != 0 ? "开启" : "关闭";
  return r;
}

std::string Traits::Cell(const Row& r, int col) {
  switch (col) {
    case 1: return r.FullName;
    case 2: return r.Username;
    case 3: return r.UserID;
    case 4: return r.CNY;
    case 5: return r.BetMode;
    case 6: return r.BetRatio;
    case 7: return r.BetStatus;
    case 8: return r.CreatedAt;
    default: return "";
  }
}

}  // namespace vo28::ui::tguser
