#pragma once
// The member site's history report (bets per day over a range of dates, with a total)
// as table rows: one row per day and a total row last.
//
// Accepted shapes: the envelope whose `data` elements carry day rows under `betList` and
// a total under `sum`; a bare array of day rows; an array of day rows under a wrapper key,
// possibly nested, with a total object beside it.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "siterows/answerparse.h"

namespace vo28::siterows::historyreport {

struct Row {
  std::string Date;  // as the site writes it; "总计" on the total row, "暂无数据" on the no-data row
  std::string Count;
  std::string BetAmt;
  std::string ValidAmt;
  std::string Rebate;
  std::string Result;
  bool IsTotal = false;

  bool operator==(const Row&) const = default;
};

// The report rows of an answer. Errors: "响应为空", "解析 JSON: ...",
// "未找到投注历史数据数组（请确认接口返回结构）".
Result<std::vector<Row>> ParseRowsFromJSON(std::string_view body);

// The text of a cell: 0 date, 1 count, 2 bet amount, 3 valid amount, 4 rebate, 5 result;
// "" outside the rows or columns.
std::string Value(const std::vector<Row>& rows, int row, int col);
inline constexpr int kColumns = 6;

namespace detail {
// One day object as a row, or none when it carries none of the six fields.
std::optional<Row> mapToRow(const answerparse::Json& object);
}  // namespace detail

}  // namespace vo28::siterows::historyreport
