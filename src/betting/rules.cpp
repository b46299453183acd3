/*
 * Judges a bet code against a three-ball draw and computes what a bet pays, all in integer money.
 * hitForCode works on the 128-bit sum of the balls and on single balls picked by ballOf.
 * simSettleOutcome adds the JND282 sum-13/14 exceptions and the dragon/tiger refund on top of that
 * hit test, then scales the stake through mulDivRound. parseDecimalInt is the strict integer
 * reader behind the numeric tails of codes and behind threeIntsFromOpenResult.
 */
#include "betting/rules.h"

#include <cstdlib>

#include "core/format.h"
#include "core/odds.h"

namespace vo28::betting {
namespace {

using i128 = __int128;

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// round(a * num / den), half away from zero (den > 0).
Cents mulDivRound(Cents a, std::int64_t num, std::int64_t den) {
  // The product is formed in 128 bits, so amount times odds cannot overflow. Rounding the
  // magnitude and restoring the sign gives half away from zero. For example, 1000 cents at odds
  // 19800 gives (9800000+5000)/10000 = 980, and 15 × 1 / 2 gives 8 while -15 gives -8.
  i128 p = static_cast<i128>(a) * num;
  bool neg = p < 0;
  if (neg) p = -p;
  i128 q = (p + den / 2) / den;
  return static_cast<Cents>(neg ? -q : q);
}

// The ball of a single-ball code: "B1..", "B2.." or "B3..".
std::optional<std::int64_t> ballOf(std::string_view code, const aiDraw& d) {
  // The second character picks the ball: '1' is A, '2' is B, '3' is C.
  if (code.size() < 2 || code[0] != 'B') return std::nullopt;
  switch (code[1]) {
    case '1': return d.A;
    case '2': return d.B;
    case '3': return d.C;
    default: return std::nullopt;
  }
}

// Big/small/odd/even of one ball: B<k>LM_ followed by DA, X, D or S (matched as a prefix in
// that order); the code must be longer than five characters.
bool hitBallTwoSided(std::string_view code, const aiDraw& d) {
  auto ball = ballOf(code, d);
  // The size check guarantees at least one character after "LM_".
  if (!ball || code.size() <= 5 || code.substr(2, 3) != "LM_") return false;
  std::string_view rest = code.substr(5);
  std::int64_t v = *ball;
  // "DA" must be tested before "D", otherwise a DA code would be judged as odd instead of as v >=
  // 5.
  if (startsWith(rest, "DA")) return v >= 5;
  if (startsWith(rest, "X")) return v <= 4;
  if (startsWith(rest, "D")) return v % 2 != 0;
  if (startsWith(rest, "S")) return v % 2 == 0;
  return false;
}

}  // namespace

std::optional<std::int64_t> parseDecimalInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s.front() == '+' || s.front() == '-') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  i128 v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + (ch - '0');
    // The limit allows INT64_MAX + 1 so that the most negative int64 can still be parsed. The
    // positive case of that value is rejected below.
    if (v > static_cast<i128>(INT64_MAX) + 1) return std::nullopt;
  }
  if (neg) v = -v;
  if (v > INT64_MAX || v < INT64_MIN) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

bool hitForCode(std::string_view keyCode, const aiDraw& d) {
  const std::string code = ToUpperASCII(TrimSpace(keyCode));
  // The sum is taken in 128 bits because the balls are never range-checked.
  const i128 s = static_cast<i128>(d.A) + d.B + d.C;
  const bool odd = s % 2 != 0;
  if (startsWith(code, "HZ")) {
    auto n = parseDecimalInt(std::string_view(code).substr(2));
    // The number after HZ must equal the sum plus one, so HZ15 wins on a sum of 14.
    return n && static_cast<i128>(*n) == s + 1;
  }
  if (code == "DX1") return s >= 14;
  if (code == "DX2") return s <= 13;
  if (code == "DS3") return odd;
  if (code == "DS4") return !odd;
  if (code == "ZH7") return s >= 14 && odd;
  if (code == "ZH8") return s >= 14 && !odd;
  if (code == "ZH9") return s <= 13 && odd;
  if (code == "ZH10") return s <= 13 && !odd;
  if (code == "JDX5") return s >= 22;
  if (code == "JDX6") return s <= 5;
  if (code == "BZ4") return d.A == d.B && d.B == d.C;
  if (code == "LHH_L") return d.A > d.C;
  if (code == "LHH_H") return d.A < d.C;
  if (code == "LHH_HE") return d.A == d.C;
  // B<k>QH<n> wins when ball k equals n; for example, B2QH7 wins when B is 7.
  if (code.size() > 4 && code[0] == 'B' && code.substr(2, 2) == "QH") {
    auto ball = ballOf(code, d);
    auto n = parseDecimalInt(std::string_view(code).substr(4));
    return ball && n && *n == *ball;
  }
  if (code.size() > 2 && code[0] == 'B' && code.substr(2, 3) == "LM_") return hitBallTwoSided(code, d);
  // Colours, per-ball dragon/tiger codes and anything else have no local rule.
  return false;
}

