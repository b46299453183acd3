// One refresh of the home order tables at full size: 500 accounts and 1,000,000 stored orders
// (900,000 in the order log, 100,000 simulated records) over 2,000 issues and about five days,
// with the draws of the last 100 issues of every account. The fixture is built once per run.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/context.h"
#include "core/time_source.h"
#include "db/db.h"
#include "db/open.h"
#include "platform/protect.h"
#include "records/home_orders.h"

namespace {

namespace fs = std::filesystem;
using namespace vo28;
namespace homeorders = vo28::records::homeorders;

constexpr int kAccounts = 500;
constexpr int kOrders = 1000000;
constexpr int kIssues = kOrders / kAccounts;  // 2,000
constexpr int kFirstIssue = 3400000;
constexpr int kDrawnIssues = 100;

fs::path g_dir;
std::string g_path;
VirtualTime g_vt;

void check(const Error& e, const char* what) {
  if (e) {
    std::fprintf(stderr, "%s: %s\n", what, e.message().c_str());
    std::exit(1);
  }
}

void buildFixture() {
  g_dir = fs::temp_directory_path() / fmt::format("vo28-bench-homeorders-{}", ::getpid());
  fs::create_directories(g_dir);
  platform::SetKeyFileForTesting(g_dir / "data.key");
  g_path = (g_dir / "app.db").string();
  auto t0 = std::chrono::steady_clock::now();
  auto opened = db::Open(Context::Background(g_vt), g_path);
  check(opened.err, "open");
  auto& db = *opened.value;
  auto ctx = Context::Background();
  auto tx = db.Begin(ctx);
  check(tx.err, "begin");
  auto acc = tx.value.Prepare("INSERT INTO accounts (id, username, password, url, bet_mode) VALUES (?, ?, 'x', 'u', ?)");
  check(acc.err, "prepare accounts");
  const char* modes[] = {"random_bet", "tg_bet", "mv_bet", "ai_strategy", "member_592"};
  for (int a = 1; a <= kAccounts; ++a) check(acc.value.Run({a, fmt::format("member{:03}", a), modes[a % 5]}), "account");
  acc.value.Close();
  // One issue every 3.5 minutes back from now: the newest ~1,230 issues lie in the last 3 days.
  auto ord = tx.value.Prepare(
      "INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, amount, odds, created_at) "
      "VALUES (?, 'JND282', ?, ?, '10', '1.98', datetime('now', ?))");
  auto sim = tx.value.Prepare(
      "INSERT INTO sim_bet_records (account_id, username, lottery_type, issue, bet_mode, key_code, amount, odds, profit, "
      "hit_status, created_at) VALUES (?, 'm', 'JND282', ?, '随机投注', ?, '10', '1.98', ?, ?, datetime('now', ?))");
  check(ord.err, "prepare orders");
  check(sim.err, "prepare records");
  const char* codes[] = {"DX1", "DX2", "DS3", "DS4", "ZH7", "LHH_L", "B1QH3", "HZ14"};
  for (int i = 0; i < kOrders; ++i) {
    const int issue = i / kAccounts;
    const std::int64_t account = i % kAccounts + 1;
    const auto age = fmt::format("-{} seconds", (kIssues - 1 - issue) * 210);
    const bool drawn = issue < kIssues - 1;
    if (i % 10 == 0) {
      check(sim.value.Run({account, std::to_string(kFirstIssue + issue), codes[i % 8], drawn ? "-10" : "0",
                           drawn ? "挂" : "", age}),
            "record");
    } else {
      check(ord.value.Run({account, std::to_string(kFirstIssue + issue), codes[i % 8], age}), "order");
    }
  }
  ord.value.Close();
  sim.value.Close();
  auto drw = tx.value.Prepare(
      "INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) "
      "VALUES (?, 'JND282', '2026-12-14', ?, '2026-12-14 10:00:00', ?)");
  check(drw.err, "prepare draws");
  for (int a = 1; a <= kAccounts; ++a) {
    for (int k = kIssues - 1 - kDrawnIssues; k < kIssues - 1; ++k) {
      check(drw.value.Run({a, std::to_string(kFirstIssue + k), fmt::format("{},{},{}", k % 10, k / 10 % 10, a % 10)}), "draw");
    }
  }
  drw.value.Close();
  check(tx.value.Commit(), "commit");
  db.Close();
  auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("fixture: %d accounts, %d orders over %d issues, %d draws, built in %.1f s (%.0f MiB)\n", kAccounts, kOrders,
              kIssues, kAccounts * kDrawnIssues, secs, fs::file_size(g_path) / (1024.0 * 1024.0));
}

std::unique_ptr<db::DB> openDB() {
  auto opened = db::Open(Context::Background(g_vt), g_path);
  check(opened.err, "open");
  return std::move(opened.value);
}

// One refresh as the window runs it: the upper table around the current issue (from the
// window issue poll), the fallback when it is empty, the lower table of the previous issue,
// and the signature of both.
void refresh(benchmark::State& state, const std::string& lastIssue) {
  auto db = openDB();
  homeorders::Loader loader(db.get(), SystemTime(), [](std::string) {});
  homeorders::LoadInput in;
  in.LastInstallIssue = lastIssue;
  in.AccountRows = kAccounts;
  in.SelectedAccount = 1;
  in.SettingsLotteryType = "JND282";
  auto ctx = Context::Background();
  std::size_t upper = 0, lower = 0;
  for (auto _ : state) {
    auto out = loader.loadCurrentIssueOrdersData(ctx, in);
    auto sig = homeorders::currentIssueSig(out.Upper, out.Lower, std::nullopt);
    benchmark::DoNotOptimize(sig);
    upper = out.Upper.size();
    lower = out.Lower.size();
  }
  state.counters["upper_rows"] = static_cast<double>(upper);
  state.counters["lower_rows"] = static_cast<double>(lower);
}

void BM_HomeOrdersRefresh(benchmark::State& state) { refresh(state, std::to_string(kFirstIssue + kIssues - 1)); }
// Before the first issue poll: the base issue is the greatest stored one.
void BM_HomeOrdersRefreshWithoutIssuePoll(benchmark::State& state) { refresh(state, ""); }

BENCHMARK(BM_HomeOrdersRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeOrdersRefreshWithoutIssuePoll)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  buildFixture();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_dir);
  return 0;
}
