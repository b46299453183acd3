#pragma once
// The settled and the unsettled bet lists of the member site share one answer form: a
// list of bets, a sum object and paging figures, under keys that vary between sites.
// This is the reader of that form; the two lists differ only in the names and texts of
// a `BetListSpec` (see betchecked.h and unsettled.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "siterows/answerparse.h"

namespace vo28::siterows::answerparse {

// One row of a bet-list table.
struct BetRow {
  std::string OrderNo;
  std::string BetTime;
  std::string Issue;  // the issue (settled) or the lottery type (unsettled)
  std::string ContentOdds;
  std::string Pan;
  std::string BetAmt;
  std::string RebatePct;
  std::string Result;  // win or loss (settled) or the amount that can be won (unsettled)
  bool IsSummary = false;
  bool IsNoData = false;
  std::string KeyCode;  // the site's code of the bet target, when the list gives one (not shown)

  bool operator==(const BetRow&) const = default;
};

// The rows of one answer and its paging figures. The last row is always the summary row;
// with no usable bet the rows are exactly the no-data row and the summary row.
struct BetListResult {
  std::vector<BetRow> Rows;
  std::int64_t TotalCount = 0;
  std::int64_t StartIndex = 0;
  std::int64_t PageRows = 15;
};

// What tells one list from the other.
struct BetListSpec {
  Names issueNames;
  Names rebateNames;
  Names resultNames;
  std::string_view summaryLabel;  // fmt format with the count, such as "总计：{} 笔"
  Names summaryAmountNames;
  Names summaryRebateNames;        // empty: the summary shows no rebate
  Names summaryResultNames;
  Names summaryResultExactKeys;    // tried when the picked result is blank (may be empty)
  std::string_view noDataText;
  std::string_view unrecognisedText;
};

// Reads one answer of the list that `shape` describes.
Result<BetListResult> ParseBetList(std::string_view body, const BetListSpec& shape);

// The text of column `col` (0 order number ... 7 result) of row `row`; "" outside.
std::string BetCellText(const std::vector<BetRow>& rows, int row, int col);
inline constexpr int kBetColumns = 8;

}  // namespace vo28::siterows::answerparse
