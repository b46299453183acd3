/*
 * Helpers that decide balls and digits for the single-ball builders. resolveSingleBallsForPick
 * keeps the plan's allowed balls and falls back to one picked ball. buildSameNumberItems puts one
 * or two digits on every chosen ball. Those digits come from the fixed codes of slot 1 or from
 * pickRandomDigits, and each item gets the minimum amount for its code.
 */
#include "plans/balls.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/format.h"
#include "plans/random_picks.h"

namespace vo28::plans {

std::vector<long long> resolveSingleBallsForPick(const std::vector<long long>& chosen,
                                                 const std::vector<long long>& allowed,
                                                 const std::function<int(int)>& picker) {
  if (allowed.empty()) return {};
  std::vector<long long> out;
  // Chosen balls are normalized first, so the result is ascending and free of duplicates.
  for (auto b : model::NormalizeSingleBalls(chosen)) {
    if (std::find(allowed.begin(), allowed.end(), b) != allowed.end()) out.push_back(b);
  }
  if (!out.empty()) return out;
  // If the picker returns an index out of range, the first allowed ball is used; for example, with
  // allowed {2,3} and index 5 the result is ball 2.
  int idx = picker ? picker(static_cast<int>(allowed.size())) : 0;
  if (idx < 0 || idx >= static_cast<int>(allowed.size())) idx = 0;
  return {allowed[static_cast<std::size_t>(idx)]};
}

int digitOfSingleCode(std::string_view code) {
  const std::string c = ToUpperASCII(TrimSpace(code));
  const auto pos = c.find("QH");
  // At least one character must follow "QH". Only that one character counts, so "B1QH12" gives 1
  // and "B1QH" gives -1.
  if (pos == std::string::npos || pos + 2 >= c.size()) return -1;
  const char d = c[pos + 2];
  return d >= '0' && d <= '9' ? d - '0' : -1;
}

std::vector<int> pickRandomDigits(int n, RandomSource& rnd) {
  // The first n entries of rnd.Perm(10) are taken and then sorted.
  n = std::clamp(n, 1, 10);
  auto perm = rnd.Perm(10);
  std::vector<int> out(perm.begin(), perm.begin() + n);
  std::sort(out.begin(), out.end());
  return out;
}

int sameNumberCount(const model::RandomPlanConfig& plan) {
  // A zero or negative count becomes 1, and anything above 2 becomes 2.
  return static_cast<int>(std::clamp<long long>(plan.MartingalePickCount, 1, 2));
}

Items buildSameNumberItems(const OddsMap& odds, const FixedNumbers* fixed, const model::RandomPlanConfig& plan,
                           RandomSource& rnd, const LogFn& log) {
  const auto balls = chosenBalls(plan.SingleBalls);
  const int n = sameNumberCount(plan);
  std::vector<int> digits;
  // Only slot 1's fixed codes are read, and codes without a digit after "QH" are ignored.
  if (fixed) {
    if (auto f = fixed->find(1); f != fixed->end()) {
      for (const auto& code : f->second) {
        if (int d = digitOfSingleCode(code); d >= 0) digits.push_back(d);
      }
    }
  }
  if (digits.empty()) digits = pickRandomDigits(n, rnd);
  // The list is cut to n before sorting, so the first n fixed digits in listed order survive, not
  // the smallest. Repeated digits are not removed.
  if (static_cast<int>(digits.size()) > n) digits.resize(static_cast<std::size_t>(n));
  std::sort(digits.begin(), digits.end());

  Items items;
  int missing = 0;
  for (auto b : balls) {
    for (int d : digits) {
      const std::string code = fmt::format("B{}QH{}", b, d);
      // Codes without odds are skipped and counted, so the item count can be below balls × digits;
      // the log shows both numbers.
      if (!hasOdds(odds, code)) {
        ++missing;
        continue;
      }
      items.push_back({minItemAmount(code, plan), code, oddsText(odds, code)});
    }
  }
  logTo(log, fmt::format("自动投注: 三球同号 号码={} 位置={} 每位置 {} 注 → 合计 {} 注（缺赔率 {} 个）", bracketList(digits),
                        bracketList(balls), digits.size(), items.size(), missing));
  return items;
}

}  // namespace vo28::plans
