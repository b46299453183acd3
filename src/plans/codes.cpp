/*
 * Supplies the default code lists that an unreadable stored plan is filled with. It also decides,
 * from a parsed plan, whether it can bet and on which planes. parsePlan pairs
 * ParseRandomPlanConfig with those lists. randomBetConfigReady and randomBetPlanesForIssue both
 * branch on EffectiveBetMode, so the plan's mode decides both readiness and planes.
 */
#include "plans/codes.h"

#include <fmt/format.h>

#include "api/keycodes.h"
#include "core/format.h"
#include "plans/openmap.h"

namespace vo28::plans {

const std::vector<std::string>& randomBetSpecCodeOrder() {
  static const std::vector<std::string> codes = {"DX1", "DX2", "DS3", "DS4",  "JDX5", "JDX6",
                                                 "ZH7", "ZH9", "ZH8", "ZH10", "BZ4"};
  return codes;
}

const std::vector<std::string>& randomBetAllMainCodes() {
  // The list is built once on first use: HZ1..HZ28 then the 11 spec codes, 39 in all.
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> c;
    for (int n = 1; n <= 28; ++n) c.push_back(fmt::format("HZ{}", n));
    for (const auto& s : randomBetSpecCodeOrder()) c.push_back(s);
    return c;
  }();
  return codes;
}

const std::vector<std::string>& single13CodeOrder() { return api::single13CodeOrder(); }

model::RandomPlanConfig parsePlan(std::string_view stored) {
  return model::ParseRandomPlanConfig(stored, randomBetAllMainCodes(), single13CodeOrder());
}

bool randomBetConfigReady(const model::RandomPlanConfig& plan) {
  const std::string mode = model::EffectiveBetMode(plan);
  const bool balls = !model::NormalizeSingleBalls(plan.SingleBalls).empty();
  // These two modes need only one valid ball from 1 to 3; the pools are not consulted.
  if (mode == model::kBetModeOpenMap || mode == model::kBetModeSumBet2) return balls;
  if (mode == model::kBetModeSumBet1) {
    if (!balls) return false;
    // A map entry made only of spaces does not count as filled.
    for (const auto& e : plan.SumBetMap) {
      if (!TrimSpace(e).empty()) return true;
    }
    return false;
  }
  if (mode == model::kBetModeLHMap) return balls && openBuyMapConfigured(plan);
  // Random, martingale and any other mode EffectiveBetMode returns are ready when either pool is
  // non-empty.
  return !plan.MainPool.empty() || !plan.SinglePool.empty();
}

std::string betPlaneOfKeyCode(std::string_view code) {
  const std::string c = ToUpperASCII(TrimSpace(code));
  // The test is on the upper-cased prefix, so "b1qh3" is single13, and any unknown code falls to
  // main.
  for (std::string_view p : {"B1", "B2", "B3", "LHH"}) {
    if (c.starts_with(p)) return std::string(kPlaneSingle13);
  }
  return std::string(kPlaneMain);
}

std::string betPlaneLabel(std::string_view plane) {
  return plane == kPlaneSingle13 ? "单球1-3" : "主势盘";
}

std::string betPlaneLabelList(const std::vector<std::string>& planes) {
  std::string out;
  for (std::size_t i = 0; i < planes.size(); ++i) {
    if (i) out += " + ";
    out += betPlaneLabel(planes[i]);
  }
  return out;
}

Result<std::vector<std::string>> randomBetPlanesForIssue(const model::RandomPlanConfig& plan) {
  const std::string mode = model::EffectiveBetMode(plan);
  // Every non-random mode, martingale included, bets single13 only, without checking the pools.
  if (mode != model::kBetModeRandom) return std::vector<std::string>{std::string(kPlaneSingle13)};
  std::vector<std::string> planes;
  if (!plan.MainPool.empty()) planes.emplace_back(kPlaneMain);
  if (!plan.SinglePool.empty()) planes.emplace_back(kPlaneSingle13);
  // Only random mode can fail here; main is listed before single13.
  if (planes.empty()) return Error::New("预案未启用主势盘或单球玩法池");
  return planes;
}

}  // namespace vo28::plans
