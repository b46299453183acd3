// Everything that runs per account, at scale and without a window: N connected accounts
// betting a random plan against the loopback member site in a separate process. Runs the
// accounts engine's pollers with the window issue poll, the bet runners with the random-plan
// placer, the statistics loop with the runner watchdog and the home tables' refresh on their
// real engines; the hosts stand where the window's widgets would be. Prints CPU seconds per
// wall second, peak resident memory (VmHWM), the thread count, statements per second, bets
// expected / sent / sent twice and the spread of seconds-before-close at which they were sent.
//   bench_engine [--accounts 500] [--issues 3] [--period 20] [--close 5] [--v 5]
//                [--dead 0] [--socks-step -1]   (proxies: see bench/common/bench_run.h)
// The figures are printed, never checked: they are for reading beside earlier runs.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "accounts/engine.h"
#include "accounts/host.h"
#include "accounts/site_client.h"
#include "api/http_client.h"
#include "betting/host.h"
#include "betting/runner.h"
#include "betting/steps.h"
#include "betting/trigger.h"
#include "bootstrap/deps.h"
#include "db/open.h"
#include "plans/placer/random_placer.h"
#include "platform/heap.h"
#include "platform/protect.h"
#include "records/bet_stats.h"
#include "records/home_orders.h"
#include "records/host.h"
#include "records/sim_records.h"
#include "records/sim_to_real.h"

#include "common/bench_run.h"

namespace {

using namespace vo28;
using namespace std::chrono_literals;

// Background tasks as the window runs them: a thread each, stopped and joined at the end.
class Tasks {
 public:
  bool go(std::function<void(std::stop_token)> fn) {
    std::lock_guard lk(mu_);
    if (closed_) return false;
    reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    items_.push_back({std::jthread([fn = std::move(fn), done](std::stop_token st) {
                        fn(st);
                        done->store(true);
                      }),
                      done});
    return true;
  }
  void stop() {
    std::list<Item> items;
    {
      std::lock_guard lk(mu_);
      closed_ = true;
      items.swap(items_);
    }
    for (auto& i : items) i.t.request_stop();
    for (auto& i : items) i.t.join();
  }

