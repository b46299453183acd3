// Any bytes as a stored random-bet plan and as a stored martingale state. What reads, written
// back, reads the same (a plan as its compact JSON, a state as its JSON), and no stored level
// lies outside a ladder's range.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "model/random_plan.h"
#include "plans/martingale.h"

namespace {

const std::vector<std::string> kMainPool = {"DX1", "DX2", "DS3", "DS4", "ZH7", "ZH8"};
const std::vector<std::string> kSinglePool = {"B1QH0", "B2LM_DA", "B3LM_S"};

void checkPlan(std::string_view text) {
  const auto plan = vo28::model::ParseRandomPlanConfig(text, kMainPool, kSinglePool);
  auto json = vo28::model::MarshalRandomPlanConfig(plan);
  if (!json.ok()) return;  // a text that cannot be written (invalid UTF-8 kept as read)
  const auto again = vo28::model::ParseRandomPlanConfig(json.value, kMainPool, kSinglePool);
  if (!(again == plan)) std::abort();
  auto json2 = vo28::model::MarshalRandomPlanConfig(again);
  if (!json2.ok() || json2.value != json.value) std::abort();
}

void checkState(std::string_view text) {
  const auto s = vo28::plans::parseMartingaleState(text);
  if (!s) return;
  auto inLadder = [](long long level) { return level >= 0 && level < 1000; };
  if (!inLadder(s->Level)) std::abort();
  for (const auto& [slot, level] : s->Levels) {
    if (level >= 1000) std::abort();
  }
  for (const auto& l : s->Lines) {
    if (l.Level >= 1000) std::abort();
  }
  const std::string json = vo28::plans::martingaleStateJSON(*s);
  const auto again = vo28::plans::parseMartingaleState(json);
  if (!again) std::abort();
  // Invalid UTF-8 in a text is written replaced; only states of valid texts must come back whole.
  if (vo28::plans::martingaleStateJSON(*again) != json) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkPlan(text);
  checkState(text);
  return 0;
}