bool isLHHCode(std::string_view keyCode) {
  const std::string code = ToUpperASCII(TrimSpace(keyCode));
  // LHH_HE ends in "_HE", so it does not count; any other code containing "LHH_" with one of the
  // two endings does.
  return code.find("LHH_") != std::string::npos && (endsWith(code, "_L") || endsWith(code, "_H"));
}

std::optional<OddsE4> ParseOdds(std::string_view text) { return ParseOddsE4(text); }

std::optional<OddsE4> OddsFromDouble(double v) {
  // The cents value is only a validity check and is discarded; the odds are read from the number's
  // decimal text.
  auto c = CentsFromDouble(v);  // refuses NaN, infinities and absurd sizes
  if (!c) return std::nullopt;
  return ParseOdds(FormatFloatV(v));
}

SettleOutcome simSettleOutcome(std::string_view lotteryType, std::string_view keyCode, std::int64_t a,
                               std::int64_t b, std::int64_t c, Cents amount, OddsE4 odds) {
  const std::string type = ToUpperASCII(TrimSpace(lotteryType));
  const std::string code = ToUpperASCII(TrimSpace(keyCode));
  const aiDraw d{a, b, c};
  const i128 s = static_cast<i128>(a) + b + c;
  const bool jnd282 = type == "JND282";
  // This test runs before hitForCode, so a hit that would pay becomes a result of 0 with won set.
  if (jnd282 && ((code == "ZH8" && s == 14) || (code == "ZH9" && s == 13))) return {true, "中", 0};
  if (!hitForCode(code, d)) {
    // LHH_L and LHH_H use strict comparisons, so A == C is a miss in hitForCode and is turned into
    // a refund here.
    if (isLHHCode(code) && a == c) return {true, "回本", 0};
    return {false, "挂", -amount};
  }
  if (jnd282 && (((code == "DX1" || code == "DS4") && s == 14) || ((code == "DX2" || code == "DS3") && s == 13))) {
    // On these boundary sums a hit pays 0.6 of the stake: 1000 cents wins 600.
    return {true, "中", mulDivRound(amount, 6, 10)};
  }
  if (odds <= 0) return {true, "中", 0};
  return {true, "中", mulDivRound(amount, odds - 10000, 10000)};
}

SettleOutcome simSettleOutcome(std::string_view lotteryType, std::string_view keyCode, std::int64_t a,
                               std::int64_t b, std::int64_t c, double amount, double odds) {
  // An amount that cannot be converted becomes 0 and odds that cannot be converted become 0, so a
  // hit pays 0 and a miss loses 0.
  return simSettleOutcome(lotteryType, keyCode, a, b, c, CentsFromDouble(amount).value_or(0),
                          OddsFromDouble(odds).value_or(0));
}

std::optional<aiDraw> threeIntsFromOpenResult(std::string_view openResult) {
  std::string_view t = TrimSpace(openResult);
  if (t.empty()) return std::nullopt;
  std::int64_t v[3];
  int n = 0;
  std::size_t i = 0;
  // Letting i reach t.size() visits a trailing empty part. Because '-' separates, a leading minus
  // splits off as an empty part, and no ball is ever read as negative.
  while (i <= t.size() && n < 3) {
    std::size_t j = t.find_first_of(", |;+-", i);
    if (j == std::string_view::npos) j = t.size();
    auto part = TrimSpace(t.substr(i, j - i));
    if (!part.empty()) {
      // Parts that are not integers are skipped, not fatal: "a,1,2,3" gives 1, 2, 3.
      if (auto x = parseDecimalInt(part)) v[n++] = *x;
    }
    // When no separator was found, i becomes t.size() + 1, which ends the loop.
    i = j + 1;
  }
  if (n < 3) return std::nullopt;
  return aiDraw{v[0], v[1], v[2]};
}

}  // namespace vo28::betting
