/*
 * Turns recent draws into digits to buy. Each rule names two slots; sumBetSlotValue reads the ball
 * each slot points at, and SumBetPicksByRules adds the two modulo 10 into a labelled pick bound to
 * one ball or to all chosen balls. ApplySumBetMap can then replace each pick by the digits its map
 * entry lists, or mark it skipped. SumBetSlots gives both the slot names shown to users and their
 * labels, and SumBetPicks is a fixed six-pair form over two draws.
 */
#include "model/sumbet.h"

#include <charconv>

#include <fmt/format.h>

#include "core/format.h"

namespace vo28::model {
namespace {

// A digit 0-9 whatever the sign of the sum, so a pick never names a digit outside the balls.
int mod10(int v) {
  // In C++ % keeps the dividend's sign, so -3 % 10 is -3; adding 10 turns it into 7.
  int m = v % 10;
  return m < 0 ? m + 10 : m;
}

// A whole number with an optional sign, nothing else around it.
std::optional<long long> parseWholeNumber(std::string_view s) {
  // std::from_chars rejects a leading '+', so one '+' is stripped here; "+-5" and "++5" are
  // refused, so at most one sign is accepted.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing text such as "2x" is refused, and so is a value that overflows long long.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The match is exact, so "P0A" is shown as typed even though sumBetSlotValue lower-cases and
// accepts it.
std::string slotLabel(std::string_view text) {
  for (const auto& s : SumBetSlots()) {
    if (s.Slot == text) return std::string(s.Label);
  }
  return std::string(TrimSpace(text));
}

SumBetPick allBallsPick(std::string label, int code) {
  SumBetPick p;
  p.Label = std::move(label);
  p.Code = code;
  p.AllBalls = true;
  return p;
}

}  // namespace

const std::vector<SumBetSlot>& SumBetSlots() {
  static const std::vector<SumBetSlot> slots = {
      {"p0a", "上期百位"},   {"p0b", "上期十位"},   {"p0c", "上期个位"},
      {"p1a", "上上期百位"}, {"p1b", "上上期十位"}, {"p1c", "上上期个位"},
      {"p2a", "前3期百位"},  {"p2b", "前3期十位"},  {"p2c", "前3期个位"},
      {"p3a", "前4期百位"},  {"p3b", "前4期十位"},  {"p3c", "前4期个位"},
      {"p4a", "前5期百位"},  {"p4b", "前5期十位"},  {"p4c", "前5期个位"},
  };
  return slots;
}

std::vector<SumBetRule> DefaultSumBetRules() {
  return {
      {"p0a", "p0b", "", false}, {"p0b", "p0c", "", false}, {"p0a", "p0c", "", false},
      {"p0a", "p1a", "", false}, {"p0b", "p1b", "", false}, {"p0c", "p1c", "", false},
  };
}

bool IsSumBetMode(std::string_view mode) {
  const std::string m = ToLowerASCII(TrimSpace(mode));
  return m == "sumbet1" || m == "sumbet2";
}

std::optional<int> sumBetSlotValue(std::string_view slot, const std::vector<DrawBalls>& draws) {
  const std::string s = ToLowerASCII(TrimSpace(slot));
  // The slot must be 'p', one draw digit and a/b/c; for example "p1c" reads draws[1][2], the units
  // ball of the draw before the latest.
  if (s.size() != 3 || s[0] != 'p' || s[1] < '0' || s[1] > '9') return std::nullopt;
  int ball = 0;
  switch (s[2]) {
    case 'a': ball = 0; break;
    case 'b': ball = 1; break;
    case 'c': ball = 2; break;
    default: return std::nullopt;
  }
  const std::size_t k = static_cast<std::size_t>(s[1] - '0');
  // A slot pointing past the given draws gives no value, so its rule yields no pick.
  if (k >= draws.size()) return std::nullopt;
  return draws[k][ball];
}

std::vector<SumBetPick> SumBetPicksByRules(const std::vector<SumBetRule>& rules,
                                           const std::vector<DrawBalls>& draws) {
  // Only rules with both slots filled are kept. Disabled rules still count as kept, so a plan
  // whose only rules are disabled gives no picks and does not fall back to the defaults.
  std::vector<SumBetRule> kept;
  for (const auto& r : rules) {
    if (!TrimSpace(r.Left).empty() && !TrimSpace(r.Right).empty()) kept.push_back(r);
  }
  if (kept.empty()) kept = DefaultSumBetRules();

  std::vector<SumBetPick> picks;
  for (const auto& r : kept) {
    if (r.Disabled) continue;
    const auto left = sumBetSlotValue(r.Left, draws);
    const auto right = sumBetSlotValue(r.Right, draws);
    // A rule with an unreadable slot is dropped without any log entry.
    if (!left || !right) continue;

    SumBetPick p;
    p.Label = fmt::format("{}+{}", slotLabel(r.Left), slotLabel(r.Right));
    // For example, 7 and 5 sum to 12, so the pick buys digit 2.
    p.Code = mod10(*left + *right);
    const std::string_view balls = TrimSpace(r.Balls);
    // Any text other than a whole number from 1 to 3, such as "4" or "x", leaves the pick on all
    // balls.
    p.AllBalls = true;
    if (!balls.empty() && !EqualFoldASCII(balls, "all")) {
      if (auto n = parseWholeNumber(balls); n && *n >= 1 && *n <= 3) {
        p.AllBalls = false;
        p.Ball = static_cast<int>(*n);
      }
    }
    picks.push_back(std::move(p));
  }
  return picks;
}

std::vector<SumBetPick> ApplySumBetMap(const std::vector<SumBetPick>& picks,
                                       const std::vector<std::string>& map) {
  if (map.empty()) return picks;
  std::vector<SumBetPick> out;
  out.reserve(picks.size());
  for (const auto& p : picks) {
    // A code with no map entry, because the map is shorter than the code, passes through
    // unchanged.
    if (p.Code < 0 || static_cast<std::size_t>(p.Code) >= map.size()) {
      out.push_back(p);
      continue;
    }
    // Non-digit characters are ignored and repeated digits collapse, so the entry "3,3,7" buys 3
    // and then 7, in ascending order.
    bool seen[10] = {};
    bool any = false;
    for (char ch : map[static_cast<std::size_t>(p.Code)]) {
      if (ch >= '0' && ch <= '9') {
        seen[ch - '0'] = true;
        any = true;
      }
    }
    // The pick is kept with Skip set instead of being dropped, so the caller still sees it.
    if (!any) {
      SumBetPick skipped = p;
      skipped.Skip = true;
      out.push_back(std::move(skipped));
      continue;
    }
    for (int d = 0; d < 10; ++d) {
      if (!seen[d]) continue;
      SumBetPick q = p;
      // Each copy keeps the pick's ball fields, and its label records the sum and the bought
      // digit.
      q.Label = fmt::format("{}(和值{}→买{})", p.Label, p.Code, d);
      q.Code = d;
      out.push_back(std::move(q));
    }
  }
  return out;
}

std::vector<SumBetPick> SumBetPicks(int a, int b, int c, int a2, int b2, int c2) {
  return {
      allBallsPick("百位+十位", mod10(a + b)),
      allBallsPick("十位+个位", mod10(b + c)),
      allBallsPick("百位+个位", mod10(a + c)),
      allBallsPick("上期百位+上上期百位", mod10(a + a2)),
      allBallsPick("上期十位+上上期十位", mod10(b + b2)),
      allBallsPick("上期个位+上上期个位", mod10(c + c2)),
  };
}

}  // namespace vo28::model
