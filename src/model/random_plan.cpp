/*
 * Reads and writes the random-plan configuration as JSON through one table that ties each JSON key
 * to a RandomPlanConfig member pointer. Writing walks the table in order and emits a key when it
 * is marked always or its value is not empty. Reading matches keys case-insensitively against the
 * table and dispatches through std::visit to a type-strict fromJson overload. Parsing falls back
 * to the default plan on a blank text, "{}", invalid JSON or a wrongly typed value; otherwise it
 * starts from an empty plan. The default code pools are built here too.
 */
#include "model/random_plan.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"

namespace vo28::model {
namespace {

using OJson = nlohmann::ordered_json;
using Plan = RandomPlanConfig;
using Grid = std::vector<std::vector<std::string>>;
using ModeLists = std::map<std::string, std::vector<std::string>>;
using ModeGrids = std::map<std::string, Grid>;

// One JSON member of the plan. The table below fixes the written key order (the field
// order) and which keys are written even when empty.
struct Field {
  // key is the JSON name used both ways; always forces the key into the output even when its value
  // is empty.
  const char* key;
  bool always;
  // std::visit over this variant picks the isEmpty, toJson and fromJson overloads for the member's
  // type, so a new member type needs an entry here and an overload of all three.
  std::variant<bool Plan::*, std::string Plan::*, long long Plan::*, std::vector<std::string> Plan::*,
               std::vector<long long> Plan::*, Grid Plan::*, ModeLists Plan::*, ModeGrids Plan::*,
               std::vector<SumBetRule> Plan::*>
      member;
};

const std::vector<Field>& fields() {
  // Built once on first call. Its order is the written key order; on reading, the first entry
  // whose key matches case-insensitively takes the value.
  static const std::vector<Field> table = {
      {"useMain", true, &Plan::UseMain},
      {"useSingle13", true, &Plan::UseSingle13},
      {"amountMin", true, &Plan::AmountMin},
      {"amountMax", true, &Plan::AmountMax},
      {"amountInteger", true, &Plan::AmountInteger},
      {"amountStep", false, &Plan::AmountStep},
      {"martingaleEnabled", false, &Plan::MartingaleEnabled},
      {"martingaleAmounts", false, &Plan::MartingaleAmounts},
      {"martingaleAmountsByMode", false, &Plan::MartingaleAmountsByMode},
      {"mapsByMode", false, &Plan::MapsByMode},
      {"martingaleFixedNumber", false, &Plan::MartingaleFixedNumber},
      {"martingaleOnWin", false, &Plan::MartingaleOnWin},
      {"sameNumberAcrossBalls", false, &Plan::SameNumberAcrossBalls},
      {"betMode", false, &Plan::BetMode},
      {"martingalePickCount", false, &Plan::MartingalePickCount},
      {"sumBetMap", false, &Plan::SumBetMap},
      {"sumBetRules", false, &Plan::SumBetRules},
      {"sumBetNoRoll", false, &Plan::SumBetNoRoll},
      {"sumBetMap2", false, &Plan::SumBetMap2},
      {"openBuyMap", false, &Plan::OpenBuyMap},
      {"amountTwoSideMin", false, &Plan::AmountTwoSideMin},
      {"amountTwoSideMax", false, &Plan::AmountTwoSideMax},
      {"amountSpecialMin", false, &Plan::AmountSpecialMin},
      {"amountSpecialMax", false, &Plan::AmountSpecialMax},
      {"amountComboMin", false, &Plan::AmountComboMin},
      {"amountComboMax", false, &Plan::AmountComboMax},
      {"amountSumMin", false, &Plan::AmountSumMin},
      {"amountSumMax", false, &Plan::AmountSumMax},
      {"amountLhhMin", false, &Plan::AmountLHHMin},
      {"amountLhhMax", false, &Plan::AmountLHHMax},
      {"amountDigitsMin", false, &Plan::AmountDigitsMin},
      {"amountDigitsMax", false, &Plan::AmountDigitsMax},
      {"amountSingleTwoSideMin", false, &Plan::AmountSingleTwoSideMin},
      {"amountSingleTwoSideMax", false, &Plan::AmountSingleTwoSideMax},
      {"mainPool", true, &Plan::MainPool},
      {"singlePool", true, &Plan::SinglePool},
      {"singleBalls", false, &Plan::SingleBalls},
      {"twoSideMin", true, &Plan::TwoSideMin},
      {"twoSideMax", true, &Plan::TwoSideMax},
      {"lhhMin", true, &Plan::LHHMin},
      {"lhhMax", true, &Plan::LHHMax},
      {"specialMin", true, &Plan::SpecialMin},
      {"specialMax", true, &Plan::SpecialMax},
      {"comboMin", true, &Plan::ComboMin},
      {"comboMax", true, &Plan::ComboMax},
      {"sumMin", true, &Plan::SumMin},
      {"sumMax", true, &Plan::SumMax},
      {"digitsPosMin", true, &Plan::DigitsPosMin},
      {"digitsPosMax", true, &Plan::DigitsPosMax},
      {"singleTwoSideMin", true, &Plan::SingleTwoSideMin},
      {"singleTwoSideMax", true, &Plan::SingleTwoSideMax},
  };
  return table;
}

// ---- writing ----

bool isEmpty(bool v) { return !v; }
// false and 0 count as empty, and so do strings, lists and maps with no elements; such fields are
// left out of the output unless marked always, so a plan can round-trip with zeros turned into
// missing keys.
bool isEmpty(long long v) { return v == 0; }
template <class C>
bool isEmpty(const C& c) {
  return c.empty();
}

OJson toJson(bool v) { return v; }
OJson toJson(long long v) { return v; }
OJson toJson(const std::string& v) { return v; }
// Only the set parts of a rule are written: empty strings and lists and a false disabled are
// omitted.
OJson toJson(const SumBetRule& r) {
  OJson obj = OJson::object();
  if (!r.Left.empty()) obj["left"] = r.Left;
  if (!r.Right.empty()) obj["right"] = r.Right;
  if (!r.Balls.empty()) obj["balls"] = r.Balls;
  if (r.Disabled) obj["disabled"] = true;
  return obj;
}
template <class T>
OJson toJson(const std::vector<T>& v) {
  OJson arr = OJson::array();
  for (const auto& e : v) arr.push_back(toJson(e));
  return arr;
}
template <class T>
OJson toJson(const std::map<std::string, T>& m) {
  OJson obj = OJson::object();
  for (const auto& [k, v] : m) obj[k] = toJson(v);  // std::map keeps the keys sorted
  return obj;
}

// ---- reading: types are strict, null leaves a value empty ----

bool fromJson(const OJson& j, bool& out) {
  // A null keeps whatever the target already held for bool, string, integer and rule values, while
  // lists and maps are cleared.
  if (j.is_null()) return true;
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}

bool fromJson(const OJson& j, std::string& out) {
  if (j.is_null()) return true;
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}

// Integers only: a fraction, an exponent or a value beyond 64 bits does not fit.
bool fromJson(const OJson& j, long long& out) {
  if (j.is_null()) return true;
  // A non-negative integer may be held by the JSON library as unsigned, so that branch accepts it
  // up to the long long maximum; 9223372036854775808 is refused, as is any floating value.
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<std::int64_t>();
    return true;
  }
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return false;
    out = static_cast<long long>(u);
    return true;
  }
  return false;
}

