#pragma once
// The settled bets of today (the site's getBetChecked answer) as table rows.

#include <string_view>

#include "siterows/betlist.h"

namespace vo28::siterows::betchecked {

using Row = answerparse::BetRow;
using ParseResult = answerparse::BetListResult;

// The rows (data rows in the site's order, or the no-data row, then the summary row)
// and the paging figures of one answer; errors "响应为空", "解析 JSON: ...",
// "未识别 getBetChecked 数据结构".
Result<ParseResult> ParseGetBetCheckedJSON(std::string_view body);

// The text of a cell: 0 order number, 1 bet time, 2 issue, 3 content, 4 handicap,
// 5 amount, 6 rebate, 7 win or loss; "" outside the rows or columns.
inline std::string Value(const std::vector<Row>& rows, int row, int col) {
  return answerparse::BetCellText(rows, row, col);
}

}  // namespace vo28::siterows::betchecked
