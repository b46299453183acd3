#pragma once
// The bets not yet settled (the site's getUncheckBetList answer) as table rows.

#include <string_view>

#include "siterows/betlist.h"

namespace vo28::siterows::unsettled {

using Row = answerparse::BetRow;
using ParseResult = answerparse::BetListResult;

// The rows (data rows in the site's order, or the no-data row, then the summary row)
// and the paging figures of one answer; errors "响应为空", "解析 JSON: ...",
// "未识别 getUncheckBetList 数据结构".
Result<ParseResult> ParseGetUncheckBetListJSON(std::string_view body);

// The text of a cell: 0 order number, 1 bet time, 2 lottery type, 3 content, 4 handicap,
// 5 amount, 6 rebate, 7 amount that can be won; "" outside the rows or columns.
inline std::string Value(const std::vector<Row>& rows, int row, int col) {
  return answerparse::BetCellText(rows, row, col);
}

}  // namespace vo28::siterows::unsettled
