#pragma once
#include <string>

namespace vo28::repo {

// One stored draw, as the site gives it. A row is identified by account id, lottery type
// and issue.
struct LotteryDraw {
  std::string Issue;
  std::string DrawTime;
  std::string OpenResult;  // blank before the draw
  std::string Dayweek;
  long long Status = 0;

  bool operator==(const LotteryDraw&) const = default;
};

}  // namespace vo28::repo
