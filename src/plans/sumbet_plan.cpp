/*
 * Turns the sum-bet rules into digit bets on balls 1 to 3 (codes B<ball>QH<digit>). These are
 * either one-off items priced at each code's floor, or rolling lines that carry across issues. A
 * line groups the codes of one rule on one ball. sumBetLinesNext drops lines that hit or whose
 * rule is gone, steps the rest up the ladder and adds the fresh ones, and buildSumBetLineItems
 * prices each line by its level. The remaining functions format the log text.
 */
#include "plans/sumbet_plan.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/format.h"
#include "plans/random_picks.h"

namespace vo28::plans {
namespace {

// A pick for all balls expands to the plan's chosen balls; otherwise it covers only its own ball.
std::vector<long long> pickBalls(const model::SumBetPick& p, const model::RandomPlanConfig& plan) {
  if (p.AllBalls) return chosenBalls(plan.SingleBalls);
  return {p.Ball};
}

// Drops everything from the first "(和值" onward, so the line key ignores that tail; a label without
// it is its own key.
std::string ruleKeyOf(const std::string& label) {
  const auto pos = label.find("(和值");
  return pos == std::string::npos ? label : label.substr(0, pos);
}

// A level below 0 reads step 0. Past the end it either wraps (level % size) or sticks at the last
// step. Ladder [1,2,4] at level 4 gives 2 when wrapping and 4 when not. Negative amounts and an
// empty ladder give 0.
Cents ladderAmountAt(const std::vector<Cents>& ladder, long long level, bool wrap) {
  if (ladder.empty()) return 0;
  if (level < 0) level = 0;
  const long long n = static_cast<long long>(ladder.size());
  if (level >= n) level = wrap ? level % n : n - 1;
  const Cents a = ladder[static_cast<std::size_t>(level)];
  return a < 0 ? 0 : a;
}

}  // namespace

// Matches the lower-cased slot. An unknown slot is returned trimmed, in its original case.
std::string sumBetSlotLabel(std::string_view slot) {
  const std::string s = ToLowerASCII(TrimSpace(slot));
  for (const auto& e : model::SumBetSlots()) {
    if (e.Slot == s) return std::string(e.Label);
  }
  return std::string(TrimSpace(slot));
}

// -1 marks a slot with no value, so the log still prints a number.
int sumBetSlotValueForLog(std::string_view slot, const std::vector<Draw>& draws) {
  auto v = model::sumBetSlotValue(slot, draws);
  return v ? *v : -1;
}

void forceAllBalls(std::vector<model::SumBetPick>& picks) {
  for (auto& p : picks) {
    p.AllBalls = true;
    p.Ball = 0;
  }
}

bool hasAnyNumberSet(const std::vector<std::string>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const std::string& e) { return !TrimSpace(e).empty(); });
}

// Mode 1 maps the picks through SumBetMap. Mode 2 maps through SumBetMap2 only when some row is
// filled, then places every pick on all balls. Other modes keep the rule picks as they are.
std::vector<model::SumBetPick> sumBetPicksFor(const std::vector<Draw>& draws, std::string_view mode,
                                              const model::RandomPlanConfig& plan) {
  auto picks = model::SumBetPicksByRules(plan.SumBetRules, draws);
  const std::string m = ToLowerASCII(TrimSpace(mode));
  if (m == model::kBetModeSumBet1) return model::ApplySumBetMap(picks, plan.SumBetMap);
  if (m == model::kBetModeSumBet2) {
    if (hasAnyNumberSet(plan.SumBetMap2)) picks = model::ApplySumBetMap(picks, plan.SumBetMap2);
    forceAllBalls(picks);
  }
  return picks;
}

