// Cost of the plan builders on one plane step: random picks of both planes, the martingale
// preparation, a geometric ladder and the carrying of a full set of sum-bet lines.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "plans/codes.h"
#include "plans/martingale.h"
#include "plans/random_picks.h"
#include "plans/sumbet_plan.h"

namespace {

using namespace vo28;
using namespace vo28::plans;

// Every code gets the same odds text "9.8", so the picks do not depend on differing odds.
OddsMap oddsOf(const std::vector<std::string>& codes) {
  OddsMap m;
  for (const auto& c : codes) m[c] = api::PlaceBetOddsRow{c, "", "9.8"};
  return m;
}

// The fixed seed makes runs repeatable. `rnd` persists across iterations, so each iteration makes
// a fresh draw from the same sequence.
void BM_MainRandomItems(benchmark::State& state) {
  auto plan = model::DefaultRandomPlanConfig(randomBetAllMainCodes(), single13CodeOrder());
  auto odds = oddsOf(randomBetAllMainCodes());
  SeededRandom rnd(1);
  for (auto _ : state) benchmark::DoNotOptimize(buildMainRandomBetItems(odds, plan, rnd, {}));
}
BENCHMARK(BM_MainRandomItems);

void BM_SingleBallRandomItems(benchmark::State& state) {
  auto plan = model::DefaultRandomPlanConfig(randomBetAllMainCodes(), single13CodeOrder());
  // The single-ball builder is run with its two-side range set to between 1 and 2.
  plan.SingleTwoSideMin = 1;
  plan.SingleTwoSideMax = 2;
  auto odds = oddsOf(single13CodeOrder());
  SeededRandom rnd(1);
  for (auto _ : state) benchmark::DoNotOptimize(buildSingle13RandomBetItemsFixed(odds, nullptr, plan, rnd, {}));
}
BENCHMARK(BM_SingleBallRandomItems);

void BM_PrepareMartingale(benchmark::State& state) {
  model::RandomPlanConfig plan;
  plan.BetMode = "martingale";
  plan.MartingaleEnabled = true;
  // The amount ladder is given as one comma-separated text of four steps.
  plan.MartingaleAmounts = {"100,300,900,2700"};
  MartingaleState st;
  st.Seen = "1";
  st.Levels = {{1, 1}, {2, 2}};
  PrevIssueResult r;
  r.PrevIssue = "2";
  r.Slots = {{1, false}, {2, true}, {3, false}};
  for (auto _ : state) benchmark::DoNotOptimize(prepareMartingalePlanFrom(plan, "3", 1, st, r, {}));
}
BENCHMARK(BM_PrepareMartingale);

void BM_GeometricLadder1000(benchmark::State& state) {
  // The text is parsed afresh on every iteration; only the parse is timed.
  for (auto _ : state) benchmark::DoNotOptimize(parseMartingaleAmounts({"100*1.001*1000"}));
}
BENCHMARK(BM_GeometricLadder1000);

void BM_CarryThirtyLines(benchmark::State& state) {
  std::vector<SumBetLine> old;
  // The rule text pairs `i%6` with `i%3+1`, and `i%6` fixes `i%3`, so the 30 lines share only 6
  // distinct texts, 5 lines each. For example, `i` = 4 and `i` = 10 both give "rule4|2".
  for (int i = 0; i < 30; ++i) {
    old.push_back({"100", i % 3 + 1, fmt::format("rule{}|{}", i % 6, i % 3 + 1), {"B1QH1", "B1QH2", "B1QH3"}, i % 5});
  }
  std::vector<SumBetLine> fresh;
  // Six fresh lines, "rule0|1" to "rule5|1". Of these, only "rule0|1" and "rule3|1" match texts
  // among the old lines.
  for (int i = 0; i < 6; ++i) fresh.push_back({"101", 1, fmt::format("rule{}|1", i), {"B1QH4"}, 0});
  for (auto _ : state) benchmark::DoNotOptimize(sumBetLinesNext(old, 0, 5, 9, fresh, 8));
}
BENCHMARK(BM_CarryThirtyLines);

}  // namespace

BENCHMARK_MAIN();
