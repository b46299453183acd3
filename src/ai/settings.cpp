/*
 * Maps the per-account AI settings to app-setting keys and decodes their stored text, falling back
 * to fixed defaults. Each Settings loader builds its key with aiSettingKey, reads it through the
 * repository, and hands the text to the matching free parser. A missing repository, a read error
 * or unusable text all give the same default that the parser gives. The value-code table is built
 * once on first call and shared by reference, and aiValueCodeDefOf scans it in order.
 */
#include "ai/settings.h"

#include <fmt/format.h>

#include "api/json_values.h"
#include "betting/rules.h"
#include "core/format.h"
#include "plans/codes.h"
#include "repo/app_setting.h"

namespace vo28::ai {

namespace {

// Too-deep nesting is rejected before parsing, so such input gives nullopt and never reaches the
// loose parser.
std::optional<api::Json> decode(std::string_view text) {
  if (api::jsonNestedTooDeep(text)) return std::nullopt;
  return api::parseJsonLoose(text);
}

}  // namespace

// Example: base "ai_value_bet_config" with id 42 gives "ai_value_bet_config_42"; an id of 0 or
// below reads and writes the shared bare key.
std::string aiSettingKey(std::string_view base, std::int64_t accountId) {
  if (accountId > 0) return fmt::format("{}_{}", base, accountId);
  return std::string(base);
}

const std::vector<aiValueCodeDef>& aiValueCodeDefs() {
  // The function-local static is initialised once, and thread-safely. It holds 13 fixed rows plus
  // 3×10 digit rows (43 in all), so returned references and pointers stay valid for the program's
  // life.
  static const std::vector<aiValueCodeDef> defs = [] {
    std::vector<aiValueCodeDef> d = {
        {"双面", "大", "DX1"},    {"双面", "小", "DX2"},    {"双面", "单", "DS3"},    {"双面", "双", "DS4"},
        {"组合", "大单", "ZH7"},  {"组合", "大双", "ZH8"},  {"组合", "小单", "ZH9"},  {"组合", "小双", "ZH10"},
        {"极值", "极大", "JDX5"}, {"极值", "极小", "JDX6"}, {"龙虎", "龙", "LHH_L"}, {"龙虎", "虎", "LHH_H"},
        {"龙虎", "和", "LHH_HE"},
    };
    const char* cats[] = {"百位", "十位", "个位"};
    for (int ball = 1; ball <= 3; ++ball) {
      for (int digit = 0; digit <= 9; ++digit) {
        // Example: ball 2, digit 7 gives category 十位, name "7", code "B2QH7".
        d.push_back({cats[ball - 1], std::to_string(digit), fmt::format("B{}QH{}", ball, digit)});
      }
    }
    return d;
  }();
  return defs;
}

const aiValueCodeDef* aiValueCodeDefOf(std::string_view code) {
  // Trimming and upper-casing let " b1qh3 " match "B1QH3", since every stored code is upper-case.
  const std::string c = ToUpperASCII(TrimSpace(code));
  for (const auto& d : aiValueCodeDefs()) {
    if (d.Code == c) return &d;
  }
  return nullptr;
}

model::RandomPlanConfig defaultAIRandomPlanConfig() {
  return model::DefaultRandomPlanConfig(plans::randomBetAllMainCodes(), plans::single13CodeOrder());
}

ValueLimits parseValueLimits(std::string_view json) {
  ValueLimits out;
  // Blank text, text that does not parse, or a non-object all give an empty map, the same result
  // as any bad entry further down.
  if (TrimSpace(json).empty()) return out;
  auto j = decode(json);
  if (!j || !j->is_object()) return out;
  // Entries gather in m, and every rejection returns the still-empty out, so one bad entry
  // discards the entries already accepted.
  ValueLimits m;
  for (const auto& [code, v] : j->items()) {
    // Every entry must be an object of the right shape, else the whole value is unusable.
    if (!v.is_object() && !v.is_null()) return out;
    // A null entry still adds its code, with the defaults Enabled false and blank Min and Max.
    aiValueBetLimit l;
    if (v.is_object()) {
      if (v.contains("enabled")) {
        if (!v["enabled"].is_boolean() && !v["enabled"].is_null()) return out;
        if (v["enabled"].is_boolean()) l.Enabled = v["enabled"].get<bool>();
      }
      // Pairs each key with a pointer into l so one rule fills both fields; an absent or null key
      // keeps the blank default.
      for (auto [key, field] : {std::pair{"min", &l.Min}, std::pair{"max", &l.Max}}) {
        if (!v.contains(key) || v[key].is_null()) continue;
        if (!v[key].is_string()) return out;  // a number is not a limit text
        *field = v[key].get<std::string>();
      }
    }
    // Keys are kept as written: they are neither upper-cased nor checked against aiValueCodeDefs.
    m[code] = std::move(l);
  }
  return m;
}

std::pair<bool, bool> parsePlayMode(std::string_view json) {
  bool main = true, single = true;
  if (TrimSpace(json).empty()) return {true, true};
  auto j = decode(json);
  if (!j || !j->is_object()) return {true, true};
  // Returns false only for a present, non-null, non-boolean value; an absent or null key leaves
  // dst unchanged.
  auto field = [&](const char* key, bool& dst) -> bool {
    if (!j->contains(key) || (*j)[key].is_null()) return true;
    if (!(*j)[key].is_boolean()) return false;
    dst = (*j)[key].get<bool>();
    return true;
  };
  bool m = main, s = single;
  // One badly typed field resets both flags to true, even when the other field was valid.
  if (!field("enable_main", m) || !field("enable_single13", s)) return {true, true};
  // Example: {"enable_main":false,"enable_single13":false} gives (true,false), while
  // {"enable_main":false} gives (false,true).
  if (!m && !s) m = true;
  return {m, s};
}

// Example: "7" gives 7, "0" gives 1, "25" gives 10, and "" or "abc" gives 5.
int parsePickCount(std::string_view text) {
  auto n = betting::parseDecimalInt(TrimSpace(text));
  if (!n) return 5;
  if (*n < 1) return 1;
  if (*n > 10) return 10;
  return static_cast<int>(*n);
}

model::RandomPlanConfig Settings::loadAIRandomPlanConfig(const Context& ctx, std::int64_t accountId) {
  if (!settings_) return defaultAIRandomPlanConfig();
  auto v = settings_->Get(ctx, aiSettingKey(kPlanKey, accountId));
  if (v.err) return defaultAIRandomPlanConfig();
  auto text = TrimSpace(v.value);
  // "{}" counts as unset and gives the default plan rather than being parsed as an empty object.
  if (text.empty() || text == "{}") return defaultAIRandomPlanConfig();
  return model::ParseRandomPlanConfig(text, plans::randomBetAllMainCodes(), plans::single13CodeOrder());
}

Error Settings::saveAIRandomPlanConfig(const Context& ctx, std::int64_t accountId,
                                       const model::RandomPlanConfig& plan) {
  // With no repository the save is a successful no-op.
  if (!settings_) return Error();
  auto json = model::MarshalRandomPlanConfig(plan);
  // A marshal error returns before anything is written.
  if (json.err) return json.err;
  return settings_->Set(ctx, aiSettingKey(kPlanKey, accountId), json.value);
}

ValueLimits Settings::loadAIValueBetConfigMap(const Context& ctx, std::int64_t accountId) {
  if (!settings_) return {};
  auto v = settings_->Get(ctx, aiSettingKey(kValueKey, accountId));
  if (v.err) return {};
  return parseValueLimits(v.value);
}

std::pair<bool, bool> Settings::loadAIPlayModeConfig(const Context& ctx, std::int64_t accountId) {
  if (!settings_) return {true, true};
  auto v = settings_->Get(ctx, aiSettingKey(kPlayModeKey, accountId));
  if (v.err) return {true, true};
  return parsePlayMode(v.value);
}

int Settings::loadAISingle13PickCount(const Context& ctx, std::int64_t accountId) {
  if (!settings_) return 5;
  auto v = settings_->Get(ctx, aiSettingKey(kPickCountKey, accountId));
  if (v.err) return 5;
  return parsePickCount(v.value);
}

}  // namespace vo28::ai