bool fromJson(const OJson& j, SumBetRule& out);

template <class T>
bool fromJson(const OJson& j, std::vector<T>& out) {
  if (j.is_null()) {
    out.clear();
    return true;
  }
  if (!j.is_array()) return false;
  // Decoding goes into a local vector that is assigned only when every element fits, so a bad
  // element leaves out unchanged.
  std::vector<T> v;
  v.reserve(j.size());
  for (const auto& e : j) {
    T item{};
    if (!fromJson(e, item)) return false;
    v.push_back(std::move(item));
  }
  out = std::move(v);
  return true;
}

// An object adds its entries to the map (a repeated key replaces the earlier value).
template <class T>
bool fromJson(const OJson& j, std::map<std::string, T>& out) {
  if (j.is_null()) {
    out.clear();
    return true;
  }
  if (!j.is_object()) return false;
  // Entries go straight into out, so a failing entry returns false with earlier entries already
  // added.
  for (const auto& [k, v] : j.items()) {
    T item{};
    if (!fromJson(v, item)) return false;
    out[k] = std::move(item);
  }
  return true;
}

bool fromJson(const OJson& j, SumBetRule& out) {
  if (j.is_null()) return true;
  if (!j.is_object()) return false;
  for (const auto& [k, v] : j.items()) {
    bool ok = true;
    // Keys match case-insensitively and unknown keys are skipped; when "left" and "LEFT" both
    // appear, the later one wins.
    if (EqualFoldASCII(k, "left")) ok = fromJson(v, out.Left);
    else if (EqualFoldASCII(k, "right")) ok = fromJson(v, out.Right);
    else if (EqualFoldASCII(k, "balls")) ok = fromJson(v, out.Balls);
    else if (EqualFoldASCII(k, "disabled")) ok = fromJson(v, out.Disabled);
    if (!ok) return false;
  }
  return true;
}

