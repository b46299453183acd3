#pragma once
// The per-account AI settings in app_settings ("<base>_<id>"): the AI bet plan (written by the
// AI page), the value limits per key code, the play-mode switch and the number of digits to
// pick per ball (read with their defaults: nothing in the program writes them), and the table
// of value codes that the AI page and the item selection share.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "model/random_plan.h"

namespace vo28::repo {
class AppSettingRepository;
}

namespace vo28::ai {

inline constexpr std::string_view kPlanKey = "ai_random_plan_config";
inline constexpr std::string_view kValueKey = "ai_value_bet_config";
inline constexpr std::string_view kPlayModeKey = "ai_play_mode_config";
inline constexpr std::string_view kPickCountKey = "ai_single13_pick_count";

// "<base>_<id>" for an id above 0, else the bare base name.
std::string aiSettingKey(std::string_view base, std::int64_t accountId);

struct aiValueBetLimit {
  bool Enabled = false;  // false removes the code from what the AI may bet
  std::string Min;       // decimal text; blank or not positive: no minimum
  std::string Max;
};
using ValueLimits = std::map<std::string, aiValueBetLimit>;

struct aiValueCodeDef {
  std::string Category, Name, Code;
};
// The 43 value codes: two-sided, combinations, extremes, dragon/tiger, the digits of the
// three balls (categories 百位, 十位, 个位).
const std::vector<aiValueCodeDef>& aiValueCodeDefs();
// The row of a code (upper-cased), or null.
const aiValueCodeDef* aiValueCodeDefOf(std::string_view code);

// The default plan over every main code (no colours) and every single-ball code.
model::RandomPlanConfig defaultAIRandomPlanConfig();

// Decoders of the stored values (the readers' rules, for tests and the readers).
ValueLimits parseValueLimits(std::string_view json);
std::pair<bool, bool> parsePlayMode(std::string_view json);
int parsePickCount(std::string_view text);

class Settings {
 public:
  // `settings` may be absent: then every reader gives its default and the save writes nothing.
  explicit Settings(repo::AppSettingRepository* settings) : settings_(settings) {}

  model::RandomPlanConfig loadAIRandomPlanConfig(const Context& ctx, std::int64_t accountId);
  Error saveAIRandomPlanConfig(const Context& ctx, std::int64_t accountId, const model::RandomPlanConfig& plan);
  ValueLimits loadAIValueBetConfigMap(const Context& ctx, std::int64_t accountId);
  // (enableMain, enableSingle13); never both off.
  std::pair<bool, bool> loadAIPlayModeConfig(const Context& ctx, std::int64_t accountId);
  // 1 to 10, 5 by default.
  int loadAISingle13PickCount(const Context& ctx, std::int64_t accountId);

 private:
  repo::AppSettingRepository* settings_;
};

}  // namespace vo28::ai
