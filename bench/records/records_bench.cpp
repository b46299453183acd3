// The records at full size: one statistics pass over 500 accounts with 1,000,000 stored draws
// and 1,000,000 orders (500,000 order-log rows of 250 real accounts, 500,000 simulated records
// of 250 simulated accounts, 30 days of them), and the bet-records page load of an account
// with 5,000 orders. The fixture is built once per run.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/time_source.h"
#include "db/db.h"
#include "db/open.h"
#include "platform/protect.h"
#include "records/bet_records.h"
#include "records/bet_stats.h"
#include "records/sim_to_real.h"
#include "records/stats_window.h"
#include "repo/account.h"
#include "repo/app_setting.h"

namespace {

namespace fs = std::filesystem;
using namespace vo28;

constexpr int kAccounts = 500;
constexpr int kIssues = 2000;  // per account: 1,000,000 draws
constexpr int kDays = 30;
// Account 501 lies past the 500 statistics accounts and holds only the page-load data: 1,000
// issues × 5 orders.
constexpr std::int64_t kPageAccount = kAccounts + 1;  // 5,000 orders over 1,000 issues
// Now: 2026-12-13 02:00:00 UTC (10:00 Beijing); the statistics window starts 23:00 UTC.
const std::int64_t kNow = records::parseUTCText("2026-12-13 02:00:00").value();

fs::path g_dir;
std::string g_path;
VirtualTime g_vt;

// Any fixture or setup error ends the process, since no benchmark can run without it.
void check(const Error& e, const char* what) {
  if (e) {
    std::fprintf(stderr, "%s: %s\n", what, e.message().c_str());
    std::exit(1);
  }
}

// A host that does nothing, except that it runs background work inline with a background context
// and returns true. `copyAccountRows` hands back `rows`. `windowExists` and `askYesNo` both answer
// false.
struct NullHost : records::ReportsHost {
  void logf(std::string_view) override {}
  bool runBackground(std::function<void(const Context&)> fn) override {
    fn(Context::Background());
    return true;
  }
  std::optional<std::vector<records::StatsAccount>> copyAccountRows(const Context&) override { return rows; }
  void publishStatsRows(std::vector<records::AccountBetStatsRow>) override {}
  void syncSimToRealControls() override {}
  bool windowExists() override { return false; }
  std::optional<bool> askYesNo(const Context&, const std::string&, const std::string&) override { return false; }
  void infoBox(const std::string&, const std::string&) override {}
  void stopBetRunner(std::int64_t) override {}
  Error startBetting(const model::Account&) override { return {}; }
  void requestReloadAccounts() override {}
  void syncLatestDraws(const Context&, const api::Client&, std::string_view, std::string_view, const model::Account&,
                       const api::RequestOptions&) override {}
  void simRecordsSynced(std::int64_t) override {}
  // Filled by the benchmark before the statistics code reads it.
  std::vector<records::StatsAccount> rows;
};

// Formats unix seconds as UTC text for the `created_at` columns.
std::string at(std::int64_t unix) { return records::utcText(unix); }

void buildFixture() {
  g_dir = fs::temp_directory_path() / fmt::format("vo28-bench-records-{}", ::getpid());
  fs::create_directories(g_dir);
  platform::SetKeyFileForTesting(g_dir / "data.key");
  g_path = (g_dir / "app.db").string();
  auto t0 = std::chrono::steady_clock::now();
  auto opened = db::Open(Context::Background(g_vt), g_path);
  check(opened.err, "open");
  auto& db = *opened.value;
  auto ctx = Context::Background();
  repo::AccountRepository accounts(db, [] { return Result<std::string>(std::string("{}")); });
  // Inserts 501 accounts. Accounts 1–250 are real, 251–500 are simulated (`i > 250 && i <= 500`),
  // and 501 is real.
  for (int i = 1; i <= kAccounts + 1; ++i) {
    model::Account a;
    a.Username = fmt::format("member{:03}", i);
    a.Password = "password";
    a.URL = "https://site.example";
    a.LotteryType = "JND282";
    a.BetEnv = i > kAccounts / 2 && i <= kAccounts ? "sim" : "real";
    check(accounts.Insert(ctx, a).err, "account");
  }
  // All fixture rows are written in one transaction.
  auto tx = db.Begin(ctx);
  check(tx.err, "begin");
  auto draws = tx.value.Prepare(
      "INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) "
      "VALUES (?, 'JND282', ?, ?, '', ?)");
  auto orders = tx.value.Prepare(
      "INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, amount, odds, bet_env, created_at) "
      "VALUES (?, 'JND282', ?, ?, '10', '1.98', 'real', ?)");
  auto sims = tx.value.Prepare(
      "INSERT INTO sim_bet_records (account_id, lottery_type, issue, key_code, amount, odds, hit_status, profit, "
      "created_at) VALUES (?, 'JND282', ?, ?, '10', '1.98', ?, ?, ?)");
  check(draws.err, "prepare");
  const char* codes[] = {"DX1", "DX2", "DS3", "DS4", "ZH7", "LHH_L", "B1QH3", "HZ14"};
  // 30 days: 2,592,000 s.
  const std::int64_t span = std::int64_t(kDays) * 86400;
  for (int k = 0; k < kIssues; ++k) {
    // The newest issue is 5 minutes old and undrawn; the others are drawn.
    const std::int64_t when = kNow - 300 - span + span * k / kIssues;
    const std::string issue = std::to_string(3400000 + k);
    const std::string result = fmt::format("{},{},{}", k % 10, k / 10 % 10, k / 100 % 10);
    // For each issue, every account gets one draw, except on the newest issue. Accounts 1–250 also
    // get an order-log row, and 251–500 a simulated record.
    for (int a = 1; a <= kAccounts; ++a) {
      // Skipping the newest issue gives 500 × 1,999 = 999,500 draws here.
      if (k != kIssues - 1) {
        check(draws.value.Run({std::int64_t(a), "2026-12-01", issue, result}), "draw");
      }
      // The code rotates with `(a + k) % 8`, so neighbouring accounts on the same issue bet
      // different codes.
      const char* code = codes[(a + k) % 8];
      if (a <= kAccounts / 2) {
        check(orders.value.Run({std::int64_t(a), issue, std::string(code), at(when)}), "order");
      } else {
        // Only the newest issue's simulated records are left unsettled, with an empty hit status
        // and "0" profit; the others get "-10.00".
        const bool settled = k != kIssues - 1;
        check(sims.value.Run(
                  {std::int64_t(a), issue, std::string(code), settled ? "挂" : "", settled ? "-10.00" : "0", at(when)}),
              "sim");
      }
    }
  }
  // The page account gets issues 3500000–3500999, each drawn as "1,2,3", with five orders on the
  // first five codes. Issue `k` is stamped `kNow − 86400 + 60k`, so the last one (`k` = 999) is
  // 26,460 s before now.
  for (int k = 0; k < 1000; ++k) {
    const std::string issue = std::to_string(3500000 + k);
    check(draws.value.Run({kPageAccount, "2026-12-01", issue, "1,2,3"}), "draw");
    for (int j = 0; j < 5; ++j) {
      check(orders.value.Run({kPageAccount, issue, std::string(codes[j]), at(kNow - 86400 + k * 60)}), "order");
    }
  }
  draws.value.Close();
  orders.value.Close();
  sims.value.Close();
  check(tx.value.Commit(), "commit");
  // `ANALYZE` collects SQLite's table statistics, so the query planner chooses indexes as it would
  // on a filled database.
  check(db.Exec(ctx, "ANALYZE").err, "analyze");
  db.Close();
  auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Prints 501 accounts and 999,500 + 1,000 = 1,000,500 draws. It also prints 250 × 2,000 + 5,000
  // = 505,000 order-log rows and 250 × 2,000 = 500,000 simulated records.
  std::printf("fixture: %d accounts, %d draws, %d order-log rows and %d simulated records, built in %.1f s\n",
              kAccounts + 1, kAccounts * (kIssues - 1) + 1000, kAccounts / 2 * kIssues + 5000, kAccounts / 2 * kIssues,
              secs);
}

// Reopens the fixture for one benchmark, with repositories over it. The destructor body closes the
// database, and the members are destroyed after that, the repositories first.
struct Opened {
  std::unique_ptr<db::DB> db;
  std::unique_ptr<repo::AccountRepository> accounts;
  std::unique_ptr<repo::AppSettingRepository> settings;
  Opened() {
    auto o = db::Open(Context::Background(g_vt), g_path);
    check(o.err, "open");
    db = std::move(o.value);
    accounts = std::make_unique<repo::AccountRepository>(*db);
    settings = std::make_unique<repo::AppSettingRepository>(*db);
  }
  ~Opened() { db->Close(); }
};

// state.range(0): 0 for the 07:00 cut (three hours of the window have passed), 1 for a cut
// one minute after now (the window holds a whole day: about 33,000 orders and records).
void BM_StatisticsPass500Accounts(benchmark::State& state) {
  Opened o;
  // The stored cut is an empty value for argument 0 and "10:01" for argument 1.
  check(o.settings->Set(Context::Background(), records::kStatsDayCutKey, state.range(0) ? "10:01" : ""), "cut");
  NullHost host;
  for (int i = 1; i <= kAccounts; ++i) {
    host.rows.push_back({i, fmt::format("member{:03}", i), "随机投注", "JND282"});
  }
  // The clock's wall time is set to `kNow`, so code that reads the clock sees the same instant as
  // the `kNow` passed to `computeRows`.
  VirtualTime clock;
  clock.SetWall(WallTime{} + std::chrono::seconds(kNow));
  records::SimToReal sw(o.db.get(), o.accounts.get(), o.settings.get(), host, clock);
  records::AccountBetStats stats(o.db.get(), o.accounts.get(), o.settings.get(), &sw, host, clock);
  auto ctx = Context::Background();
  std::size_t rows = 0;
  for (auto _ : state) {
    // Each iteration recomputes the rows for all 500 accounts.
    auto r = stats.computeRows(ctx, host.rows, kNow);
    rows = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["accounts"] = double(rows);
  // A label taken from the argument, not a measured value.
  state.counters["window_hours"] = state.range(0) ? 24 : 3;
}
// A fixed 10 iterations per argument.
BENCHMARK(BM_StatisticsPass500Accounts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BetRecordsPage5000Orders(benchmark::State& state) {
  Opened o;
  records::BetRecordsLoader loader(o.db.get(), o.accounts.get(), o.settings.get());
  auto ctx = Context::Background();
  std::size_t rows = 0;
  for (auto _ : state) {
    // Each iteration loads the whole page for account 501, the only account with orders on issues
    // from 3500000.
    auto p = loader.load(ctx, kPageAccount, "random_bet", "JND282", "加拿大2.0");
    rows = p.rows.size();
    benchmark::DoNotOptimize(p);
  }
  state.counters["issue_rows"] = double(rows);
}
// A fixed 20 iterations.
BENCHMARK(BM_BetRecordsPage5000Orders)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  buildFixture();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The `error_code` overload keeps a failed cleanup from throwing at exit.
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