// Reads a plan object into `plan`; false when the text does not fit the record.
bool decodePlan(const OJson& j, Plan& plan) {
  // A JSON null decodes to the all-empty plan with success, not to the default plan.
  if (j.is_null()) return true;
  if (!j.is_object()) return false;
  // Named members rather than a structured binding: clang (the fuzz build) refuses to capture
  // bindings in the lambdas below.
  for (const auto& item : j.items()) {
    const auto& k = item.key();
    const auto& v = item.value();
    const auto& table = fields();
    auto it = std::find_if(table.begin(), table.end(), [&](const Field& f) { return EqualFoldASCII(k, f.key); });
    if (it == table.end()) continue;  // unknown keys are ignored
    // plan.*member has the member's own type, so overload resolution picks the matching fromJson;
    // one failing value makes the whole decode fail.
    const bool ok = std::visit([&](auto member) { return fromJson(v, plan.*member); }, it->member);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

RandomPlanConfig DefaultRandomPlanConfig(const std::vector<std::string>& main_pool,
                                         const std::vector<std::string>& single_pool) {
  RandomPlanConfig c;
  c.UseMain = true;
  c.UseSingle13 = true;
  c.AmountMin = "10";
  c.AmountMax = "100";
  c.AmountInteger = true;
  c.AmountStep = 50;
  c.MartingaleAmounts = {"100", "300", "900", "2700"};
  // The seven per-category minimums default to "10" and the matching maximums to "100", the same
  // range as AmountMin and AmountMax.
  for (auto* p : {&c.AmountTwoSideMin, &c.AmountSpecialMin, &c.AmountComboMin, &c.AmountSumMin,
                  &c.AmountLHHMin, &c.AmountDigitsMin, &c.AmountSingleTwoSideMin}) {
    *p = "10";
  }
  for (auto* p : {&c.AmountTwoSideMax, &c.AmountSpecialMax, &c.AmountComboMax, &c.AmountSumMax,
                  &c.AmountLHHMax, &c.AmountDigitsMax, &c.AmountSingleTwoSideMax}) {
    *p = "100";
  }
  c.MainPool = main_pool;
  c.SinglePool = single_pool;
  c.TwoSideMin = 1, c.TwoSideMax = 1;
  c.LHHMin = 1, c.LHHMax = 1;
  c.SpecialMin = 0, c.SpecialMax = 0;
  c.ComboMin = 1, c.ComboMax = 3;
  c.SumMin = 4, c.SumMax = 6;
  c.DigitsPosMin = 4, c.DigitsPosMax = 6;
  c.SingleTwoSideMin = 0, c.SingleTwoSideMax = 0;
  return c;
}

RandomPlanConfig ParseRandomPlanConfig(std::string_view text, const std::vector<std::string>& main_pool,
                                       const std::vector<std::string>& single_pool) {
  const std::string_view t = TrimSpace(text);
  // Any other text starts from an empty record, so a key left out stays empty instead of taking
  // its default: {"amountMin":"5"} gives an empty AmountMax and both planes off.
  if (t.empty() || t == "{}") return DefaultRandomPlanConfig(main_pool, single_pool);

  const OJson j = ParseJSONText<OJson>(t);
  RandomPlanConfig plan;
  // A type mismatch such as "useMain":"yes" discards the whole text and returns the default plan.
  if (j.is_discarded() || !decodePlan(j, plan)) return DefaultRandomPlanConfig(main_pool, single_pool);

  // A non-empty pool switches its plane on, even when the text set the flag to false.
  if (!plan.MainPool.empty()) plan.UseMain = true;
  if (!plan.SinglePool.empty()) plan.UseSingle13 = true;
  plan.SingleBalls = NormalizeSingleBalls(plan.SingleBalls);
  return plan;
}

Result<std::string> MarshalRandomPlanConfig(const RandomPlanConfig& cfg) {
  try {
    OJson obj = OJson::object();
    for (const auto& f : fields()) {
      std::visit(
          [&](auto member) {
            const auto& value = cfg.*member;
            if (f.always || !isEmpty(value)) obj[f.key] = toJson(value);
          },
          f.member);
    }
    // Dumped without indentation and with non-ASCII text kept as UTF-8; invalid UTF-8 is replaced
    // instead of throwing, and any other library exception becomes the returned Error.
    return obj.dump(-1, ' ', /*ensure_ascii=*/false, OJson::error_handler_t::replace);
  } catch (const std::exception& e) {
    return Error::New(e.what());
  }
}

// Only balls 1 to 3 are kept, ascending and without repeats: {3, 1, 3, 7} gives {1, 3}.
std::vector<long long> NormalizeSingleBalls(const std::vector<long long>& balls) {
  std::vector<long long> out;
  for (long long b = 1; b <= 3; ++b) {
    if (std::find(balls.begin(), balls.end(), b) != balls.end()) out.push_back(b);
  }
  return out;
}

std::string EffectiveBetMode(const RandomPlanConfig& cfg) {
  const std::string mode = ToLowerASCII(TrimSpace(cfg.BetMode));
  // A known mode, after trimming and lower-casing, wins outright. Otherwise any non-blank
  // OpenBuyMap cell implies the open-map mode, and failing that MartingaleEnabled chooses between
  // martingale and random.
  for (std::string_view known : {kBetModeRandom, kBetModeMartingale, kBetModeOpenMap, kBetModeLHMap,
                                 kBetModeSumBet1, kBetModeSumBet2}) {
    if (mode == known) return mode;
  }
  for (const auto& row : cfg.OpenBuyMap) {
    for (const auto& cell : row) {
      if (!TrimSpace(cell).empty()) return std::string(kBetModeOpenMap);
    }
  }
  return std::string(cfg.MartingaleEnabled ? kBetModeMartingale : kBetModeRandom);
}

std::string BetModeLabel(std::string_view mode) {
  const std::string m = ToLowerASCII(TrimSpace(mode));
  if (m == kBetModeMartingale) return "随机金额倍投";
  if (m == kBetModeOpenMap) return "开什么投什么倍投";
  if (m == kBetModeLHMap) return "龙虎倍投（按上期开奖）";
  if (m == kBetModeSumBet1) return "方案1 · 和值滚动（单点）";
  if (m == kBetModeSumBet2) return "方案2 · 和值滚动（三球同号）";
  // A blank or unknown mode gets the random label.
  return "随机投注（按设置金额）";
}

Result<std::string> DefaultRandomBetConfigJSON() {
  return MarshalRandomPlanConfig(DefaultRandomPlanConfig(defaultRandomMainCodes(), defaultRandomSingleCodes()));
}

std::vector<std::string> defaultRandomMainCodes() {
  std::vector<std::string> codes;
  codes.reserve(39);
  // 28 sum codes HZ1 to HZ28 plus the 11 fixed codes below make the 39 reserved.
  for (int n = 1; n <= 28; ++n) codes.push_back(fmt::format("HZ{}", n));
  for (const char* c : {"DX1", "DX2", "DS3", "DS4", "JDX5", "JDX6", "ZH7", "ZH9", "ZH8", "ZH10", "BZ4"}) {
    codes.emplace_back(c);
  }
  return codes;
}

std::vector<std::string> defaultRandomSingleCodes() {
  // The three LHH codes come first, then 14 slots for each of balls 1 to 3, 45 codes in all.
  std::vector<std::string> codes = {"LHH_L", "LHH_H", "LHH_HE"};
  for (int ball = 1; ball <= 3; ++ball) {
    for (int slot = 0; slot <= 13; ++slot) {
      std::string code = single13BallCodeForDefault(ball, slot);
      if (!code.empty()) codes.push_back(std::move(code));
    }
  }
  return codes;
}

// Slots 0 to 9 give B<ball>QH<slot>, and slots 10 to 13 give the four LM codes: (2, 11) gives
// "B2LM_X". Any other slot gives an empty string.
std::string single13BallCodeForDefault(int ball, int slot) {
  if (slot >= 0 && slot <= 9) return fmt::format("B{}QH{}", ball, slot);
  switch (slot) {
    case 10: return fmt::format("B{}LM_DA", ball);
    case 11: return fmt::format("B{}LM_X", ball);
    case 12: return fmt::format("B{}LM_D", ball);
    case 13: return fmt::format("B{}LM_S", ball);
    default: return "";
  }
}

}  // namespace vo28::model
