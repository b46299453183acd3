/*
 * Turns one person's source orders into amounts per key code inside a shared AmountMap, and
 * records what was mapped, skipped or refused in MapStats. Each order's amount is parsed, checked
 * against kMaxFollowedAmount and scaled by the ratio. It then gets a key code, either its own or
 * one from the mapper. In follow mode that code receives the amount. In reverse mode, digit and
 * combination bets are collected and, after all orders, become the untouched digits or
 * combinations at the mean amount, while other codes go to their opposite codes.
 */
#include "follow/aggregate.h"

#include <limits>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/format.h"
#include "follow/helpers.h"

namespace vo28::follow {
namespace {

std::string upperTrim(std::string_view s) { return ToUpperASCII(TrimSpace(s)); }

// Only "reverse", in any case and trimmed, reverses; every other mode text follows.
bool isReverse(std::string_view mode) { return ToLowerASCII(TrimSpace(mode)) == "reverse"; }

// A code counts as having odds only when its row exists and its odds text is not blank.
bool hasOdds(const OddsMap& odds, const std::string& code) {
  auto it = odds.find(code);
  return it != odds.end() && !TrimSpace(it->second.Odds).empty();
}

// a + b, held at the largest amount instead of wrapping (the statistics' sums only).
Cents addSaturating(Cents a, Cents b) {
  Cents r = 0;
  // On overflow the sign of b picks the bound: adding a positive amount stops at the maximum, a
  // negative one at the minimum.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<Cents>::max() : std::numeric_limits<Cents>::min();
  return r;
}

// Orders with a key code are named by it, upper-cased; others by their trimmed game/play/subtype
// fields.
std::string orderText(const CfgOrderLite& o) {
  if (!TrimSpace(o.KeyCode).empty()) return upperTrim(o.KeyCode);
  return fmt::format("{}/{}/{}", TrimSpace(o.GameType), TrimSpace(o.PlayType), TrimSpace(o.PlaySubtype));
}

Cents meanOf(const std::vector<Cents>& v) {
  if (v.empty()) return 0;
  // The sum is kept in 128 bits so no list of Cents can overflow it.
  __int128 sum = 0;
  for (Cents c : v) sum += c;
  __int128 n = static_cast<__int128>(v.size());
  bool neg = sum < 0;
  if (neg) sum = -sum;
  // For amounts 5 and 10, sum is 15 and n is 2, so (30 + 2) / 4 = 8: 7.5 rounds to 8, and a sum of
  // −15 gives −8.
  __int128 q = (sum * 2 + n) / (2 * n);  // half away from zero
  return static_cast<Cents>(neg ? -q : q);
}

}  // namespace

void MapStats::noteMerged(std::string_view code, Cents amount) {
  std::string c = upperTrim(code);
  // Blank codes are not recorded. Count and sum grow for every amount, while only the first
  // kMergePartsKept amounts are kept for the log.
  if (c.empty()) return;
  CodeMerge& m = Merged[c];
  ++m.Count;
  m.Sum = addSaturating(m.Sum, amount);
  if (static_cast<int>(m.Parts.size()) < kMergePartsKept) m.Parts.push_back(amount);
}

void MapStats::noteNoOdds(std::string_view code) {
  // The list stops at kStatListCap entries, and later ones are dropped without being counted.
  if (static_cast<int>(NoOdds.size()) < kStatListCap) NoOdds.emplace_back(code);
}

void MapStats::noteNoCode(const CfgOrderLite& o) {
  if (static_cast<int>(NoCode.size()) < kStatListCap) {
    NoCode.push_back(fmt::format("{}/{}/{}", TrimSpace(o.GameType), TrimSpace(o.PlayType), TrimSpace(o.PlaySubtype)));
  }
}

void MapStats::noteOverLimit(std::string what, Cents amount) {
  if (static_cast<int>(OverLimit.size()) < kStatListCap) OverLimit.push_back(what + " " + trimMergeAmount(amount));
}

void MapStats::merge(const MapStats& other) {
  Orders += other.Orders;
  Mapped += other.Mapped;
  SkippedSum += other.SkippedSum;
  // The lists are appended without a cap, so a merged pass can hold more than kStatListCap entries
  // per list; only Parts keeps its cap.
  NoCode.insert(NoCode.end(), other.NoCode.begin(), other.NoCode.end());
  NoOdds.insert(NoOdds.end(), other.NoOdds.begin(), other.NoOdds.end());
  OverLimit.insert(OverLimit.end(), other.OverLimit.begin(), other.OverLimit.end());
  for (const auto& [code, m] : other.Merged) {
    CodeMerge& mine = Merged[code];
    mine.Count += m.Count;
    mine.Sum = addSaturating(mine.Sum, m.Sum);
    for (Cents p : m.Parts) {
      if (static_cast<int>(mine.Parts.size()) >= kMergePartsKept) break;
      mine.Parts.push_back(p);
    }
  }
}

std::vector<std::string> MapStats::mergeLogLines(int limit) const {
  std::vector<std::string> out;
  for (const auto& [code, m] : Merged) {
    // Codes reached by a single order are left out. The limit is checked before a line is built,
    // so at most limit lines come out.
    if (m.Count <= 1) continue;
    if (limit > 0 && static_cast<int>(out.size()) >= limit) break;
    std::string parts;
    for (std::size_t i = 0; i < m.Parts.size(); ++i) {
      if (i) parts += "+";
      parts += trimMergeAmount(m.Parts[i]);
    }
    // The ellipsis shows that more orders merged than parts are kept, for example ten orders with
    // eight parts shown.
    if (static_cast<int>(m.Parts.size()) < m.Count) parts += "+…";
    out.push_back(fmt::format("{} ← {}笔({})={}", code, m.Count, parts, trimMergeAmount(m.Sum)));
  }
  return out;
}

std::string trimMergeAmount(Cents amount) {
  std::string s = FormatCentsTrim(amount);
  // An empty text or a lone "-" from FormatCentsTrim is shown as "0".
  return s.empty() || s == "-" ? "0" : s;
}

std::string overLimitLogLine(std::string_view source, const MapStats& st) {
  // Empty when nothing was refused, so callers can skip the line.
  if (st.OverLimit.empty()) return "";
  return fmt::format("自动投注: {}金额超过上限 {} 未跟（来源金额或同一玩法码合计）{}", source,
                     trimMergeAmount(kMaxFollowedAmount), fmt::join(st.OverLimit, "; "));
}

std::string reverseTwoSideCode(std::string_view code) {
  static const std::map<std::string, std::string, std::less<>> pairs = {
      {"ZH7", "ZH10"}, {"ZH10", "ZH7"}, {"ZH8", "ZH9"},   {"ZH9", "ZH8"},     {"DX1", "DX2"},   {"DX2", "DX1"},
      {"DS3", "DS4"},  {"DS4", "DS3"},  {"JDX5", "JDX6"}, {"JDX6", "JDX5"}, {"LHH_H", "LHH_L"}, {"LHH_L", "LHH_H"}};
  // Looks up the trimmed, upper-cased code; an unknown code gives an empty string.
  auto it = pairs.find(upperTrim(code));
  return it == pairs.end() ? std::string() : it->second;
}

std::vector<std::string> reverseCodesFor(std::string_view code) {
  std::string c(code);
  // Sums (HZ prefix), combinations and single digits get no codes here. Unlike reverseTwoSideCode,
  // the code is compared as given, without trimming or upper-casing.
  if (c.rfind("HZ", 0) == 0 || isComboCode(c) || parseSingle13DigitCode(c)) return {};
  if (auto lm = parseSingle13LMCode(c)) {
    // D and S swap, X goes to DA, and DA goes to X.
    const char* opp = lm->side == "D" ? "S" : lm->side == "S" ? "D" : lm->side == "X" ? "DA" : "X";
    return {fmt::format("B{}LM_{}", lm->ball, opp)};
  }
  // A colour bet is reversed onto both other colours, and each gets the full amount.
  if (c == "SB1") return {"SB2", "SB3"};
  if (c == "SB2") return {"SB1", "SB3"};
  if (c == "SB3") return {"SB1", "SB2"};
  static const std::map<std::string, std::string, std::less<>> pairs = {
      {"DX1", "DX2"}, {"DX2", "DX1"}, {"DS3", "DS4"}, {"DS4", "DS3"}, {"JDX5", "JDX6"}, {"JDX6", "JDX5"},
      {"LHH_H", "LHH_L"}, {"LHH_L", "LHH_H"}};
  if (auto it = pairs.find(c); it != pairs.end()) return {it->second};
  return {};
}

std::vector<std::string> mvMapOrderToCodes(std::string_view game_type, std::string_view play_type,
                                           std::string_view play_subtype, std::string_view play_path,
                                           const CodeMapper& mapper, std::string_view mode) {
  // No mapper or an unmapped order gives no codes in either mode.
  std::string code = mapper ? mapper(game_type, play_type, play_subtype, play_path) : std::string();
  if (code.empty()) return {};
  if (!isReverse(mode)) return {code};
  return reverseCodesFor(code);
}

MapStats aggFollowReverseOrders(const std::vector<CfgOrderLite>& orders, std::string_view mode,
                                const CodeMapper& mapper, const OddsMap& odds, AmountMap& target,
                                std::int64_t ratio_micros) {
  MapStats st;
  const bool reverse = isReverse(mode);
  // Indexed by ball number; parsed balls are 1 to 3, so slot 0 stays empty.
  std::set<int> digits_bet[4];
  std::vector<Cents> digit_amounts[4];
  std::set<std::string> combos_bet;
  std::vector<Cents> combo_amounts;

  // Adds to a code's total unless that takes it past the ceiling.
  auto addBounded = [&](const std::string& code, Cents amount) -> bool {
    // The check subtracts instead of adding so it cannot overflow. With a total of 9,999,999,900
    // cents, adding 200 fails because 200 > 100, and it is noted under the code.
    auto it = target.find(code);
    const Cents total = it == target.end() ? 0 : it->second;
    if (amount > kMaxFollowedAmount - total) {
      st.noteOverLimit(code, amount);
      return false;
    }
    if (it == target.end()) target.emplace(code, amount);
    else it->second += amount;
    return true;
  };
  auto addTo = [&](const std::string& code, Cents amount) -> bool {
    // A code without odds is noted and skipped before the ceiling is checked, so it never reaches
    // the target.
    if (!hasOdds(odds, code)) {
      st.noteNoOdds(code);
      return false;
    }
    if (!addBounded(code, amount)) return false;
    st.noteMerged(code, amount);
    return true;
  };

  for (const CfgOrderLite& o : orders) {
    auto amount = ParseCents(TrimSpace(o.BetAmount));
    // Unparsable, zero or negative amounts are skipped without a note or a count.
    if (!amount || *amount <= 0) continue;
    // A source amount over the ceiling is refused before scaling and is named by its order.
    if (*amount > kMaxFollowedAmount) {
      st.noteOverLimit(orderText(o), *amount);
      continue;
    }
    Cents scaled = scaleByRatio(*amount, ratio_micros);
    // A ratio that scales the amount to zero skips the order: 1 cent at 10% (10,000,000 micros)
    // gives 0.1, which rounds to 0.
    if (scaled <= 0) continue;
    ++st.Orders;

    std::string code = upperTrim(o.KeyCode);
    const bool own_code = !code.empty();
    // Sum bets are never followed. That covers own codes starting with HZ and, for orders without
    // a code, sum play types, checked before the mapper is asked.
    if (own_code && code.rfind("HZ", 0) == 0) {
      ++st.SkippedSum;
      continue;
    }
    if (!own_code) {
      if (isSumPlayType(o.PlayType)) {
        ++st.SkippedSum;
        continue;
      }
      code = upperTrim(mapper ? mapper(o.GameType, o.PlayType, o.PlaySubtype, o.PlayPath) : std::string());
    }

    if (reverse) {
      // In reverse mode a digit bet only records its digit and amount for its ball; the opposite
      // digits get their amounts after the loop.
      if (auto d = parseSingle13DigitCode(code)) {
        digits_bet[d->ball].insert(d->digit);
        digit_amounts[d->ball].push_back(scaled);
        ++st.Mapped;
        continue;
      }
      // Combination bets are collected in the same way for the combination pass after the loop.
      if (isComboCode(code)) {
        combos_bet.insert(code);
        combo_amounts.push_back(scaled);
        ++st.Mapped;
        continue;
      }
      // Combinations are caught above, so only DX, DS, JDX and LHH pairs get here. The partner
      // receives the amount, and the order counts as mapped when the add succeeds.
      if (auto partner = reverseTwoSideCode(code); !partner.empty()) {
        if (addTo(partner, scaled)) ++st.Mapped;
        continue;
      }
    }
    // An order that ends with no code at all is noted by its type fields.
    if (code.empty()) {
      st.noteNoCode(o);
      continue;
    }
    // A reversed bet goes to the opposite codes of its key code, whether the code came
    // with the order or from its type fields.
    std::vector<std::string> codes = reverse ? reverseCodesFor(code) : std::vector<std::string>{code};
    // Reverse mode can yield no opposite, for example for a tie code, and that is noted like a
    // missing code.
    if (codes.empty()) {
      st.noteNoCode(o);
      continue;
    }
    bool added = false;
    // Every code is tried even after one fails, and the order counts as mapped if at least one
    // code accepted it.
    for (const std::string& c : codes) added = addTo(c, scaled) || added;
    if (added) ++st.Mapped;
  }

  if (reverse) {
    for (int ball = 1; ball <= 3; ++ball) {
      std::size_t n = digits_bet[ball].size();
      // A ball with no digits bet, or all ten bet, has nothing to reverse. Otherwise each
      // untouched digit gets the mean of that ball's amounts; bets of 500 and 1,001 cents put 751
      // on each of the other eight digits.
      if (n < 1 || n > 9) continue;
      Cents mean = meanOf(digit_amounts[ball]);
      if (mean <= 0) continue;
      for (int d = 0; d <= 9; ++d) {
        if (digits_bet[ball].count(d)) continue;
        std::string c = fmt::format("B{}QH{}", ball, d);
        if (hasOdds(odds, c)) {
          // Amounts added here skip noteMerged and the Mapped count, though addBounded still notes
          // a refusal at the ceiling.
          addBounded(c, mean);
        } else {
          st.noteNoOdds(c);
        }
      }
    }
    // One to three combinations bet leaves at least one untouched. With all four bet there is
    // nothing to reverse.
    if (!combos_bet.empty() && combos_bet.size() <= 3) {
      Cents mean = meanOf(combo_amounts);
      if (mean > 0) {
        for (const char* c : {"ZH7", "ZH8", "ZH9", "ZH10"}) {
          if (combos_bet.count(c)) continue;
          if (hasOdds(odds, c)) {
            addBounded(c, mean);
          } else {
            st.noteNoOdds(c);
          }
        }
      }
    }
  }
  return st;
}

}  // namespace vo28::follow
