/*
 * Turns ladder texts into cent amounts, reads and writes the per-account martingale state as JSON,
 * and prepares one issue's amounts for each slot. prepareMartingalePlanFrom is the centre. It
 * takes the plan's ladder through planLadder and moves each slot's level once per new previous
 * issue, using the slot outcomes that evaluatePrevIssueCodes collected. It returns the updated
 * state inside the plan. applyMartingaleAmountByBall then writes each slot's amount onto the
 * items, matching items to slots through keyCodeBall. Levels are ladder indexes from 0 and are
 * shown from 1 in the logs.
 */
#include "plans/martingale.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "model/issue.h"
#include "model/sumbet.h"

namespace vo28::plans {
namespace {

using OJson = nlohmann::ordered_json;

// Cap on ladder steps: parsing stops once it is reached, and stored levels at or above it are
// dropped.
constexpr std::size_t kMaxLadder = 1000;
// Sentinel for "no level read": the parse lambdas start from it and keep a value only when it has
// changed.
constexpr long long kNoLevel = std::numeric_limits<long long>::min();
constexpr Cents kMaxLadderCents = 90'000'000'000'000LL;  // beyond any real stake

// Splits a ladder text at its separators (ASCII and the full-width ones).
std::vector<std::string> ladderFields(std::string_view text) {
  std::string s(TrimSpace(text));
  // The en dash, em dash, ideographic comma, full-width comma and full-width semicolon become
  // spaces, so the ASCII pass below splits on them too.
  for (std::string_view wide : {"\u2013", "\u2014", "\u3001", "\uff0c", "\uff1b"}) {
    for (std::size_t p; (p = s.find(wide)) != std::string::npos;) s.replace(p, wide.size(), " ");
  }
  std::vector<std::string> out;
  std::string cur;
  for (char ch : s) {
    // '*' and '.' are not separators, so "100*3*4" and "1.5" stay whole fields; '-' is one, so a
    // sign never reaches the amount parser. Example: "100，300 900" gives "100", "300" and "900",
    // and runs of separators make no empty fields.
    if (std::string_view("\t\n\r +,-/;|~").find(ch) != std::string_view::npos) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(ch);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// A positive decimal as num / 10^scale (up to 9 decimals); nothing otherwise.
struct Ratio {
  __int128 num = 0;
  __int128 den = 1;
};
// Example: "1.25" gives 125/100 and "+3" gives 3/1. A second point, any other character, zero, or
// text without a digit gives nothing.
std::optional<Ratio> parseRatio(std::string_view t) {
  t = TrimSpace(t);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  Ratio r;
  bool digit = false, point = false;
  int decimals = 0;
  for (char ch : t) {
    if (ch >= '0' && ch <= '9') {
      digit = true;
      if (point) {
        if (decimals >= 9) continue;  // finer than a billionth changes no cent
        ++decimals;
        r.den *= 10;
      }
      r.num = r.num * 10 + (ch - '0');
      if (r.num > (__int128)1 << 56) return std::nullopt;  // keeps every product inside 128 bits
    } else if (ch == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit || r.num <= 0) return std::nullopt;
  return r;
}

// Takes an optional sign and at most 12 digits, so the value always fits in long long; empty text
// or any non-digit gives nothing.
std::optional<long long> parseWhole(std::string_view t) {
  t = TrimSpace(t);
  if (t.empty()) return std::nullopt;
  bool neg = false;
  if (t.front() == '+' || t.front() == '-') {
    neg = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || t.size() > 12) return std::nullopt;
  long long v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + (ch - '0');
  }
  return neg ? -v : v;
}

// A slot's level, with an absent or negative entry read as 0, the first step.
long long levelOf(const MartingaleState& s, long long slot) {
  auto it = s.Levels.find(slot);
  return it == s.Levels.end() || it->second < 1 ? 0 : it->second;
}

// Appends a ball only once, keeping first-seen order.
void addRegen(std::vector<long long>& regen, long long ball) {
  if (std::find(regen.begin(), regen.end(), ball) == regen.end()) regen.push_back(ball);
}

// Clamps the level into the ladder: below 0 reads the first step and past the end reads the last;
// an empty ladder gives 0.
Cents ladderAt(const std::vector<Cents>& ladder, long long level) {
  if (ladder.empty()) return 0;
  if (level < 0) level = 0;
  if (level >= static_cast<long long>(ladder.size())) return ladder.back();
  return ladder[static_cast<std::size_t>(level)];
}

constexpr const char* kWrapText = "；已到最后一档 → 回到第一档重新开始";

}  // namespace

// Prefixes are tested in this order, so any code starting with B1, B2 or B3 maps to that ball, and
// LHH_HE counts as 5 through its LHH_H prefix. Case and surrounding blanks are ignored.
int keyCodeBall(std::string_view code) {
  const std::string c = ToUpperASCII(TrimSpace(code));
  if (c.starts_with("B1")) return 1;
  if (c.starts_with("B2")) return 2;
  if (c.starts_with("B3")) return 3;
  if (c.starts_with("LHH_L")) return 4;
  if (c.starts_with("LHH_H")) return 5;
  return 0;
}

// Example: id 7 and mode " OpenMap " give "martingale_state:7:openmap".
std::string martingaleStateKey(std::int64_t account_id, std::string_view mode) {
  std::string m = ToLowerASCII(TrimSpace(mode));
  if (m.empty()) m = "martingale";
  return fmt::format("martingale_state:{}:{}", account_id, m);
}

std::string martingaleStateLegacyKey(std::int64_t account_id) { return fmt::format("martingale_state:{}", account_id); }

// Levels keys are written as decimal strings because JSON object keys are text;
// parseMartingaleState reads them back through parseWhole. Invalid UTF-8 in any text is replaced
// on dump rather than throwing.
std::string martingaleStateJSON(const MartingaleState& s) {
  OJson j = OJson::object();
  j["level"] = s.Level;
  if (!s.Levels.empty()) {
    OJson lv = OJson::object();
    for (const auto& [slot, level] : s.Levels) lv[std::to_string(slot)] = level;
    j["levels"] = std::move(lv);
  }
  if (!s.Numbers.empty()) j["numbers"] = s.Numbers;
  if (!s.Seen.empty()) j["seen"] = s.Seen;
  if (s.LastHit) j["last_hit"] = true;
  if (!s.RegenBalls.empty()) j["regen_balls"] = s.RegenBalls;
  if (!s.Lines.empty()) {
    OJson lines = OJson::array();
    for (const auto& l : s.Lines) {
      OJson o = OJson::object();
      if (!l.Issue.empty()) o["issue"] = l.Issue;
      if (l.Ball != 0) o["ball"] = l.Ball;
      if (!l.Rule.empty()) o["rule"] = l.Rule;
      if (!l.Codes.empty()) o["codes"] = l.Codes;
      if (l.Level != 0) o["level"] = l.Level;
      lines.push_back(std::move(o));
    }
    j["lines"] = std::move(lines);
  }
  if (!s.LinesSeen.empty()) j["lines_seen"] = s.LinesSeen;
  return j.dump(-1, ' ', false, OJson::error_handler_t::replace);
}

std::optional<MartingaleState> parseMartingaleState(std::string_view text) {
  // A field of the wrong JSON type rejects the whole record, while unknown keys are ignored.
  const OJson j = ParseJSONText<OJson>(text);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  MartingaleState s;
  // A number that is no whole number within the integer range leaves the field as it was.
  auto intOf = [](const OJson& v, long long& out) {
    if (v.is_null()) return true;
    if (!v.is_number()) return false;
    // An unsigned value above long long's maximum, or a non-finite or huge double, leaves out
    // unchanged; other doubles are truncated toward zero, so 2.9 reads as 2.
    if (v.is_number_unsigned()) {
      const auto u = v.get<unsigned long long>();
      if (u <= static_cast<unsigned long long>(std::numeric_limits<long long>::max())) out = static_cast<long long>(u);
    } else if (v.is_number_integer()) {
      out = v.get<long long>();
    } else if (const double d = v.get<double>(); std::isfinite(d) && std::fabs(d) < 9.2e18) {
      out = static_cast<long long>(d);
    }
    return true;
  };
  // A level indexes a ladder of at most kMaxLadder steps; one beyond it is no stored level.
  auto levelOf = [&intOf](const OJson& v, long long& out) {
    long long n = kNoLevel;
    if (!intOf(v, n)) return false;
    // The sentinel also stands for null, so a null level and a too-large level both keep the
    // earlier value. Negative levels pass here and are clamped or read as 0 later. Inside this
    // function, this lambda hides the namespace's levelOf.
    if (n != kNoLevel && n < static_cast<long long>(kMaxLadder)) out = n;
    return true;
  };
  auto textOf = [](const OJson& v, std::string& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
  };
  // Appends to the existing vector; one non-string element rejects the record.
  auto textsOf = [&](const OJson& v, std::vector<std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    for (const auto& e : v) {
      std::string t;
      if (!e.is_string()) return false;
      out.push_back(e.get<std::string>());
    }
    return true;
  };
  bool ok = true;
  bool haveLevels = false;
  // Keys are handled in document order, and list fields append their entries.
  for (const auto& [key, v] : j.items()) {
    if (key == "level") {
      ok = ok && levelOf(v, s.Level);
    } else if (key == "levels") {
      if (v.is_null()) continue;
      // A slot key that is not a whole number, or a level of the wrong type, rejects the whole
      // record; dropped levels (null, or 1000 and above) are simply not stored.
      if (!v.is_object()) return std::nullopt;
      haveLevels = true;
      for (const auto& [slot, level] : v.items()) {
        auto n = parseWhole(slot);
        long long lv = kNoLevel;
        if (!n || !levelOf(level, lv)) return std::nullopt;
        if (lv != kNoLevel) s.Levels[*n] = lv;
      }
    } else if (key == "numbers") {
      ok = ok && textsOf(v, s.Numbers);
    } else if (key == "seen") {
      ok = ok && textOf(v, s.Seen);
    } else if (key == "last_hit") {
      if (v.is_boolean()) s.LastHit = v.get<bool>();
      else if (!v.is_null()) ok = false;
    } else if (key == "regen_balls") {
      if (v.is_null()) continue;
      // Each ball must be a JSON number; a fraction is truncated, and an unsigned value beyond
      // long long reads as 0.
      if (!v.is_array()) return std::nullopt;
      for (const auto& e : v) {
        long long b = 0;
        if (!e.is_number() || !intOf(e, b)) return std::nullopt;
        s.RegenBalls.push_back(b);
      }
    } else if (key == "lines") {
      if (v.is_null()) continue;
      if (!v.is_array()) return std::nullopt;
      for (const auto& e : v) {
        // Inside a line, unknown keys are skipped and absent ones keep SumBetLine's defaults; the
        // ok flag is checked only after the whole lines array.
        if (!e.is_object()) return std::nullopt;
        SumBetLine l;
        for (const auto& [lk, lvv] : e.items()) {
          if (lk == "issue") ok = ok && textOf(lvv, l.Issue);
          else if (lk == "ball") ok = ok && intOf(lvv, l.Ball);
          else if (lk == "rule") ok = ok && textOf(lvv, l.Rule);
          else if (lk == "codes") ok = ok && textsOf(lvv, l.Codes);
          else if (lk == "level") ok = ok && levelOf(lvv, l.Level);
        }
        s.Lines.push_back(std::move(l));
      }
    } else if (key == "lines_seen") {
      ok = ok && textOf(v, s.LinesSeen);
    }
    if (!ok) return std::nullopt;
  }
  if (s.Level < 0) s.Level = 0;
  // Older records held a single level: {"level":2} becomes level 2 on slots 1 to 3. A "levels" key
  // that is present, even an empty one, prevents this.
  if (!haveLevels && s.Levels.empty() && s.Level > 0) s.Levels = {{1, s.Level}, {2, s.Level}, {3, s.Level}};
  return s;
}

// Each field is either a plain amount or a geometric form "start*ratio*count". Count is 6 when
// missing or not positive. Fields that do not parse, and negative amounts, are skipped; reaching
// kMaxLadder steps ends the whole parse.
std::vector<Cents> parseMartingaleAmounts(const std::vector<std::string>& texts) {
  std::vector<Cents> out;
  for (const auto& text : texts) {
    for (const auto& field : ladderFields(text)) {
      if (out.size() >= kMaxLadder) return out;
      if (field.find('*') == std::string::npos) {
        if (auto c = ParseCents(field); c && *c >= 0) out.push_back(*c);
        continue;
      }
      std::vector<std::string_view> parts;
      std::string_view rest = field;
      for (std::size_t p; (p = rest.find('*')) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, p));
        rest.remove_prefix(p + 1);
      }
      parts.push_back(rest);
      // Parts beyond the third are ignored, and a missing or invalid start or ratio drops the
      // field.
      const auto a = parseRatio(parts[0]);
      const auto r = parts.size() > 1 ? parseRatio(parts[1]) : std::nullopt;
      if (!a || !r) continue;
      long long n = 6;
      if (parts.size() > 2) {
        if (auto v = parseWhole(parts[2]); v && *v > 0) n = *v;
      }
      // The value is carried in millionths of a cent and rounded to the cent only when
      // written, so "100*1.1*3" gives exactly 100, 110 and 121.
      constexpr __int128 kFine = 1'000'000;
      // The start is turned into millionths of a cent, rounded half up: "1.5" is 150 cents, so
      // 150,000,000.
      __int128 v = a->num * 100 * kFine / a->den;
      if (a->num * 100 * kFine % a->den * 2 >= a->den) v += 1;
      for (long long k = 0; k < n && out.size() < kMaxLadder; ++k) {
        // Each step is rounded half up to the cent, then multiplied by the ratio with another
        // half-up division, carrying the millionths forward. Example: "50*2" gives 5000, 10000,
        // 20000, 40000, 80000 and 160000 cents.
        const __int128 cents = (v + kFine / 2) / kFine;
        // Once a step passes the cap, the rest of this field is dropped, but later fields still
        // parse; the cap also keeps v times the ratio's numerator inside 128 bits.
        if (cents > kMaxLadderCents) break;
        out.push_back(static_cast<Cents>(cents));
        __int128 next = v * r->num;
        v = next / r->den;
        if (next % r->den * 2 >= r->den) v += 1;
      }
    }
  }
  return out;
}

// Picks the mode's own non-empty list first. Next comes the first non-empty list among the
// martingale, open-map and LH-map modes other than this one, and last the plan-wide list. With no
// per-mode lists at all, the plan-wide list is used directly. The mode is trimmed and lower-cased
// before lookup.
std::vector<std::string> planLadderTexts(const model::RandomPlanConfig& plan, std::string_view mode) {
  if (plan.MartingaleAmountsByMode.empty()) return plan.MartingaleAmounts;
  const std::string m = ToLowerASCII(TrimSpace(mode));
  if (auto it = plan.MartingaleAmountsByMode.find(m); it != plan.MartingaleAmountsByMode.end() && !it->second.empty())
    return it->second;
  for (std::string_view other : {model::kBetModeMartingale, model::kBetModeOpenMap, model::kBetModeLHMap}) {
    if (other == m) continue;
    if (auto it = plan.MartingaleAmountsByMode.find(std::string(other));
        it != plan.MartingaleAmountsByMode.end() && !it->second.empty())
      return it->second;
  }
  return plan.MartingaleAmounts;
}

std::vector<Cents> planLadder(const model::RandomPlanConfig& plan, std::string_view mode) {
  return parseMartingaleAmounts(planLadderTexts(plan, mode));
}

// A code without a slot still counts toward AnyHit, and a null hit function makes every code a
// miss.
void evaluatePrevIssueCodes(const std::vector<std::string>& codes, const Draw& draw, const HitFn& hit,
                            PrevIssueResult& out) {
  // The refund rule compares only the first and third drawn balls.
  const bool tie = draw[0] == draw[2];
  for (const auto& raw : codes) {
    const std::string code = ToUpperASCII(TrimSpace(raw));
    if (code.empty()) continue;
    const bool h = hit && hit(code, draw);
    if (h) out.AnyHit = true;
    const int slot = keyCodeBall(code);
    if (slot <= 0) continue;
    if (tie && (code == "LHH_L" || code == "LHH_H")) continue;  // refunded: neither hit nor miss
    // A hit overwrites the slot and a miss only fills an empty one, so one hit among a slot's
    // codes marks it hit in any order.
    if (h) out.Slots[slot] = true;
    else out.Slots.try_emplace(slot, false);
  }
}

MartingalePlan prepareMartingalePlanFrom(const model::RandomPlanConfig& plan, std::string_view issue,
                                         std::int64_t account_id, MartingaleState state,
                                         const std::optional<PrevIssueResult>& result, const LogFn& log) {
  // The default plan is inactive, which is what is returned when martingale is off or the ladder
  // is empty.
  MartingalePlan mp;
  if (!plan.MartingaleEnabled) return mp;
  const std::string mode = model::EffectiveBetMode(plan);
  mp.Ladder = planLadder(plan, mode);
  if (mp.Ladder.empty()) {
    logTo(log, fmt::format("自动投注: 倍投已启用但金额阶梯为空（示例 100,300,900,2700），本期按普通金额区间下注 id={}",
                          account_id));
    return mp;
  }
  const long long size = static_cast<long long>(mp.Ladder.size());
  const std::string ladderText = ladderLog(mp.Ladder);
  // A fresh state has no levels and no seen issue. Its first result only records the previous
  // issue, so betting starts at the first step instead of inheriting that issue's outcome.
  const bool fresh = state.Levels.empty() && TrimSpace(state.Seen).empty();
  const bool sameNumber = plan.SameNumberAcrossBalls && !model::IsSumBetMode(mode);

  if (fresh && result) {
    state.Seen = result->PrevIssue;
    state.LastHit = result->AnyHit;
    logTo(log, fmt::format("自动投注: 倍投从第一档开始（本期={}，状态已归零，不继承上一期 {} 的结果）", issue,
                          result->PrevIssue));
  } else if (result && model::normalizeIssue(result->PrevIssue) != model::normalizeIssue(state.Seen)) {
    // advance: true when the slot moves up (a miss, or a hit with MartingaleOnWin)
    auto step = [&](long long cur, bool advance, bool& wrapped) {
      // Levels move only when the previous issue differs from Seen, so preparing the same issue
      // twice does not climb twice. Example with 4 steps: index 3 advancing gives 0 with wrapped
      // set, index 1 gives 2, and no advance always gives 0.
      wrapped = false;
      if (!advance) return 0LL;
      if (cur + 1 >= size) {
        wrapped = true;
        return 0LL;
      }
      return cur + 1;
    };
    // Same-number mode treats balls 1 to 3 as one group driven by slot 1's level. Any hit among
    // them is a group hit, and when none of them was bet nothing moves.
    if (sameNumber) {
      bool any = false, groupHit = false;
      for (int slot = 1; slot <= 3; ++slot) {
        if (auto it = result->Slots.find(slot); it != result->Slots.end()) {
          any = true;
          groupHit = groupHit || it->second;
        }
      }
      if (any) {
        const long long cur = levelOf(state, 1);
        const bool advance = plan.MartingaleOnWin ? groupHit : !groupHit;
        bool wrapped = false;
        const long long next = step(cur, advance, wrapped);
        std::string outcome;
        if (advance) {
          outcome = plan.MartingaleOnWin ? "有位置中奖，升一档（中奖后倍投·三球同号）" : "三个位置全挂，升一档（三球同号）";
          if (wrapped) outcome += kWrapText;
        } else {
          outcome = plan.MartingaleOnWin ? "三个位置全挂，回到第一档（中奖后倍投·三球同号）" : "有位置中奖，回到第一档（三球同号）";
        }
        // All three slots take the same next level, and a group hit renews the fixed numbers of
        // all three balls.
        for (int slot = 1; slot <= 3; ++slot) state.Levels[slot] = next;
        if (groupHit) {
          for (int b = 1; b <= 3; ++b) addRegen(state.RegenBalls, b);
        }
        logTo(log, fmt::format("自动投注: 倍投判定 上期={} 三球同号 {}（档位 {}→{}，阶梯 {}）", result->PrevIssue, outcome,
                              cur + 1, next + 1, ladderText));
      }
    } else {
      // Every slot that had a bet moves, dragon and tiger slots included. Only balls 1 to 3 are
      // marked for renewal, and only on a hit, whatever MartingaleOnWin says.
      for (const auto& [slot, hit] : result->Slots) {
        const long long cur = levelOf(state, slot);
        const bool advance = plan.MartingaleOnWin ? hit : !hit;
        bool wrapped = false;
        const long long next = step(cur, advance, wrapped);
        std::string outcome;
        if (advance) {
          outcome = plan.MartingaleOnWin ? "中奖，升一档（中奖后倍投）" : "未中，升一档";
          if (wrapped) outcome += kWrapText;
        } else {
          outcome = plan.MartingaleOnWin ? "未中，回到第一档（中奖后倍投）" : "中奖，回到第一档";
        }
        state.Levels[slot] = next;
        if (hit && slot >= 1 && slot <= 3) addRegen(state.RegenBalls, slot);
        logTo(log, fmt::format("自动投注: 倍投判定 上期={} {} {}（档位 {}→{}，阶梯 {}）", result->PrevIssue,
                              singleBallLabel(slot), outcome, cur + 1, next + 1, ladderText));
      }
    }
    // Seen is set only after the levels have moved, which keeps the move to once per previous
    // issue.
    state.Seen = result->PrevIssue;
    state.LastHit = result->AnyHit;
  }

  if (sameNumber) {
    const long long l1 = levelOf(state, 1);
    logTo(log, fmt::format("自动投注: 倍投·三球同号 阶梯={} 档位={}（该档金额={}）", ladderText, l1 + 1,
                          FormatCentsTrim(ladderAt(mp.Ladder, l1))));
  }
  // A stored level can exceed a ladder that has since been shortened; that slot restarts at the
  // first step, and the reset is written back into the state. Slots without a level read 0.
  for (int slot = 1; slot <= 5; ++slot) {
    long long level = levelOf(state, slot);
    if (level >= size) {
      logTo(log, fmt::format("自动投注: 倍投档位越界（位置={} 档位={}，阶梯共 {} 档），已归零回第一档", singleBallLabel(slot),
                            level + 1, size));
      state.Levels[slot] = 0;
      level = 0;
    }
    mp.Levels[static_cast<std::size_t>(slot)] = level;
    mp.Amounts[static_cast<std::size_t>(slot)] = mp.Ladder[static_cast<std::size_t>(level)];
  }
  mp.Active = true;
  // Base is slot 1's amount; applyMartingaleAmountByBall uses it for items that have no slot.
  mp.Base = mp.Amounts[1];
  mp.RegenBalls = state.RegenBalls;
  // state was taken by value, so the caller's own record changes only if it stores this one.
  mp.State = std::move(state);
  return mp;
}

Items applyMartingaleAmountByBall(const Items& items, const std::array<Cents, 6>& amounts, Cents base) {
  Items out = items;
  for (auto& it : out) {
    // Items with no slot take the base amount, and a negative amount is written as 0.
    const int slot = keyCodeBall(it.KeyCode);
    Cents a = slot > 0 ? amounts[static_cast<std::size_t>(slot)] : base;
    if (a < 0) a = 0;
    it.Amount = FormatCentsTrim(a);
  }
  return out;
}

std::vector<std::string> codesOfItems(const Items& items) {
  std::vector<std::string> out;
  for (const auto& it : items) {
    std::string c = ToUpperASCII(TrimSpace(it.KeyCode));
    if (!c.empty()) out.push_back(std::move(c));
  }
  return out;
}

// Lists only balls 1 to 3, each as its level from 1, the ladder size, and the amount rounded to
// whole units.
std::string martingaleLevelsLog(const MartingalePlan& plan) {
  std::vector<std::string> parts;
  for (int b = 1; b <= 3; ++b) {
    parts.push_back(fmt::format("{}={}/{}档({:.0f})", singleBallLabel(b), plan.Levels[static_cast<std::size_t>(b)] + 1,
                                plan.Ladder.size(), CentsToDouble(plan.Amounts[static_cast<std::size_t>(b)])));
  }
  return fmt::format("{}", fmt::join(parts, " "));
}

std::string ladderLog(const std::vector<Cents>& ladder) {
  std::vector<std::string> v;
  for (Cents c : ladder) v.push_back(FormatCentsTrim(c));
  return bracketList(v);
}

}  // namespace vo28::plans
