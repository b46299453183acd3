// The shared bet steps at full size: settling simulated records among 1,000,000 stored draws,
// the per-issue limit check and fitting of 100 items, and reading a plane's local odds.
// The fixture is built once per run in one transaction with prepared statements.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "api/keycodes.h"
#include "betting/steps.h"
#include "core/context.h"
#include "core/time_source.h"
#include "db/db.h"
#include "db/open.h"
#include "platform/protect.h"
#include "records/sim_records.h"
#include "repo/account.h"
#include "repo/app_setting.h"

namespace {

namespace fs = std::filesystem;
using namespace vo28;

// 200,000 draws belong to account 1. The other 800,000 are split evenly, 20,000 each, over
// accounts 10 to 49, which are never inserted into accounts.
constexpr int kDraws = 1000000;
constexpr int kSettleAccountDraws = 200000;  // the settling account's own draws
constexpr int kOtherAccounts = 40;           // the rest spread over other accounts
// Accounts 1 and 2 each get kPending records with an empty hit_status, the state that the reset in
// BM_Settle1000PendingAmong1MDraws restores and that its final count looks for.
constexpr int kPending = 1000;
// Accounts 1 and 3 each get kSettledHistory records with a non-empty hit_status, so account 1
// holds 20,000 + 1,000 = 21,000 records.
constexpr int kSettledHistory = 20000;
// These IDs hold only if the three inserts in buildFixture get IDs 1 to 3, in order, in the fresh
// database.
constexpr std::int64_t kSettleAccount = 1;   // 1,000 pending records, all drawn
constexpr std::int64_t kWaitingAccount = 2;  // 1,000 pending records, none drawn yet
constexpr std::int64_t kIdleAccount = 3;     // settled history only

// buildFixture sets these once, every benchmark reaches the file through openDB, and main removes
// g_dir unless VO28_BENCH_KEEP is set.
fs::path g_dir;
std::string g_path;
// One VirtualTime is passed to every open and to each BetSteps built below.
VirtualTime g_vt;

// Any failing fixture or benchmark step ends the process with status 1 and the error's message.
void check(const Error& e, const char* what) {
  if (e) {
    std::fprintf(stderr, "%s: %s\n", what, e.message().c_str());
    std::exit(1);
  }
}

// Every hook is empty, so the timed betting steps spend nothing on logging, syncing or refreshing.
struct NullBettingHost : betting::Host {
  void logf(std::string_view) override {}
  void syncCurrentIssueOrdersOnce() override {}
  void refreshAccountBetStats() override {}
  void scheduleFollowReportRefresh() override {}
  void markAccountSessionInvalid(const model::Account&, std::string_view) override {}
};
// Likewise for the records steps: logs and refresh requests go nowhere.
struct NullRecordsHost : records::Host {
  void logf(std::string_view) override {}
  void requestCurrentIssueRefresh() override {}
};

void buildFixture() {
  // The process ID in the folder name keeps concurrent runs from sharing a fixture.
  g_dir = fs::temp_directory_path() / fmt::format("vo28-bench-betting-{}", ::getpid());
  fs::create_directories(g_dir);
  // The key file goes into the run's folder before the first open, so main's cleanup removes it
  // together with the database.
  platform::SetKeyFileForTesting(g_dir / "data.key");
  g_path = (g_dir / "app.db").string();
  auto t0 = std::chrono::steady_clock::now();
  // This connection is closed at the end of buildFixture; each benchmark reopens the finished file
  // through openDB.
  auto opened = db::Open(Context::Background(g_vt), g_path);
  check(opened.err, "open");
  auto& db = *opened.value;
  auto ctx = Context::Background();

  repo::AccountRepository accounts(db, [] { return Result<std::string>(std::string("{}")); });
  // member001 to member003, all with Pan "B", which matches the pan in the odds key written in
  // BM_LoadLocalOddsMap.
  for (int i = 1; i <= 3; ++i) {
    model::Account a;
    a.Username = fmt::format("member{:03}", i);
    a.Password = "password";
    a.URL = "https://site.example";
    a.LotteryType = "JND282";
    a.Pan = "B";
    check(accounts.Insert(ctx, a).err, "account");
  }

  // All 1,000,000 draw rows and 42,000 record rows (2 × 20,000 history plus 2 × 1,000 pending) are
  // committed once, by one transaction.
  auto tx = db.Begin(ctx);
  check(tx.err, "begin");
  auto draws = tx.value.Prepare(
      "INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result, dayweek, status) "
      "VALUES (?, 'JND282', ?, ?, ?, ?, '星期二', 1)");
  check(draws.err, "prepare draws");
  auto addDraw = [&](std::int64_t account, int i) {
    // 400 draws share each day index, and days cycle 28 per month over 12 months. The time is hour
    // i/60 % 24, minute i % 60. The result is i's last three decimal digits reversed: i = 123
    // gives "3,2,1".
    int day = i / 400;
    check(draws.value.Run({account, fmt::format("2026-{:02}-{:02}", 1 + day / 28 % 12, 1 + day % 28),
                           std::to_string(3400000 + i), fmt::format("2026-01-01 {:02}:{:02}:00", i / 60 % 24, i % 60),
                           fmt::format("{},{},{}", i % 10, i / 10 % 10, i / 100 % 10)}),
          "draw");
  };
  for (int i = 0; i < kSettleAccountDraws; ++i) addDraw(kSettleAccount, i);
  // (1,000,000 − 200,000) / 40 = 20,000 draws per other account, with issues 3400000 to 3419999,
  // the same numbers as account 1's first draws.
  const int perOther = (kDraws - kSettleAccountDraws) / kOtherAccounts;
  for (int a = 0; a < kOtherAccounts; ++a) {
    for (int i = 0; i < perOther; ++i) addDraw(10 + a, i);
  }
  draws.value.Close();

  auto rec = tx.value.Prepare(
      "INSERT INTO sim_bet_records (account_id, username, lottery_type, issue, bet_mode, key_code, odds, amount, "
      "total_amount, hit_status, profit) VALUES (?, 'm', 'JND282', ?, '随机投注', ?, '1.98', '10', '10.00', ?, ?)");
  check(rec.err, "prepare records");
  const char* codes[] = {"DX1", "DX2", "DS3", "DS4", "ZH7", "LHH_L", "B1QH3", "HZ14"};
  for (std::int64_t account : {kSettleAccount, kIdleAccount}) {
    for (int i = 0; i < kSettledHistory; ++i) {
      // History issues are written unpadded from 3400000, so none of them starts with "00" and the
      // reset's GLOB '00*' leaves them untouched.
      check(rec.value.Run({account, std::to_string(3400000 + i), codes[i % 8], "挂", "-10.00"}), "history");
    }
  }
  // The pending records spread over 1,000 drawn issues (settling account) and over issues
  // past the stored draws (waiting account).
  for (int i = 0; i < kPending; ++i) {
    // Padding to ten digits makes i = 999 give "0003549850". Every pending issue starts with "00"
    // for the reset to match, and stays numerically within account 1's draws, 3400000 to 3599999.
    check(rec.value.Run({kSettleAccount, fmt::format("{:010}", 3400000 + 150 * i), codes[i % 8], "", "0"}), "pending");
    // Account 2 owns no draws, and i % 3 puts its 1,000 records on just three issues, 3500000 to
    // 3500002.
    check(rec.value.Run({kWaitingAccount, std::to_string(3500000 + i % 3), codes[i % 8], "", "0"}), "waiting");
  }
  rec.value.Close();
  check(tx.value.Commit(), "commit");
  db.Close();
  // The timing covers the open, the account inserts, the transaction and the close.
  auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("fixture: %d draws (%d of the settling account), %d pending + %d settled records per account, "
              "built in %.1f s (%.0f MiB)\n",
              kDraws, kSettleAccountDraws, kPending, kSettledHistory, secs,
              fs::file_size(g_path) / (1024.0 * 1024.0));
}

// Each benchmark takes its own connection to the finished fixture and closes it when it ends.
std::unique_ptr<db::DB> openDB() {
  auto opened = db::Open(Context::Background(g_vt), g_path);
  check(opened.err, "open");
  return std::move(opened.value);
}

// Settling 1,000 pending records (1,000 issues) of one account among 1,000,000 draws.
void BM_Settle1000PendingAmong1MDraws(benchmark::State& state) {
  auto db = openDB();
  NullRecordsHost host;
  records::SimRecords sim(db.get(), host);
  auto ctx = Context::Background();
  for (auto _ : state) {
    // The reset runs untimed. It makes account 1's padded pending records unsettled again, so
    // every iteration settles the same 1,000 records.
    state.PauseTiming();
    check(db->Exec(ctx, "UPDATE sim_bet_records SET hit_status = '', profit = '0', resolved_at = '' "
                        "WHERE account_id = 1 AND issue GLOB '00*'").err,
          "reset");
    state.ResumeTiming();
    check(sim.settleSimBetRecords(ctx, kSettleAccount, "JND282"), "settle");
  }
  // After the last pass no record of account 1 may still be pending; a nonzero count ends the run
  // with status 2.
  auto left = db->Query(ctx, "SELECT COUNT(*) FROM sim_bet_records WHERE account_id = 1 AND TRIM(hit_status) = ''");
  if (left.ok() && left.value.Next() && left.value.Int(0) != 0) std::exit(2);
  state.counters["records"] = kPending;
  db->Close();
}
BENCHMARK(BM_Settle1000PendingAmong1MDraws)->Unit(benchmark::kMillisecond)->Iterations(20);

// A pass with 1,000 pending records whose draws are not stored yet (the usual tick).
void BM_SettleNothingDrawnYet(benchmark::State& state) {
  auto db = openDB();
  NullRecordsHost host;
  records::SimRecords sim(db.get(), host);
  auto ctx = Context::Background();
  // Account 2's pending records have no draws of their own account, so each pass measures a settle
  // that finds nothing drawn.
  for (auto _ : state) check(sim.settleSimBetRecords(ctx, kWaitingAccount, "JND282"), "settle");
  db->Close();
}
BENCHMARK(BM_SettleNothingDrawnYet)->Unit(benchmark::kMicrosecond)->Iterations(200);

// A pass for an account with a settled history and nothing pending.
void BM_SettleNothingPending(benchmark::State& state) {
  auto db = openDB();
  NullRecordsHost host;
  records::SimRecords sim(db.get(), host);
  auto ctx = Context::Background();
  // Account 3 holds only records with a non-empty hit_status, the settled state that the reset and
  // the final check above rely on.
  for (auto _ : state) check(sim.settleSimBetRecords(ctx, kIdleAccount, "JND282"), "settle");
  db->Close();
}
BENCHMARK(BM_SettleNothingPending)->Unit(benchmark::kMicrosecond)->Iterations(1000);

// The simulated profit of an account with 21,000 records.
void BM_CurrentSimProfit(benchmark::State& state) {
  auto db = openDB();
  NullRecordsHost host;
  records::SimRecords sim(db.get(), host);
  auto ctx = Context::Background();
  // DoNotOptimize keeps the result in use so the call is not optimized away.
  for (auto _ : state) benchmark::DoNotOptimize(sim.currentSimProfit(ctx, kSettleAccount, "JND282"));
  db->Close();
}
BENCHMARK(BM_CurrentSimProfit)->Unit(benchmark::kMillisecond)->Iterations(50);

// The first 42 items take placeBetKeyCodeOrder's first 42 codes, and the rest cycle through
// single13CodeOrder. Amounts are 10 + i % 40 with two decimals i % 100: i = 57 gives "27.57". The
// 100 amounts sum to 2,750 + 49.50 = 2,799.50, above the 1500 cap set below.
std::vector<api::ConfirmBetItem> hundredItems() {
  std::vector<api::ConfirmBetItem> items;
  const auto& codes = api::placeBetKeyCodeOrder();
  const auto& single = api::single13CodeOrder();
  for (int i = 0; i < 100; ++i) {
    const std::string& code = i < 42 ? codes[i] : single[(i - 42) % single.size()];
    items.push_back({fmt::format("{}.{:02}", 10 + i % 40, i % 100), code, "1.98"});
  }
  return items;
}

// The per-issue limit: fit 100 items to the cap (settings read from the database), then the
// limit check on the fitted total, as a placer calls them.
void BM_FitAndCheck100Items(benchmark::State& state) {
  auto db = openDB();
  NullBettingHost host;
  repo::AccountRepository accounts(*db);
  repo::AppSettingRepository settings(*db);
  auto ctx = Context::Background();
  // Both settings are written once, outside the timed loop.
  check(settings.Set(ctx, "bet_max_total_per_issue", "1500"), "cap");
  check(settings.Set(ctx, "bet_scale_to_limit", "1"), "scale");
  betting::BetSteps steps(db.get(), &accounts, &settings, host, g_vt);
  model::Account a;
  a.ID = 1;
  a.BetEnv = "real";
  // Only the ID, bet environment and quota are set on this account.
  a.QuotaAmount = "5000";
  auto items = hundredItems();
  // Every code gets the same floor of Cents{200}.
  betting::FloorFn floor = [](const std::string&) { return Cents{200}; };
  for (auto _ : state) {
    auto fit = steps.fitBetItemsRespectingFloor(ctx, items, floor, a);
    // With 2,799.50 offered against a cap of 1500, the fit must return items with a message: a
    // skip or an empty message ends the run with status 3. A fitted total that fails the limit
    // check ends it with status 4.
    if (fit.skip || fit.message.empty()) std::exit(3);
    auto ok = steps.checkBetTotalLimit(ctx, betting::sumBetItems(fit.items), a);
    if (!ok.ok) std::exit(4);
    benchmark::DoNotOptimize(fit);
  }
  db->Close();
}
BENCHMARK(BM_FitAndCheck100Items)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The same arithmetic without the settings reads.
void BM_FitItemsPure100(benchmark::State& state) {
  auto items = hundredItems();
  // The same key with 150000 as its value, a nullptr second argument and the last flag true; no
  // database is touched.
  betting::BetLimit limit{"bet_max_total_per_issue", 150000};
  for (auto _ : state) {
    auto fit = betting::fitBetItemsTo(items, nullptr, limit, true);
    benchmark::DoNotOptimize(fit);
  }
}
BENCHMARK(BM_FitItemsPure100)->Unit(benchmark::kMicrosecond);

// Reading a plane's local odds (the single-ball plane: 45 codes, some with site names).
void BM_LoadLocalOddsMap(benchmark::State& state) {
  auto db = openDB();
  NullBettingHost host;
  repo::AccountRepository accounts(*db);
  repo::AppSettingRepository settings(*db);
  auto ctx = Context::Background();
  betting::OddsMap odds;
  int i = 0;
  for (const auto& code : api::single13CodeOrder()) {
    // Every third code (i % 3 == 0) gets a site name and the others an empty one. Odds are "1 + i
    // % 9" then "." then "i % 10": i = 13 gives "5.3".
    odds[code] = {code, i % 3 == 0 ? fmt::format("名称{}", i) : "", fmt::format("{}.{}", 1 + i % 9, i % 10)};
    ++i;
  }
  // The map is stored for account 1, plane single13 and pan "B", account 1's pan in the fixture;
  // the load below passes no pan.
  check(settings.Set(ctx, betting::oddsSettingStorageKey(1, "JND282", "single13", "B"), betting::persistedOddsJSON(odds)),
        "odds");
  betting::BetSteps steps(db.get(), &accounts, &settings, host, g_vt);
  for (auto _ : state) {
    auto m = steps.loadLocalOddsMap(ctx, 1, "JND282", "single13");
    // A missing map, or one with a different number of codes, ends the run with status 5.
    if (!m || m->size() != odds.size()) std::exit(5);
    benchmark::DoNotOptimize(m);
  }
  db->Close();
}
BENCHMARK(BM_LoadLocalOddsMap)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
  // Benchmark flags are consumed first; the fixture is then built once and shared by every
  // benchmark that runs.
  benchmark::Initialize(&argc, argv);
  buildFixture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Setting VO28_BENCH_KEEP leaves the folder for inspection. Otherwise it is removed, with any
  // error absorbed by ec.
  if (std::getenv("VO28_BENCH_KEEP")) {
    std::printf("fixture kept in %s\n", g_dir.c_str());
  } else {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  }
  return 0;
}
