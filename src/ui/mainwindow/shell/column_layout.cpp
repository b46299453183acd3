/*
 * Computes the pixel widths of the window's table columns from fixed base widths and an available
 * width, without touching any widget. Each table's shape is a SpreadSpec built once as a
 * function-local static. spreadWidths turns a shape into widths: it may first shrink one column,
 * then hands out spare pixels in turn along the grow order through handOut. The statistics and
 * account tables follow their own rules, and availableWidth picks the width every table is given.
 */
#include "ui/mainwindow/shell/column_layout.h"

#include <algorithm>
#include <numeric>

namespace vo28::ui::mainwindow {

namespace {

int sum(const std::vector<int>& v) { return std::accumulate(v.begin(), v.end(), 0); }

// Spare pixels go one at a time, cycling through order, so a position listed twice gets twice the
// share. For example, spare 5 with order {5, 2, 3} adds 2 to column 5, 2 to column 2 and 1 to
// column 3. An empty order leaves the widths as they are.
void handOut(std::vector<int>& w, const std::vector<int>& order, int spare) {
  if (order.empty()) return;
  for (int j = 0; j < spare; ++j) w[order[static_cast<std::size_t>(j) % order.size()]] += 1;
}

}  // namespace

const SpreadSpec& ReportSpec() {
  static const SpreadSpec s{"report", {100, 56, 88, 88, 72, 88}, {5, 2, 3, 0, 4, 1}};
  return s;
}
const SpreadSpec& SettledSpec() {
  static const SpreadSpec s{"settled", {88, 132, 72, 200, 72, 80, 64, 72}, {3, 0, 1, 5, 2, 7, 4, 6}};
  return s;
}
const SpreadSpec& UnsettledSpec() {
  static const SpreadSpec s{"unsettled", {88, 132, 72, 200, 72, 80, 64, 92}, {3, 0, 1, 5, 7, 2, 4, 6}};
  return s;
}
const SpreadSpec& TGUserSpec() {
  static const SpreadSpec s{"tguser", {36, 160, 160, 130, 100, 90, 90, 80, 160}, {1, 2, 8, 3, 4, 5, 6, 7, 0}};
  return s;
}
const SpreadSpec& MVUserSpec() {
  static const SpreadSpec s{"mvuser", {36, 150, 140, 140, 110, 90, 90, 70, 160}, {1, 2, 3, 8, 4, 5, 6, 7, 0}};
  return s;
}
const SpreadSpec& SimRecordSpec() {
  static const SpreadSpec s{"simrecord",
                            {118, 90, 96, 150, 90, 84, 420, 92, 104, 88, 78},
                            {6, 6, 6, 6, 3, 0, 8, 1, 2, 4, 5, 9, 10, 7},
                            // The order contents give up width first: on a 1366-pixel screen
                            // the base sum (1410) is wider than the page, and the last columns
                            // (state, sent) would scroll out of sight.
                            6,
                            200};
  return s;
}
const SpreadSpec& CurrentIssueOrdersSpec() {
  static const SpreadSpec s{"current_orders", {90, 96, 56, 66, 110, 64, 52}, {4, 0, 1, 3, 5, 2, 6}};
  return s;
}
const SpreadSpec& PreviousIssueOrdersSpec() {
  static const SpreadSpec s{"previous_orders", {80, 92, 56, 60, 100, 58, 66, 50, 52}, {4, 0, 1, 6, 5, 2, 3, 8, 7}};
  return s;
}
const SpreadSpec& HomeRecentDrawsSpec() {
  static const SpreadSpec s{"recent_draws", {72, 1, 46, 46, 46, 46, 46, 46, 56}, {0, 8, 5, 6, 7, 2, 3, 4}};
  return s;
}
const SpreadSpec& LotteryHistorySpec() {
  static const SpreadSpec s{"lottery_history", {72, 100, 46, 46, 46, 46, 46, 46, 56}, {1, 0, 8, 5, 6, 7, 2, 3, 4}};
  return s;
}

std::optional<std::vector<int>> spreadWidths(const SpreadSpec& shape, int available) {
  if (available <= 0) return std::nullopt;
  std::vector<int> w = shape.base;
  const int need = sum(w) - available;
  // The shrink column gives up no more than its width above shrinkFloor. For simrecord at 1300
  // pixels, need is 110 and column 6 drops from 420 to 310. At 1100 pixels it stops at 200, the
  // sum stays 1190 and no pixels are spare.
  if (need > 0 && shape.shrink >= 0) {
    auto& c = w[static_cast<std::size_t>(shape.shrink)];
    c -= std::min(need, std::max(0, c - shape.shrinkFloor));
  }
  handOut(w, shape.grow, std::max(0, available - sum(w)));
  return w;
}

std::optional<std::vector<int>> accountStatsWidths(int available) {
  static const std::vector<int> base = {90, 96, 80, 80, 80, 80, 88, 88};
  static const std::vector<int> minw = {60, 72, 72, 72, 72, 72, 72, 72};
  static const std::vector<int> order = {0, 6, 7, 2, 3, 4, 5};
  if (available < 1) return std::nullopt;
  std::vector<int> w = base;
  const int baseSum = sum(base);
  const int minSum = sum(minw);
  if (available >= baseSum) {
    handOut(w, order, available - baseSum);
  } else if (available >= minSum) {
    int need = baseSum - available;
    const int totalRoom = baseSum - minSum;
    int taken = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      int room = base[i] - minw[i];
      if (room <= 0) continue;
      // Each column first gives a share of need in proportion to its room, rounded down, and the
      // loop below takes the rest one pixel at a time along order. At 600 pixels, need 82 takes 78
      // in shares and the last 4 from columns 0, 6, 7 and 2, so the widths sum to exactly 600.
      int give = std::min(room, static_cast<int>(static_cast<double>(need) * room / totalRoom));
      w[i] -= give;
      taken += give;
    }
    need -= taken;
    while (need > 0) {
      bool took = false;
      for (int c : order) {
        if (need == 0) break;
        if (w[c] > minw[c]) {
          --w[c];
          --need;
          took = true;
        }
      }
      if (!took) break;
    }
  }
  return w;
}

std::vector<int> accountTableWidths(int available) {
  std::vector<int> w = {36, 100, 90, 0, 74, 50, 74, 74, 66, 96, 96, 64, 64, 64};
  static const std::vector<int> order = {1, 13, 11, 12, 8, 9, 10, 6, 7, 4, 2, 5};
  // Column 3 takes whatever width the others leave, never less than 20. Above 260 the surplus goes
  // to the listed columns. At 1300 pixels the others sum to 948, so the 92 pixels above 260 give
  // each of the 12 listed columns 7, and the first 8 in order get one more.
  int url = std::max(20, available - sum(w));
  if (url > 260) {
    handOut(w, order, url - 260);
    url = 260;
  }
  w[3] = url;
  return w;
}

int availableWidth(int table_width, std::optional<int> page_width, std::optional<int> window_width) {
  int a = std::max(0, table_width);
  if (page_width) a = std::max(a, *page_width);
  if (window_width) a = std::max(a, *window_width - 48);
  return a;
}

}  // namespace vo28::ui::mainwindow