 private:
  struct Item {
    std::jthread t;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap() {
    for (auto it = items_.begin(); it != items_.end();) {
      if (it->done->load()) {
        it->t.join();
        it = items_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::mutex mu_;
  std::list<Item> items_;
  bool closed_ = false;
};

// The home tables' refresh: a 5 s loop plus the refresh requests, one refresh at a time off
// the "UI thread", with the window issue poll's issue as its base.
class HomeRefresh {
 public:
  HomeRefresh(db::DB& db, Tasks& tasks, accounts::Engine*& engine, std::int64_t firstAccount)
      : loader_(&db, SystemTime(), [this](std::string) { ++lines; }),
        tasks_(tasks),
        engine_(engine),
        first_(firstAccount) {}
  void start() {
    tasks_.go([this](std::stop_token st) {
      auto next = std::chrono::steady_clock::now();
      while (!st.stop_requested()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= next || requested_.exchange(false)) {
          refresh();
          next = std::chrono::steady_clock::now() + 5s;
        }
        std::this_thread::sleep_for(50ms);
      }
    });
  }
  void request() { requested_ = true; }
  std::atomic<int> refreshes{0};
  std::atomic<int> lines{0};

 private:
  void refresh() {
    records::homeorders::LoadInput in;
    in.AccountRows = 1;
    in.SelectedAccount = first_;
    in.SettingsLotteryType = "JND282";
    in.LastInstallIssue = engine_ ? engine_->lastInstallIssue() : "";
    auto out = loader_.loadCurrentIssueOrdersData(Context::Background(), in);
    (void)out;
    ++refreshes;
  }
  records::homeorders::Loader loader_;
  Tasks& tasks_;
  accounts::Engine*& engine_;
  std::int64_t first_;
  std::atomic<bool> requested_{false};
};

struct Counters {
  std::atomic<std::uint64_t> lines{0};
  std::atomic<int> shown{0};
  bool verbose = std::getenv("VO28_BENCH_LOG") != nullptr;
  void log(const std::string& line) {
    ++lines;
    if (verbose) std::fprintf(stderr, "LOG %s\n", line.c_str());
    if (line.find("投注结果未知") != std::string::npos || line.find("失败") != std::string::npos ||
        line.find("会话失效") != std::string::npos) {
      if (shown.fetch_add(1) < 8) std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
};

// The betting side of the window: runners, shared bet steps and simulated records.
class BenchBetHost : public betting::RunnerHost, public betting::Host, public records::Host {
 public:
  BenchBetHost(Counters& c, repo::AppSettingRepository& settings) : c_(c), settings_(settings) {}
  void Log(std::string line) override { c_.log(line); }
  void RequestReloadAccounts() override {}
  void RequestCurrentIssueRefresh() override {
    if (home) home->request();
    if (stats) stats->refreshAccountBetStats();
  }
  void RefreshBetStats() override {
    if (stats) stats->refreshAccountBetStats();
  }
  void MarkSessionInvalid(const Context& ctx, std::string_view reason, const model::Account& a) override {
    if (accounts) accounts->markAccountSessionInvalid(ctx, std::string(reason), a);
  }
  betting::TriggerMode BetTriggerMode() override { return betting::betTriggerMode(Context::Background(), &settings_); }
  int BetBeforeCloseSeconds() override {
    return betting::betBeforeCloseSecondsForAutoBet(Context::Background(), &settings_);
  }
  void MarkRiskPaused(std::int64_t) override {}
  bool IsPausedByRiskOrSchedule(std::int64_t) override { return false; }
  bool WindowReady() override { return true; }
  void BetMissed(std::int64_t, std::string, std::string) override {}
  void BetTaken(std::int64_t, std::string) override {}
  void requestCurrentIssueRefresh() override { RequestCurrentIssueRefresh(); }
  void logf(std::string_view line) override { c_.log(std::string(line)); }
  void syncCurrentIssueOrdersOnce() override {
    if (home) home->request();
  }
  void refreshAccountBetStats() override {
    if (stats) stats->refreshAccountBetStats();
  }
  void scheduleFollowReportRefresh() override {}
  void markAccountSessionInvalid(const model::Account& a, std::string_view reason) override {
    MarkSessionInvalid(Context::Background(), reason, a);
  }

  HomeRefresh* home = nullptr;
  records::AccountBetStats* stats = nullptr;
  accounts::Engine* accounts = nullptr;

 private:
  Counters& c_;
  repo::AppSettingRepository& settings_;
};

// The account page and window title of the accounts engine.
class BenchAccountsHost : public accounts::Host {
 public:
  BenchAccountsHost(Counters& c, Tasks& t) : c_(c), tasks_(t) {}
  bool windowExists() override { return true; }
  void logLine(const std::string& line) override { c_.log(line); }
  bool goTask(std::function<void(std::stop_token)> fn) override { return tasks_.go(std::move(fn)); }
  void postUI(std::function<void()> fn) override { fn(); }
  void setAccountRowStatus(std::int64_t, const std::string&) override {}
  void msgBoxOnUI(const std::string&, const std::string&, accounts::MsgIcon) override {}
  void messageBox(const std::string&, const std::string&, accounts::MsgIcon) override {}
  void requestReloadAccountsDebounced() override {}
  std::optional<accounts::AccountRow> accountRowByID(std::int64_t) override { return std::nullopt; }
  void connectAccountRowByID(std::int64_t) override {}
  void showCurrentInstall(const std::string&, const api::CurrentInstall&) override { ++shown; }
  void clearCurrentInstall() override {}
  void drawsHandedOff() override {
    if (bet) bet->RequestCurrentIssueRefresh();
  }
  void requestCaptchaDialog(const std::string&, const std::string&, std::function<void(std::string)> answer) override {
    answer("");
  }
  void stopBetRunner(std::int64_t id) override {
    if (engine) engine->stopBetRunner(id);
  }
  bool betRunnerAlive(std::int64_t id) override { return engine && engine->betRunnerAlive(id); }
  void startBetRunner(std::int64_t id) override {
    if (engine) engine->startBetRunner(id);
  }
  void autoSyncAccountOdds(const Context&, std::int64_t, const std::string&, const std::string&,
                           const std::string&) override {}

  betting::BetEngine* engine = nullptr;
  BenchBetHost* bet = nullptr;
  std::atomic<int> shown{0};

 private:
  Counters& c_;
  Tasks& tasks_;
};

// The statistics table and the simulated-to-real questions of the window.
class BenchReportsHost : public records::ReportsHost {
 public:
  BenchReportsHost(Counters& c, Tasks& t, std::vector<records::StatsAccount> rows)
      : c_(c), tasks_(t), rows_(std::move(rows)) {}
  void logf(std::string_view line) override { c_.log(std::string(line)); }
  bool runBackground(std::function<void(const Context&)> fn) override {
    return tasks_.go([fn = std::move(fn)](std::stop_token st) {
      auto [ctx, cancel] = WithCancel(Context::Background());
      std::stop_callback onStop(st, cancel);
      fn(ctx);
      cancel();
    });
  }
  std::optional<std::vector<records::StatsAccount>> copyAccountRows(const Context&) override { return rows_; }
  void publishStatsRows(std::vector<records::AccountBetStatsRow>) override { ++published; }
  void syncSimToRealControls() override {}
  bool windowExists() override { return true; }
  std::optional<bool> askYesNo(const Context&, const std::string&, const std::string&) override { return false; }
  void infoBox(const std::string&, const std::string&) override {}
  void stopBetRunner(std::int64_t id) override {
    if (engine) engine->stopBetRunner(id);
  }
  Error startBetting(const model::Account&) override { return Error(); }
  void requestReloadAccounts() override {}
  void syncLatestDraws(const Context& ctx, const api::Client& client, std::string_view base,
                       std::string_view lotteryType, const model::Account& acc,
                       const api::RequestOptions& opts) override {
    if (engine) engine->Draws().syncLatestDrawsForBetting(ctx, client, base, lotteryType, acc, opts);
  }
  void simRecordsSynced(std::int64_t) override {}

  betting::BetEngine* engine = nullptr;
  std::atomic<int> published{0};

 private:
  Counters& c_;
  Tasks& tasks_;
  std::vector<records::StatsAccount> rows_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace vo28::benchrun;
  const Options o = parseOptions(argc, argv);
  // The heap as the program sets it up.
  platform::ConfigureHeap();
  platform::HeapTrimmer heapTrimmer(SystemTime(), platform::kHeapCheckEvery, platform::ReleaseFreeHeapIfMuchIsFree);
  raiseFileLimit();
  auto dir = std::filesystem::temp_directory_path() / fmt::format("vo28-bench-engine-{}", getpid());
  std::filesystem::create_directories(dir);
  platform::SetKeyFileForTesting(dir / "data.key");
  auto opened = db::Open(Context::Background(), (dir / "app.db").string());
  if (!opened.ok()) {
    std::fprintf(stderr, "database: %s\n", opened.err.message().c_str());
    return 1;
  }
  auto& db = *opened.value;
  bootstrap::Deps deps(db, config::Config{}, dir.string());
  auto bg = Context::Background();
  auto seeded = seedAccounts(deps, o.accounts, o.v);
  if (!seeded.ok()) return 1;
  const std::vector<std::int64_t>& ids = seeded.value;
  std::vector<records::StatsAccount> rows;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    rows.push_back({ids[i], fmt::format("member{:04d}", i), "随机投注", "JND282"});
  }

  // The site starts once the store is ready, so the first issue is a whole one.
  auto site = startSite(o);
  if (site.port == 0) {
    std::fprintf(stderr, "site process did not start\n");
    return 1;
  }
  Burners burners;
  startBurners(burners, o.burners);
  std::string base = site.base();
  (void)pointAccountsAt(db, base);
  auto deadTokens = useProxies(deps, ids, o, site);
  if (!deadTokens.ok()) {
    std::fprintf(stderr, "proxies: %s\n", deadTokens.err.message().c_str());
    return 1;
  }
  (void)db.Exec(bg, "UPDATE accounts SET bet_status = 'running'");

  Counters counters;
  Tasks tasks;
  accounts::Engine* accountsPtr = nullptr;
  HomeRefresh home(db, tasks, accountsPtr, ids.front());
  BenchBetHost betHost(counters, deps.AppSettings);
  BenchAccountsHost accHost(counters, tasks);
  BenchReportsHost repHost(counters, tasks, rows);
  betting::EngineDeps d;
  d.DB = &db;
  d.Accounts = &deps.Accounts;
  d.Settings = &deps.AppSettings;
  d.Draws = &deps.LotteryDraws;
  d.Host = &betHost;
  auto engine = std::make_unique<betting::BetEngine>(d);
  betting::BetSteps steps(&db, &deps.Accounts, &deps.AppSettings, betHost, SystemTime());
  engine->UseBetSteps(steps);
  records::SimRecords sim(&db, betHost);
  engine->Steps().SettleSimRecords = [&sim](const Context& c, std::int64_t id, std::string_view lt) {
    return sim.settleSimBetRecords(c, id, lt);
  };
  engine->Risk().SetSimProfit([&sim](const Context& c, std::int64_t id, std::string_view lt) -> Result<Cents> {
    return sim.currentSimProfit(c, id, lt);
  });
  plans::InstallRandomPlans(*engine, steps, sim, db, deps.AppSettings);
  records::SimToReal simToReal(&db, &deps.Accounts, &deps.AppSettings, repHost, SystemTime());
  records::AccountBetStats stats(&db, &deps.Accounts, &deps.AppSettings, &simToReal, repHost, SystemTime());
  auto accEngine = std::make_unique<accounts::Engine>(accHost, &deps, SystemTime());
  accountsPtr = accEngine.get();
  betHost.home = &home;
  betHost.stats = &stats;
  betHost.accounts = accEngine.get();
  accHost.engine = engine.get();
  accHost.bet = &betHost;
  repHost.engine = engine.get();

  Measure run(o, site);
  run.exclude(deadTokens.value);
  run.start();
  // What a connect leaves running: the account's poller (with the window issue poll on the
  // smallest one) and its bet runner.
  auto all = deps.Accounts.List(bg);
  if (!all.ok()) return 1;
  for (const auto& a : all.value) {
    auto client = accounts::siteClient(a);
    auto opts = accounts::siteRequestOptions(base, "token=" + a.Token);
    accEngine->startQueryPolling(a.ID, a.Username, "JND282", "A", client, base, opts);
    engine->startBetRunner(a.ID);
  }
  home.start();
  engine->startBetStatsLoop();
  run.accountsStarted();
  while (!run.over()) {
    std::this_thread::sleep_for(1s);
    run.sample();
  }
  run.finish(db);
  engine->stopBetStatsLoop();
  accEngine->shutdown();
  engine->Shutdown(std::chrono::milliseconds(10000));
  {
    const auto stamps = engine->Confirm().Stamps();
    run.sendStamps(stamps.left, stamps.late);
  }
  tasks.stop();
  accEngine.reset();
  engine.reset();

  run.print("engine");
  std::printf("window issue shown: %d, statistics published: %d, home refreshes: %d, log lines: %llu\n",
              accHost.shown.load(), repHost.published.load(), home.refreshes.load(),
              static_cast<unsigned long long>(counters.lines.load()));
  std::fflush(stdout);
  burners.stop();
  site.stop();
  db.Close();
  std::filesystem::remove_all(dir);
  return 0;
}
