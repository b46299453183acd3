#pragma once
// What the draw-results polling needs from the window: a log line, and a way to hand the
// rows for the table to the UI thread. Called from the polling task; implementations post.
#include <string>
#include <vector>

#include "siterows/lotteryresult.h"

namespace vo28::draws {

class Host {
 public:
  virtual ~Host() = default;
  virtual void LogLine(const std::string& line) = 0;
  // The rows the table should show now (posted to the UI thread by the window).
  virtual void ShowRows(std::vector<siterows::lotteryresult::Row> rows) = 0;
};

}  // namespace vo28::draws
