/*
 * Draws the random plan's bets: how many codes of each category, which codes, and an amount for
 * each. It works from the plan's pools, count ranges and amount ranges, and keeps only codes that
 * have odds. buildMainRandomBetItems and buildSingle13RandomBetItemsFixed first draw a count per
 * category with segmentCount and narrow the candidates with codesWithOdds or the pool set. They
 * then pick codes with pickNRandomDistinct and price each one with randomBetPickAmount. Every draw
 * goes through the one RandomSource passed in, so the order of calls fixes which numbers a seeded
 * source yields.
 */
#include "plans/random_picks.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/keycodes.h"
#include "core/format.h"
#include "plans/balls.h"
#include "plans/martingale.h"

namespace vo28::plans {
namespace {

using model::RandomPlanConfig;

// Maps an amount kind to the plan's own min and max text for it. kKindNone and any unknown kind
// give two empty views, which randomBetPickAmount treats as unset and replaces with the plan-wide
// range.
std::pair<std::string_view, std::string_view> kindRange(int kind, const RandomPlanConfig& p) {
  switch (kind) {
    case kKindTwoSide: return {p.AmountTwoSideMin, p.AmountTwoSideMax};
    case kKindSpecial: return {p.AmountSpecialMin, p.AmountSpecialMax};
    case kKindCombo: return {p.AmountComboMin, p.AmountComboMax};
    case kKindSum: return {p.AmountSumMin, p.AmountSumMax};
    case kKindLHH: return {p.AmountLHHMin, p.AmountLHHMax};
    case kKindDigits: return {p.AmountDigitsMin, p.AmountDigitsMax};
    case kKindSingleTwoSide: return {p.AmountSingleTwoSideMin, p.AmountSingleTwoSideMax};
    default: return {{}, {}};
  }
}

// No category has a million codes: a count bound past that draws as if it were that, so a
// stored count of any size neither overflows the width of the draw nor the count.
constexpr long long kMaxSegmentCount = 1'000'000;

// Nearest whole unit of an amount in cents, halves away from zero.
Cents roundWhole(Cents c) { return c >= 0 ? (c + 50) / 100 * 100 : -((-c + 50) / 100 * 100); }

// One main category: its log label, its amount kind, and member pointers to the plan's count
// bounds, read as plan.*min and plan.*max so that one loop serves all four.
struct Category {
  const char* label;
  int kind;
  long long RandomPlanConfig::*min;
  long long RandomPlanConfig::*max;
};

// Index order must match categoryCodes and splitMainPoolCategories: entry i is counted and priced
// from its own fields but draws codes from list i.
const Category kMainCategories[4] = {
    {"双面", kKindTwoSide, &RandomPlanConfig::TwoSideMin, &RandomPlanConfig::TwoSideMax},
    {"特殊", kKindSpecial, &RandomPlanConfig::SpecialMin, &RandomPlanConfig::SpecialMax},
    {"组合", kKindCombo, &RandomPlanConfig::ComboMin, &RandomPlanConfig::ComboMax},
    {"和值", kKindSum, &RandomPlanConfig::SumMin, &RandomPlanConfig::SumMax},
};

// Fixed code list of main category i, built once on first call. i must be 0 to 3, since the index
// is not checked. The fourth list, HZ1 through HZ28, is generated rather than written out.
const std::vector<std::string>& categoryCodes(int i) {
  static const std::vector<std::vector<std::string>> lists = [] {
    std::vector<std::vector<std::string>> l = {
        {"DX1", "DX2", "DS3", "DS4"}, {"JDX5", "JDX6", "BZ4"}, {"ZH7", "ZH9", "ZH8", "ZH10"}, {}};
    for (int n = 1; n <= 28; ++n) l[3].push_back(fmt::format("HZ{}", n));
    return l;
  }();
  return lists[static_cast<std::size_t>(i)];
}

// One single-ball form to place: k codes for each ball in balls, drawn from that ball's entry in
// cands. Ball 0 is used for the LHH form, which has no ball position.
struct SinglePick {
  std::string label;
  int kind = 0;
  int k = 0;
  std::vector<long long> balls;
  std::map<long long, std::vector<std::string>> cands;
};

}  // namespace

// The first matching test wins, on the trimmed, upper-cased code. LM_ is matched anywhere in the
// code, not only at the start. A code matching none gives kKindNone, which has no range of its
// own.
int randomBetAmountKindForCode(std::string_view code) {
  const std::string c = ToUpperASCII(TrimSpace(code));
  if (c.starts_with("HZ")) return kKindSum;
  if (c.starts_with("ZH")) return kKindCombo;
  if (c.starts_with("LHH_")) return kKindLHH;
  if (c == "BZ4") return kKindSpecial;
  if (c.starts_with("DX") || c.starts_with("DS") || c.starts_with("JDX")) return kKindTwoSide;
  if (c.find("LM_") != std::string::npos) return kKindSingleTwoSide;
  if (c.starts_with("B1QH") || c.starts_with("B2QH") || c.starts_with("B3QH")) return kKindDigits;
  return kKindNone;
}

std::string randomBetPickAmount(int kind, const RandomPlanConfig& plan, RandomSource& rnd) {
  auto [kmin, kmax] = kindRange(kind, plan);
  std::string_view minT = TrimSpace(kmin), maxT = TrimSpace(kmax);
  // Only when both of the kind's bounds are blank does the plan-wide range apply. A kind with just
  // one bound set keeps it and has the other filled below.
  if (minT.empty() && maxT.empty()) {
    minT = TrimSpace(plan.AmountMin);
    maxT = TrimSpace(plan.AmountMax);
  }
  // A missing bound is filled: no low gives 1, and no high gives the low. So min "5" alone draws
  // only 5, and max "8" alone draws between 1 and 8.
  const std::string_view lowT = minT.empty() ? std::string_view("1") : minT;
  const std::string_view highT = !maxT.empty() ? maxT : (!minT.empty() ? minT : std::string_view("1"));
  const auto lower = ParseCents(lowT), upper = ParseCents(highT);
  // An unparsable bound, or a low above the high, falls back to a flat 10.
  if (!lower || !upper || *lower > *upper) return "10";
  const Cents span = *upper - *lower;
  // Without a positive step the amount is continuous. For 1.00 to 5.00 (span 400 cents) and u =
  // 0.5 it is 100 + 200 = 300 cents, written as 3.00, or rounded to the whole unit when
  // AmountInteger is set.
  if (plan.AmountStep <= 0) {
    const double u = rnd.Float64();
    const Cents v = *lower + static_cast<Cents>(std::llround(static_cast<double>(span) * u));
    if (plan.AmountInteger) return FormatCentsTrim(roundWhole(v));
    return FormatCents(v);
  }
  // A stored step of any size: one wider than the range leaves only the lower bound, and is
  // never scaled to cents (that could pass the 64-bit range or wrap to 0).
  const long long n = plan.AmountStep > span / 100 ? 0 : span / (plan.AmountStep * 100);
  // Intn takes an int, so n is capped at a billion before 1 is added.
  const long long k = n > 0 ? rnd.Intn(static_cast<int>(std::min<long long>(n, 1'000'000'000LL)) + 1) : 0;
  // The min with upper keeps the result in range. The step path is always rounded to a whole unit
  // and trimmed, whatever AmountInteger says.
  const Cents v = std::min<Cents>(*lower + k * plan.AmountStep * 100, *upper);
  return FormatCentsTrim(roundWhole(v));
}

// Only a bound that parses and is above zero counts. A code with no kind reads empty bounds and so
// goes straight to the plan-wide minimum.
Cents randomBetMinAmountForCode(std::string_view code, const RandomPlanConfig& plan) {
  auto [kmin, kmax] = kindRange(randomBetAmountKindForCode(code), plan);
  if (auto v = ParseCents(kmin); v && *v > 0) return *v;
  if (auto v = ParseCents(plan.AmountMin); v && *v > 0) return *v;
  return 0;
}

std::string minItemAmount(std::string_view code, const RandomPlanConfig& plan) {
  Cents c = randomBetMinAmountForCode(code, plan);
  // No positive floor means 100 cents, so the item is written as 1.
  if (c <= 0) c = 100;
  return FormatCentsTrim(c);
}

// Example: bounds 5 and 2 give lo 2, hi 5 and a count of 2 + Intn(4), that is 2 to 5. Bounds -3
// and 4 give 0 to 4. Only 0 and 0 report off; other ranges can still draw 0.
SegmentCount segmentCount(long long min, long long max, RandomSource& rnd) {
  if (min == 0 && max == 0) return {true, 0};
  long long lo = std::min(min, max), hi = std::max(min, max);
  if (lo < 0) lo = 0;
  if (hi < lo) return {false, 0};  // both bounds negative: nothing to draw
  // Capping both bounds keeps hi - lo + 1 inside int for the cast.
  lo = std::min<long long>(lo, kMaxSegmentCount);
  hi = std::min<long long>(hi, kMaxSegmentCount);
  return {false, static_cast<int>(lo + rnd.Intn(static_cast<int>(hi - lo + 1)))};
}

std::vector<std::string> codesWithOdds(const std::vector<std::string>& codes, const OddsMap& odds) {
  std::vector<std::string> out;
  for (const auto& c : codes) {
    std::string u = ToUpperASCII(TrimSpace(c));
    if (u.empty() || !hasOdds(odds, u)) continue;
    out.push_back(std::move(u));
  }
  return out;
}

// A whole permutation of the list is drawn even when n is small, so each call advances the source
// by the list's size. Taking the first n indices gives distinct positions, and n above the size
// returns the whole list shuffled. Equal strings at different positions can both be picked.
std::vector<std::string> pickNRandomDistinct(const std::vector<std::string>& list, int n, RandomSource& rnd) {
  if (list.empty() || n < 1) return {};
  const auto perm = rnd.Perm(static_cast<int>(list.size()));
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), list.size());
  std::vector<std::string> out;
  out.reserve(take);
  for (std::size_t i = 0; i < take; ++i) out.push_back(list[static_cast<std::size_t>(perm[i])]);
  return out;
}

// The pool is normalized into a set, so duplicates and order are lost. Each category's result
// follows categoryCodes' order, and pool codes that are in none of the four lists are dropped.
std::vector<std::vector<std::string>> splitMainPoolCategories(const std::vector<std::string>& pool) {
  std::set<std::string> in;
  for (const auto& c : pool) in.insert(ToUpperASCII(TrimSpace(c)));
  std::vector<std::vector<std::string>> out(4);
  for (int i = 0; i < 4; ++i) {
    for (const auto& c : categoryCodes(i)) {
      if (in.count(c)) out[static_cast<std::size_t>(i)].push_back(c);
    }
  }
  return out;
}

// Blank codes and codes repeated after normalizing are dropped; the first occurrence keeps its
// place.
std::vector<std::string> singlePoolSet(const RandomPlanConfig& plan) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& c : plan.SinglePool) {
    std::string u = ToUpperASCII(TrimSpace(c));
    if (u.empty() || !seen.insert(u).second) continue;
    out.push_back(std::move(u));
  }
  return out;
}