Items buildSumBetItems(const OddsMap& odds, const std::vector<Draw>& draws, std::string_view mode,
                       const model::RandomPlanConfig& plan, const LogFn& log) {
  const std::string label = model::BetModeLabel(mode);
  if (!draws.empty()) logTo(log, "自动投注: 位置相加 取数 " + sumBetDrawsLog(draws));
  int n = 0;
  for (const auto& r : plan.SumBetRules) {
    // n counts every rule, blank ones too, so the logged number is the rule's position.
    ++n;
    if (TrimSpace(r.Left).empty() || TrimSpace(r.Right).empty()) continue;
    const int l = sumBetSlotValueForLog(r.Left, draws), rv = sumBetSlotValueForLog(r.Right, draws);
    // The shown sum is the last digit, kept in 0..9 even when a value is -1: 7 + 8 gives 5, and -1
    // + -1 gives 8.
    logTo(log, fmt::format("  规则{}: {}({}) + {}({}) = 和值{}{}", n, sumBetSlotLabel(r.Left), l, sumBetSlotLabel(r.Right), rv,
                          ((l + rv + 10) % 10 + 10) % 10, r.Disabled ? "（未勾）" : ""));
  }
  if (ToLowerASCII(TrimSpace(mode)) == model::kBetModeSumBet1) {
    const auto filled = std::count_if(plan.SumBetMap.begin(), plan.SumBetMap.end(),
                                      [](const std::string& e) { return !TrimSpace(e).empty(); });
    logTo(log, fmt::format("自动投注: 位置相加 号码表已填 {}/10 行（空表 = 直接买和值本身）", filled));
    if (filled == 0) logTo(log, "自动投注: ⚠ 号码表是空的！界面填了号码却没保存进来，请重新点「保存到账号」");
  }
  Items items;
  for (const auto& p : sumBetPicksFor(draws, mode, plan)) {
    if (p.Skip) {
      logTo(log, fmt::format("自动投注: {} {} 未设置购买号码，跳过", label, p.Label));
      continue;
    }
    const auto balls = pickBalls(p, plan);
    for (auto b : balls) {
      const std::string code = fmt::format("B{}QH{}", b, p.Code);
      if (!hasOdds(odds, code)) {
        logTo(log, fmt::format("自动投注: {} {}={} → {} 没有赔率，跳过", label, p.Label, p.Code, code));
        continue;
      }
      // Each code is placed at its floor amount. A code without odds is skipped and logged, but
      // the pick's summary line still lists all its balls.
      items.push_back({minItemAmount(code, plan), code, oddsText(odds, code)});
    }
    logTo(log, fmt::format("自动投注: {} {} = {} → 买 {}", label, p.Label, p.Code, ballListLabel(balls)));
  }
  return items;
}

// Codes with the same rule key and ball merge into one line keyed "key|ball". Each line starts at
// level 0 and is stamped with the trimmed issue.
std::vector<SumBetLine> buildSumBetNewLines(const OddsMap& odds, const std::vector<Draw>& draws, std::string_view mode,
                                            std::string_view issue, const model::RandomPlanConfig& plan) {
  std::vector<SumBetLine> lines;
  for (const auto& p : sumBetPicksFor(draws, mode, plan)) {
    if (p.Skip) continue;
    const std::string key = ruleKeyOf(p.Label);
    for (auto b : pickBalls(p, plan)) {
      const std::string code = fmt::format("B{}QH{}", b, p.Code);
      if (!odds.count(code)) continue;
      const std::string rule = fmt::format("{}|{}", key, b);
      auto it = std::find_if(lines.begin(), lines.end(), [&](const SumBetLine& l) { return l.Rule == rule; });
      if (it == lines.end()) {
        lines.push_back({std::string(TrimSpace(issue)), b, rule, {code}, 0});
      } else {
        it->Codes.push_back(code);
      }
    }
  }
  return lines;
}

// Reads the single character after the first QH: "b2qh7" gives 7, "B1QH12" gives 1, and "B2QH" or
// a non-digit gives nothing.
std::optional<int> keyCodeDigit(std::string_view code) {
  const std::string c = ToUpperASCII(TrimSpace(code));
  const auto pos = c.find("QH");
  if (pos == std::string::npos || pos + 2 >= c.size()) return std::nullopt;
  const char d = c[pos + 2];
  if (d < '0' || d > '9') return std::nullopt;
  return d - '0';
}

// A line hits when the digit of any of its codes equals the drawn number of its ball; a ball
// outside 1 to 3 never hits.
bool sumBetLineHit(const SumBetLine& line, int a, int b, int c) {
  int shown;
  switch (line.Ball) {
    case 1: shown = a; break;
    case 2: shown = b; break;
    case 3: shown = c; break;
    default: return false;
  }
  return std::any_of(line.Codes.begin(), line.Codes.end(), [&](const std::string& code) {
    auto d = keyCodeDigit(code);
    return d && *d == shown;
  });
}

