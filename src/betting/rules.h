#pragma once
// The one place where a bet code is judged against a draw and a bet is paid out locally:
// simulated records, the local real profit, the previous-issue table and the martingale
// ladders all evaluate orders with these rules. Money is exact: amounts in cents, odds in
// ten-thousandths.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/money.h"
#include "model/issue.h"

namespace vo28::betting {

// Issue numbers are compared after normalising (model/issue.h).
using model::normalizeIssue;

// The three balls of one draw: first (百位), second (十位), third (个位).
struct aiDraw {
  std::int64_t A = 0;
  std::int64_t B = 0;
  std::int64_t C = 0;

  bool operator==(const aiDraw&) const = default;
};

// Whether the code (trimmed, upper-cased) wins on the draw.
bool hitForCode(std::string_view keyCode, const aiDraw& d);

// A dragon or a tiger bet: the code contains "LHH_" and ends in "_L" or "_H" (LHH_HE is not one).
bool isLHHCode(std::string_view keyCode);

// Odds as a whole number of ten-thousandths (1.98 is 19800).
using OddsE4 = std::int64_t;

// Reads odds text exactly ("1.98", " 13.5 ", "800"); nothing for blank or unreadable text.
// More than four decimals round half away from zero.
std::optional<OddsE4> ParseOdds(std::string_view text);
// The odds of a number (its shortest decimal text).
std::optional<OddsE4> OddsFromDouble(double v);

struct SettleOutcome {
  bool won = false;     // true for "中" and "回本"
  std::string outcome;  // "中", "回本" or "挂"
  Cents profit = 0;     // money won, 0, or the stake lost (negative)

  bool operator==(const SettleOutcome&) const = default;
};

// What a bet pays. On JND282 the sums 13 and 14 have their own outcomes (ZH8 at 14 and ZH9
// at 13 give the stake back; DX1/DS4 at 14 and DX2/DS3 at 13 pay 0.6 of the amount); a
// dragon or tiger bet on a draw whose first and third balls are equal is refunded; any other
// hit pays (odds − 1) × amount (0 for odds of 0 or less), a miss loses the amount. The profit
// is rounded to the cent, half away from zero.
SettleOutcome simSettleOutcome(std::string_view lotteryType, std::string_view keyCode, std::int64_t a,
                               std::int64_t b, std::int64_t c, Cents amount, OddsE4 odds);
// The same for amounts and odds held as numbers.
SettleOutcome simSettleOutcome(std::string_view lotteryType, std::string_view keyCode, std::int64_t a,
                               std::int64_t b, std::int64_t c, double amount, double odds);

// The three balls of a stored open result: ",", " ", "|", ";", "+" and "-" separate; the
// first three parts that are decimal integers are taken (not range-checked); fewer than
// three give nothing.
std::optional<aiDraw> threeIntsFromOpenResult(std::string_view openResult);

// A decimal integer with an optional sign and nothing else; nothing on overflow.
std::optional<std::int64_t> parseDecimalInt(std::string_view s);

}  // namespace vo28::betting
