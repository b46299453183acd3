// Parsing speed of the site answers behind the draw and report tables, and of the quota
// answer every account poller reads every few seconds.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "accounts/answers.h"
#include "siterows/betchecked.h"
#include "siterows/historyreport.h"
#include "siterows/lotteryresult.h"
#include "siterows/unsettled.h"

namespace {

using namespace vo28::siterows;

// A draw-history answer as the site sends it: {"code":0,"data":{"list":[...]}}.
std::string DrawAnswer(int n) {
  // `total` is `n` and the list holds `n` rows. Row `i` has issue 3000000+i and the result digits
  // `i%10`, `(i*7)%10` and `(i*3)%10`; for `i` = 3 that gives "3,1,9".
  std::string s = R"({"code":0,"msg":"","data":{"total":)" + std::to_string(n) + R"(,"list":[)";
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    s += fmt::format(
        R"({{"Installments":"{}","OpenResult":"{},{},{}","LotteryTime":"2024-05-06 {:02}:{:02}:00",)"
        R"("dayweek":"","Status":1,"LotteryType":"JND282"}})",
        3000000 + i, i % 10, (i * 7) % 10, (i * 3) % 10, (i / 20) % 24, (i * 3) % 60);
  }
  return s + "]}}";
}

// A bet list of `n` rows whose `Result` alternates between 9.8 (odd `i`) and -10.0 (even `i`),
// followed by a `sum` object. `totalCount` and `rows` are both `n`.
std::string BetListAnswer(int n) {
  std::string s = R"({"code":0,"data":{"totalCount":)" + std::to_string(n) + R"(,"startIndex":0,"rows":)" +
                  std::to_string(n) + R"(,"betList":[)";
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    s += fmt::format(
        R"({{"OrderNo":"A{}","CreateDateFmt":"2024-05-06 07:{:02}:00","Installments":"{}","LotteryType":"JND282",)"
        R"("MidType":"大小","DisplayName":"大","Odds":1.98,"Pan":"A","BettingAmount":{},"Rebate":0,)"
        R"("Result":{:.2f},"MayWinAmount":"{:.2f}"}})",
        900000 + i, i % 60, 3000000 + i / 5, 10 + i, i % 2 ? 9.8 : -10.0, 19.8);
  }
  // The checks below expect 101 rows from this answer for 100 bets.
  return s + R"(],"sum":{"sumBetCount":100,"totalBettingAmount":"5950","totalResult":"-10"}}})";
}

// `data` is an array holding one object, whose `betList` has one row per day. The day number wraps
// at `i%28+1`, so 31 days repeat days 1 to 3.
std::string HistoryAnswer(int days) {
  std::string s = R"({"code":0,"data":[{"betList":[)";
  for (int i = 0; i < days; ++i) {
    if (i) s += ',';
    s += fmt::format(
        R"({{"Date":"2024-05-{:02}","BetCount":{},"BettingAmount":"{}","EffectAmount":"{}","ReturnAmount":"0","Result":"{}"}})",
        i % 28 + 1, i * 3, i * 100, i * 99, i * 7 - 50);
  }
  // `BM_HistoryReport31` expects 32 rows from 31 days plus this `sum`.
  return s + R"(],"sum":{"count":90,"BettingAmount":"3000","EffectAmount":"2970","ReturnAmount":"0","Result":"15"}}]})";
}

void BM_DrawResults500(benchmark::State& state) {
  // The body is built once, outside the loop, so only the parse is timed.
  std::string body = DrawAnswer(500);
  for (auto _ : state) {
    auto r = lotteryresult::ParseRowsFromJSON(body);
    // A failed parse or a wrong row count skips the benchmark instead of timing a wrong result.
    if (!r.ok() || r.value.size() != 500) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r);
  }
  // Throughput is iterations × body bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DrawResults500)->Unit(benchmark::kMicrosecond);

void BM_DrawResults500InAText(benchmark::State& state) {
  // The same draws as JSON text inside {"d": "..."}: read twice.
  std::string inner = DrawAnswer(500);
  // `dump` turns the inner JSON into an escaped string value, so the body is longer than `inner`.
  // The parse must still yield the same 500 rows.
  std::string body = nlohmann::json{{"d", inner}}.dump();
  for (auto _ : state) {
    auto r = lotteryresult::ParseRowsFromJSON(body);
    if (!r.ok() || r.value.size() != 500) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DrawResults500InAText)->Unit(benchmark::kMicrosecond);

void BM_SettledList100(benchmark::State& state) {
  std::string body = BetListAnswer(100);
  for (auto _ : state) {
    auto r = betchecked::ParseGetBetCheckedJSON(body);
    if (!r.ok() || r.value.Rows.size() != 101) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SettledList100)->Unit(benchmark::kMicrosecond);

void BM_UnsettledList100(benchmark::State& state) {
  std::string body = BetListAnswer(100);
  for (auto _ : state) {
    auto r = unsettled::ParseGetUncheckBetListJSON(body);
    if (!r.ok() || r.value.Rows.size() != 101) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_UnsettledList100)->Unit(benchmark::kMicrosecond);

void BM_HistoryReport31(benchmark::State& state) {
  std::string body = HistoryAnswer(31);
  for (auto _ : state) {
    auto r = historyreport::ParseRowsFromJSON(body);
    if (!r.ok() || r.value.size() != 32) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_HistoryReport31)->Unit(benchmark::kMicrosecond);

// A hostile quota answer: 999 levels deep (under the nesting limit) through long keys, with a
// "balance" on every level, about `bytes` long. The walk's time and memory follow its size.
std::string DeepQuotaAnswer(std::size_t bytes) {
  constexpr int kLevels = 999;
  // Each level costs the key plus about 40 bytes of fixed text, so the key is `bytes/999 − 40`
  // long, and at least 1. For 105 KiB: 107520/999 = 107, giving a key of 67 characters; for 1 MiB:
  // 1048576/999 = 1049, giving 1009.
  const std::string key(bytes / kLevels > 40 ? bytes / kLevels - 40 : 1, 'a');
  std::string s;
  // 998 outer levels, each an object whose only key so far opens the next level.
  for (int i = 0; i < kLevels - 1; ++i) s += fmt::format(R"({{"{}":)", key);
  // The innermost object carries `balance` as the string "1".
  s += R"({"balance":"1"})";
  // Closing each outer level appends a numeric `balance` and `UnResult`, equal to `i`, after the
  // nested value, from 998 down to 1.
  for (int i = kLevels - 1; i > 0; --i) s += fmt::format(R"(,"balance":{},"UnResult":{}}})", i, i);
  return s;
}

void BM_QuotaDeepAnswer(benchmark::State& state) {
  const std::string body = DeepQuotaAnswer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = vo28::accounts::parseQueryAmounts(body);
    // Any quota other than "1" skips the benchmark.
    if (r.first != "1") state.SkipWithError("wrong quota");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  // Records the real size, which only approximates the requested argument.
  state.counters["answer_bytes"] = static_cast<double>(body.size());
}
// Two sizes: 105 KiB and 1 MiB.
BENCHMARK(BM_QuotaDeepAnswer)->Arg(105 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

void BM_RowFromPersisted(benchmark::State& state) {
  for (auto _ : state) {
    // One conversion of stored columns into a row, with an empty fourth argument; measures the
    // per-row cost.
    auto r = lotteryresult::RowFromPersisted("3000123", "2024-05-06 07:08:09", "3,5,9", "");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RowFromPersisted);

}  // namespace

BENCHMARK_MAIN();