// Old lines are dropped when they hit, or when their rule is no longer produced; the rule check
// applies only when fresh is non-empty and the rule is non-blank. Survivors step up one level and
// wrap to 0 at the ladder's length: with 3 steps, level 2 becomes 0. Fresh lines are appended at
// level 0, even beside a kept line of the same rule.
std::vector<SumBetLine> sumBetLinesNext(const std::vector<SumBetLine>& old, int a, int b, int c,
                                        const std::vector<SumBetLine>& fresh, std::size_t ladder_len) {
  std::vector<SumBetLine> out;
  for (const auto& l : old) {
    if (!TrimSpace(l.Rule).empty() && !fresh.empty() &&
        std::none_of(fresh.begin(), fresh.end(), [&](const SumBetLine& f) { return f.Rule == l.Rule; }))
      continue;  // its rule is gone
    if (sumBetLineHit(l, a, b, c)) continue;
    SumBetLine kept = l;
    kept.Level += 1;
    if (ladder_len > 0 && kept.Level >= static_cast<long long>(ladder_len)) kept.Level = 0;
    out.push_back(std::move(kept));
  }
  for (const auto& f : fresh) {
    if (f.Codes.empty()) continue;
    SumBetLine n = f;
    n.Level = 0;
    out.push_back(std::move(n));
  }
  // Past 30 lines, the stable sort keeps the lowest levels, with ties in their current order (kept
  // lines before fresh ones), and the rest are cut.
  if (out.size() > 30) {
    std::stable_sort(out.begin(), out.end(), [](const SumBetLine& x, const SumBetLine& y) { return x.Level < y.Level; });
    out.resize(30);
  }
  return out;
}

// Amounts wrap around the ladder, matching the wrap in sumBetLinesNext. Codes are normalized, and
// those without odds are skipped.
Items buildSumBetLineItems(const std::vector<SumBetLine>& lines, const OddsMap& odds, const std::vector<Cents>& ladder) {
  Items items;
  for (const auto& l : lines) {
    const std::string amount = FormatCentsTrim(ladderAmountAt(ladder, l.Level, true));
    for (const auto& raw : l.Codes) {
      const std::string code = ToUpperASCII(TrimSpace(raw));
      if (!hasOdds(odds, code)) continue;
      items.push_back({amount, code, oddsText(odds, code)});
    }
  }
  return items;
}

std::string sumBetLinesLog(const std::vector<SumBetLine>& lines, const std::vector<Cents>& ladder) {
  if (lines.empty()) return "无";
  std::vector<std::string> parts;
  for (const auto& l : lines) {
    // Shows the level counted from 1 and the amount without wrapping, so a level past the ladder
    // shows the last step.
    parts.push_back(fmt::format("{}第{}期→{}档({:.0f}元)×{}注", singleBallLabel(l.Ball), l.Issue, l.Level + 1,
                                CentsToDouble(ladderAmountAt(ladder, l.Level, false)), l.Codes.size()));
  }
  return fmt::format("{}", fmt::join(parts, " · "));
}

std::string sumBetDrawsLog(const std::vector<Draw>& draws) {
  static const char* kLabels[] = {"上期", "上上期", "前3期", "前4期", "前5期"};
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < draws.size(); ++i) {
    // The first five draws use fixed labels; later ones get a generated label.
    const std::string label = i < 5 ? kLabels[i] : fmt::format("前{}期", i + 1);
    parts.push_back(fmt::format("{}={},{},{}", label, draws[i][0], draws[i][1], draws[i][2]));
  }
  return fmt::format("{}", fmt::join(parts, " "));
}

std::string ballListLabel(const std::vector<long long>& balls) {
  // Exactly three balls are shown as one phrase, whichever balls they are.
  if (balls.size() == 3) return "三个位置";
  std::vector<std::string> labels;
  for (auto b : balls) labels.push_back(singleBallLabel(b));
  return fmt::format("{}", fmt::join(labels, "+"));
}

}  // namespace vo28::plans