// Works in two passes: all four counts are drawn first, in category order, then codes and amounts
// for each kept category. A category is skipped when its count is off or 0, or when none of its
// pooled codes have odds; only the latter is logged. The result is never an error.
Result<Items> buildMainRandomBetItems(const OddsMap& odds, const RandomPlanConfig& plan, RandomSource& rnd,
                                      const LogFn& log) {
  const auto cats = splitMainPoolCategories(plan.MainPool);
  struct Kept {
    int cat;
    int k;
    std::vector<std::string> cand;
  };
  std::vector<Kept> kept;
  for (int i = 0; i < 4; ++i) {
    const auto& c = kMainCategories[i];
    const auto sc = segmentCount(plan.*c.min, plan.*c.max, rnd);
    if (sc.off || sc.count == 0) continue;
    auto cand = codesWithOdds(cats[static_cast<std::size_t>(i)], odds);
    if (cand.empty()) {
      logTo(log, fmt::format("自动投注: 主势盘·{} 本单注数={} 但玩法池与赔率无交集，本类跳过", c.label, sc.count));
      continue;
    }
    kept.push_back({i, sc.count, std::move(cand)});
  }
  Items items;
  if (kept.empty()) return items;
  std::vector<std::string> parts;
  for (const auto& k : kept) {
    const auto& c = kMainCategories[k.cat];
    // A count above the number of candidates yields fewer codes; the log shows both the drawn
    // count and the real one.
    const auto chosen = pickNRandomDistinct(k.cand, k.k, rnd);
    std::vector<std::string> amounts;
    for (const auto& code : chosen) {
      // Each code draws its own amount from its category's kind, so codes in one category can get
      // different amounts.
      std::string amount = randomBetPickAmount(c.kind, plan, rnd);
      amounts.push_back(amount);
      items.push_back({amount, code, oddsText(odds, code)});
    }
    logTo(log, fmt::format("自动投注: 主势盘·{} 随机注数={} 实际={} codes={} amounts={}", c.label, k.k, chosen.size(),
                          bracketList(chosen), bracketList(amounts)));
    parts.push_back(fmt::format("{} {}注", c.label, chosen.size()));
  }
  logTo(log, fmt::format("自动投注: 主势盘·本单合计 {} 注（{}）—— 勾了几类就下几类", items.size(),
                        fmt::join(parts, " + ")));
  return items;
}

