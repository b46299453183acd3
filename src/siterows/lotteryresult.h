#pragma once
// Draw results of the member site as table rows: the issue, a display time, the three
// balls and the derived columns (sum, big/small, odd/even, extreme, combination, triple).
//
// The site's draw-history answer comes in many shapes (a bare array, an array under one of
// many wrapper keys or nested several objects deep, JSON text inside a string, an object
// whose values are the draws); `ParseRowsFromJSON` accepts them all. The same row is built
// from a stored draw by `RowFromPersisted`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "repo/lottery_draw.h"
#include "siterows/answerparse.h"

namespace vo28::siterows::lotteryresult {

// A colour laid out 0x00BBGGRR (red in the low byte).
using Colour = std::uint32_t;

inline constexpr Colour kBallLowColour = 0x00FF782F;   // RGB(47,120,255): a ball below 5
inline constexpr Colour kBallHighColour = 0x004535DC;  // RGB(220,53,69): a ball of 5 or more
inline constexpr Colour kZhTieColour = 0x00288200;     // RGB(0,130,40): a combination with 和
inline constexpr Colour kZhBigColour = 0x002828C8;     // RGB(200,40,40): a big combination
inline constexpr Colour kZhSmallColour = 0x00C85A1E;   // RGB(30,90,200): a small combination

// One draw as shown in the draw tables.
struct Row {
  std::string Issue;     // trimmed; "--" when the source gives none
  std::string DateTime;  // display time
  std::array<std::string, 3> BallText;
  std::array<Colour, 3> BallBG{};
  std::string Sum;
  std::string Dx;  // 大 / 小
  std::string Ds;  // 单 / 双
  std::string Jz;  // 极小 / 极大 / --
  std::string Zh;  // Dx + Ds, with 和 at the sums 13 and 14
  std::string Bz;  // 豹子 / --
  Colour ZhColor = 0;
  // What the callers store (the other fields are for display only).
  std::string DBDrawTime;
  std::string DBOpenResult;
  std::string DBDayweek;
  std::int64_t DBStatus = 0;

  // The stored form of this draw.
  repo::LotteryDraw ToLotteryDraw() const { return {Issue, DBDrawTime, DBOpenResult, DBDayweek, DBStatus}; }

  bool operator==(const Row&) const = default;
};

using Numbers = std::array<std::int64_t, 3>;

// Every draw row of an answer in the source's order; an empty list is no error. Errors:
// "响应为空", "解析 JSON: ...", "未找到开奖记录数组（请确认接口返回结构）" and
// "接口返回了 %d 条对象，但缺少可识别的开奖号码字段（...）".
Result<std::vector<Row>> ParseRowsFromJSON(std::string_view body);

// The row of a stored draw; none when the open result does not give three numbers.
std::optional<Row> RowFromPersisted(std::string_view issue, std::string_view drawTime, std::string_view openResult,
                                    std::string_view dayweek);

// The three numbers of an open-code text ("3,5,9", "3+5+9", "3 5 9", "359", ...), or none.
std::optional<Numbers> parseFromOpenCode(std::string_view text);

// Writes Sum, Dx, Ds, Jz, Zh, Bz and ZhColor of `row` for the numbers a, b, c.
void FillDerived(std::int64_t a, std::int64_t b, std::int64_t c, Row& row);

// The text of a cell: 0 issue, 1 time, 2-4 balls, 5 sum, 6 big/small, 7 odd/even,
// 8 extreme, 9 combination, 10 triple; "" outside the rows or columns.
std::string Value(const std::vector<Row>& rows, int row, int col);
inline constexpr int kColumns = 11;

// The steps of the parser, open for the tests.
namespace detail {
using answerparse::Json;
std::string formatDrawTime(std::string_view text);
std::optional<Numbers> pickThreeInts(const Json& object);
std::optional<Row> mapToRow(const Json& object);
bool looksLikeDrawRow(const Json& object);
}  // namespace detail

}  // namespace vo28::siterows::lotteryresult
