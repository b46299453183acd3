#pragma once
// Column widths of the window's tables: fixed base widths, spare pixels handed out one at a
// time along a grow order. Pure functions; the Qt side that applies them lives in main_view.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vo28::ui::mainwindow {

struct SpreadSpec {
  std::string_view name;
  std::vector<int> base;
  std::vector<int> grow;  // positions may repeat
  // A column that gives up width when the table is narrower than the base sum, down to its
  // floor, before the table scrolls (-1: none).
  int shrink = -1;
  int shrinkFloor = 0;
};

// The spread tables (every table but the statistics and the account table).
const SpreadSpec& ReportSpec();
const SpreadSpec& SettledSpec();
const SpreadSpec& UnsettledSpec();
const SpreadSpec& TGUserSpec();
const SpreadSpec& MVUserSpec();
const SpreadSpec& SimRecordSpec();
const SpreadSpec& CurrentIssueOrdersSpec();
const SpreadSpec& PreviousIssueOrdersSpec();
const SpreadSpec& HomeRecentDrawsSpec();
const SpreadSpec& LotteryHistorySpec();

// Base widths plus spare pixels along the grow order; none when the width is 0 or less.
// Below the base sum the base widths come back unchanged (the table scrolls).
std::optional<std::vector<int>> spreadWidths(const SpreadSpec& shape, int available);

// The home statistics table: grows like a spread table, shrinks towards its minimum widths
// between the minimum and the base sum, keeps its base widths below the minimum sum.
std::optional<std::vector<int>> accountStatsWidths(int available);
inline constexpr int kStatsColumns = 8;

// The account table: the URL column takes what is left (20 … 260), the rest is spread.
std::vector<int> accountTableWidths(int available);
inline constexpr int kAccountTableColumns = 14;

// Greatest of the table's, the page's and the window's (minus 48) client widths.
int availableWidth(int table_width, std::optional<int> page_width, std::optional<int> window_width);

}  // namespace vo28::ui::mainwindow