// Same-number mode is handled by its own builder. It is the only path that returns an error, which
// happens when it yields no items.
Result<Items> buildSingle13RandomBetItemsFixed(const OddsMap& odds, const FixedNumbers* fixed,
                                               const RandomPlanConfig& plan, RandomSource& rnd, const LogFn& log) {
  if (plan.SameNumberAcrossBalls) {
    Items items = buildSameNumberItems(odds, fixed, plan, rnd, log);
    if (items.empty()) return Error::New("三球同号模式本期没有可下注号码（检查盘面赔率）");
    return items;
  }
  const std::string mode = model::EffectiveBetMode(plan);
  std::vector<std::string> pool = singlePoolSet(plan);
  std::set<std::string> in(pool.begin(), pool.end());
  // In modes other than random, when the pool holds no digit code for balls 1 to 3, all thirty
  // digit codes B1QH0 to B3QH9 are made usable, so those modes can still place digits.
  if (mode != model::kBetModeRandom) {
    bool digit = false;
    for (const auto& c : pool) {
      const int slot = keyCodeBall(c);
      if (slot >= 1 && slot <= 3 && c.find("QH") != std::string::npos) digit = true;
    }
    if (!digit) {
      for (int b = 1; b <= 3; ++b) {
        for (int d = 0; d <= 9; ++d) in.insert(fmt::format("B{}QH{}", b, d));
      }
    }
  }
  // A code is usable when it is in the (possibly widened) pool set and has odds.
  auto usable = [&](const std::string& code) { return in.count(code) && hasOdds(odds, code); };

  // 龙虎合
  const auto lhhCount = segmentCount(plan.LHHMin, plan.LHHMax, rnd);
  // All three counts are drawn in fixed order (LHH, two-side, digits), whether or not their forms
  // end up used, so each call consumes these draws before any pick.
  std::vector<std::string> lhhCands;
  if (!lhhCount.off && lhhCount.count >= 1) {
    for (const char* c : {"LHH_L", "LHH_H", "LHH_HE"}) {
      if (usable(c)) lhhCands.emplace_back(c);
    }
  }
  // 双面
  const auto tsCount = segmentCount(plan.SingleTwoSideMin, plan.SingleTwoSideMax, rnd);
  // Two-side and digit candidates are gathered per ball. A ball enters the allowed list only when
  // at least one of its codes is usable.
  std::map<long long, std::vector<std::string>> tsCands;
  std::vector<long long> tsAllowed;
  if (!tsCount.off && tsCount.count >= 1) {
    for (int b = 1; b <= 3; ++b) {
      std::vector<std::string> cands;
      for (const char* suf : {"LM_DA", "LM_X", "LM_D", "LM_S"}) {
        std::string code = fmt::format("B{}{}", b, suf);
        if (usable(code)) cands.push_back(std::move(code));
      }
      if (!cands.empty()) {
        tsAllowed.push_back(b);
        tsCands[b] = std::move(cands);
      }
    }
  }
  // 数字位
  SegmentCount dgCount = segmentCount(plan.DigitsPosMin, plan.DigitsPosMax, rnd);
  // With martingale on and a positive pick count, that count replaces the drawn digit count,
  // capped at a million. The drawn count has still been consumed from the source.
  if (plan.MartingaleEnabled && plan.MartingalePickCount > 0) {
    dgCount = {false, static_cast<int>(std::min<long long>(plan.MartingalePickCount, 1'000'000))};
  }
  std::map<long long, std::vector<std::string>> dgCands;
  std::vector<long long> dgAllowed;
  if (!dgCount.off && dgCount.count >= 1) {
    for (int b = 1; b <= 3; ++b) {
      std::vector<std::string> cands;
      for (int d = 0; d <= 9; ++d) {
        std::string code = fmt::format("B{}QH{}", b, d);
        if (usable(code)) cands.push_back(std::move(code));
      }
      if (!cands.empty()) {
        dgAllowed.push_back(b);
        dgCands[b] = std::move(cands);
      }
    }
  }

  // Adapter so that the ball resolver draws from the same source.
  const auto picker = [&rnd](int n) { return rnd.Intn(n); };
  std::vector<SinglePick> picks;
  // The LHH form has no position, so it is placed under ball 0 with a single candidate list.
  if (!lhhCands.empty()) picks.push_back({"龙虎合", kKindLHH, lhhCount.count, {0}, {{0, lhhCands}}});
  if (!tsAllowed.empty()) {
    SinglePick p{"双面", kKindSingleTwoSide, tsCount.count, {}, {}};
    // Which balls each form is placed on comes from resolveSingleBallsForPick, given the plan's
    // ball choice and the balls that had candidates.
    p.balls = resolveSingleBallsForPick(plan.SingleBalls, tsAllowed, picker);
    for (auto b : p.balls) p.cands[b] = tsCands[b];
    picks.push_back(std::move(p));
  }
  if (!dgAllowed.empty()) {
    SinglePick p{"数字位", kKindDigits, dgCount.count, {}, {}};
    p.balls = resolveSingleBallsForPick(plan.SingleBalls, dgAllowed, picker);
    for (auto b : p.balls) p.cands[b] = dgCands[b];
    picks.push_back(std::move(p));
  }

  // With several forms and either a non-random mode or martingale with balls chosen, only the
  // digit form is kept. If there is no digit form, all forms stay.
  if (picks.size() > 1 &&
      (mode != model::kBetModeRandom ||
       (plan.MartingaleEnabled && !model::NormalizeSingleBalls(plan.SingleBalls).empty()))) {
    auto it = std::find_if(picks.begin(), picks.end(), [](const SinglePick& p) { return p.kind == kKindDigits; });
    if (it != picks.end()) {
      SinglePick only = std::move(*it);
      picks.clear();
      picks.push_back(std::move(only));
      logTo(log, "自动投注: 倍投已启用且勾选了定位球 → 本单只下「数字位」（不再随机到龙虎合/双面）");
    }
  }

  Items items;
  // Nothing is placeable: each form that wanted codes logs the reason, and the empty list is
  // returned without an error.
  if (picks.empty()) {
    if (!lhhCount.off && lhhCount.count >= 1)
      logTo(log, fmt::format("自动投注: 单球·龙虎合 目标 {} 注但勾选与赔率无交集", lhhCount.count));
    if (!tsCount.off && tsCount.count >= 1)
      logTo(log, fmt::format("自动投注: 单球·双面 目标 {} 注但三球勾选与赔率均无交集", tsCount.count));
    if (!dgCount.off && dgCount.count >= 1)
      logTo(log, fmt::format("自动投注: 单球·数字位 目标 {} 注但三球勾选与赔率均无交集", dgCount.count));
    return items;
  }

  std::vector<std::string> parts;
  for (const auto& p : picks) {
    const std::size_t before = items.size();
    for (auto ball : p.balls) {
      std::vector<std::string> codes;
      bool haveCodes = false;
      // A ball with carried codes reuses them, filtered only by odds and not by the pool. If it
      // has none, or none of them have odds, the ball draws p.k fresh codes from its candidates
      // instead.
      if (fixed) {
        auto f = fixed->find(static_cast<int>(ball));
        if (f != fixed->end() && !f->second.empty()) {
          codes = codesWithOdds(f->second, odds);
          if (!codes.empty()) {
            haveCodes = true;
            logTo(log, fmt::format("自动投注: 倍投固定号码 {} 沿用上期号码：{}", singleBallLabel(ball), bracketList(codes)));
          } else {
            logTo(log, fmt::format("自动投注: 倍投固定号码 {} 的号在当前盘面无赔率，本期改为随机", singleBallLabel(ball)));
          }
        }
      }
      if (!haveCodes) {
        auto c = p.cands.find(ball);
        codes = pickNRandomDistinct(c == p.cands.end() ? std::vector<std::string>{} : c->second, p.k, rnd);
      }
      for (const auto& code : codes) items.push_back({randomBetPickAmount(p.kind, plan, rnd), code, oddsText(odds, code)});
      if (ball == 0) {
        logTo(log, fmt::format("自动投注: 单球·{} 随机注数={} 实际={} codes={}", p.label, p.k, codes.size(), bracketList(codes)));
      } else {
        logTo(log, fmt::format("自动投注: 单球·{} 定位={} 随机注数={} 实际={} codes={}", p.label, singleBallLabel(ball), p.k,
                              codes.size(), bracketList(codes)));
      }
    }
    // Counts the items this form added across all its balls, for the summary line.
    parts.push_back(fmt::format("{} {}注", p.label, items.size() - before));
  }
  logTo(log, fmt::format("自动投注: 单球·本单合计 {} 注（{}）—— 勾了几种形态就下几种", items.size(), fmt::join(parts, " + ")));
  return items;
}

// The length check runs after each entry is appended, so the text can pass 1500 bytes by one entry
// before the ellipsis is added.
std::string formatRandomBetItemsLog(const Items& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += "; ";
    const auto& it = items[i];
    out += fmt::format("{}({})×{}@{}", api::PlaceBetKeyCodeCN(it.KeyCode), it.KeyCode, it.Amount, it.Odds);
    if (out.size() > 1500) {
      out += "…";
      break;
    }
  }
  return out;
}

}  // namespace vo28::plans
