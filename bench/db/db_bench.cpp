// The data store at full size: 1,000,000 draws, 1,000,000 orders and 500 accounts.
// The fixture is built once per run in one transaction with prepared statements.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/context.h"
#include "core/time_source.h"
#include "db/db.h"
#include "db/open.h"
#include "platform/protect.h"
#include "repo/account.h"
#include "repo/lottery_draw.h"

namespace {

namespace fs = std::filesystem;
using namespace vo28;

constexpr int kAccounts = 500;
constexpr int kDrawAccounts = 50;             // accounts that hold draws
constexpr int kDrawsPerAccount = 20000;       // 50 x 20,000 = 1,000,000 draws
constexpr int kOrders = 1000000;

fs::path g_dir;
std::string g_path;
VirtualTime g_vt;  // the delayed statistics refresh never fires

void check(const Error& e, const char* what) {
  if (e) {
    std::fprintf(stderr, "%s: %s\n", what, e.message().c_str());
    std::exit(1);
  }
}

void buildFixture() {
  g_dir = fs::temp_directory_path() / fmt::format("vo28-bench-db-{}", ::getpid());
  fs::create_directories(g_dir);
  platform::SetKeyFileForTesting(g_dir / "data.key");
  g_path = (g_dir / "app.db").string();
  auto t0 = std::chrono::steady_clock::now();
  auto opened = db::Open(Context::Background(g_vt), g_path);
  check(opened.err, "open");
  auto& db = *opened.value;
  auto ctx = Context::Background();

  // Accounts through the repository, so that their five secrets are protected as in use.
  repo::AccountRepository accounts(db, [] { return Result<std::string>(std::string("{}")); });
  for (int i = 1; i <= kAccounts; ++i) {
    model::Account a;
    a.Username = fmt::format("member{:03}", i);
    a.Password = fmt::format("password-{}", i);
    a.URL = "https://site.example";
    a.LotteryType = "JND282";
    a.Token = fmt::format("token-{:040}", i);
    a.CFBM = fmt::format("cfbm-{:060}", i);
    a.Proxy = fmt::format("socks5://user:pw{}@10.0.0.{}:1080", i, i % 250);
    a.BrowserCookie = fmt::format("sid={:064}; theme=dark", i);
    a.RandomBetConfig = R"({"mainPool":["DX1","DX2"]})";
    check(accounts.Insert(ctx, a).err, "account");
  }

  auto tx = db.Begin(ctx);
  check(tx.err, "begin");
  auto draws = tx.value.Prepare(
      "INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result, dayweek, status) "
      "VALUES (?, 'JND282', ?, ?, ?, ?, '星期二', 1)");
  check(draws.err, "prepare draws");
  for (int a = 1; a <= kDrawAccounts; ++a) {
    for (int i = 0; i < kDrawsPerAccount; ++i) {
      int day = i / 400;
      check(draws.value.Run({a, fmt::format("2026-{:02}-{:02}", 1 + day / 28, 1 + day % 28),
                             std::to_string(3400000 + i), fmt::format("2026-01-01 {:02}:{:02}:00", i / 60 % 24, i % 60),
                             fmt::format("{},{},{}", i % 10, i / 10 % 10, i / 100 % 10)}),
            "draw");
    }
  }
  draws.value.Close();
  auto orders = tx.value.Prepare(
      "INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, bet_env, amount, odds, created_at) "
      "VALUES (?, 'JND282', ?, ?, 'real', '10', '1.98', ?)");
  check(orders.err, "prepare orders");
  for (int i = 0; i < kOrders; ++i) {
    int s = i * 3;
    check(orders.value.Run({1 + i % kAccounts, std::to_string(3400000 + i / 20), i % 2 ? "DX1" : "DS2",
                            fmt::format("2026-{:02}-{:02} {:02}:{:02}:{:02}", 1 + s / 2419200 % 12,
                                        1 + s / 86400 % 28, s / 3600 % 24, s / 60 % 60, s % 60)}),
          "order");
  }
  orders.value.Close();
  check(tx.value.Commit(), "commit");
  db.Close();
  auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  auto size = fs::file_size(g_path) / (1024.0 * 1024.0);
  std::printf("fixture: %d accounts, %d draws, %d orders built in %.1f s (%.0f MiB)\n", kAccounts,
              kDrawAccounts * kDrawsPerAccount, kOrders, secs, size);
}

// Open of the existing file: schema check, clean-up, migrations and fix-ups.
void BM_OpenExisting(benchmark::State& state) {
  for (auto _ : state) {
    auto db = db::Open(Context::Background(g_vt), g_path);
    check(db.err, "open");
    state.PauseTiming();
    db.value->Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenExisting)->Unit(benchmark::kMillisecond)->Iterations(5);

// One day of draws (480 issues) for one account, alternately new and already stored.
void BM_UpsertManyDay(benchmark::State& state) {
  auto opened = db::Open(Context::Background(g_vt), g_path);
  check(opened.err, "open");
  repo::LotteryDrawRepository draws(*opened.value);
  auto ctx = Context::Background();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<repo::LotteryDraw> day;
    for (int i = 0; i < 480; ++i) {
      day.push_back({std::to_string(5000000 + (round % 4) * 480 + i), fmt::format("2027-01-01 {:02}:{:02}:00", i / 20, i % 60),
                     fmt::format("{},{},{}", i % 10, (i + round) % 10, 3), "星期五", 1});
    }
    ++round;
    state.ResumeTiming();
    auto n = draws.UpsertMany(ctx, 7, "JND282", "2027-01-01", day);
    check(n.err, "upsert");
  }
  opened.value->Close();
}
BENCHMARK(BM_UpsertManyDay)->Unit(benchmark::kMillisecond)->Iterations(20);

// The 500 accounts, five protected fields each revealed.
void BM_ListAccounts(benchmark::State& state) {
  auto opened = db::Open(Context::Background(g_vt), g_path);
  check(opened.err, "open");
  repo::AccountRepository accounts(*opened.value);
  auto ctx = Context::Background();
  for (auto _ : state) {
    auto list = accounts.List(ctx);
    check(list.err, "list");
    if (list.value.size() != kAccounts) std::exit(1);
    benchmark::DoNotOptimize(list.value);
  }
  opened.value->Close();
}
BENCHMARK(BM_ListAccounts)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  buildFixture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (std::getenv("VO28_BENCH_KEEP")) {
    std::printf("fixture kept in %s\n", g_dir.c_str());
  } else {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  }
  return 0;
}
