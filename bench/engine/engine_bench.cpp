// Everything that runs per account, at scale and without a window: N connected accounts
// betting a random plan against the loopback member site in a separate process. Runs the
// accounts engine's pollers with the window issue poll, the bet runners with the random-plan
// placer, the statistics loop with the runner watchdog and the home tables' refresh on their
// real engines; the hosts stand where the window's widgets would be. Prints CPU seconds per
// wall second, peak resident memory (VmHWM), the thread count, statements per second, bets
// expected / sent / sent twice and the spread of seconds-before-close at which they were sent.
//   bench_engine [--accounts 500] [--issues 3] [--period 20] [--close 5] [--v 5]
// The figures are printed, never checked: they are for reading beside earlier runs.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "accounts/engine.h"
#include "accounts/host.h"
#include "accounts/site_client.h"
#include "api/http_client.h"
#include "api/transport.h"
#include "betting/host.h"
#include "betting/runner.h"
#include "betting/steps.h"
#include "betting/trigger.h"
#include "bootstrap/deps.h"
#include "db/open.h"
#include "plans/codes.h"
#include "plans/placer/random_placer.h"
#include "platform/protect.h"
#include "records/bet_stats.h"
#include "records/home_orders.h"
#include "records/host.h"
#include "records/sim_records.h"
#include "records/sim_to_real.h"

// Statements run by the process: the first step of each execution of a prepared statement
// (the program is linked with sqlite3_step wrapped, see CMakeLists.txt).
std::atomic<std::uint64_t> statementsRun{0};
extern "C" int __real_sqlite3_step(sqlite3_stmt* s);
// With VO28_BENCH_STATEMENTS set, the texts of the statements run are counted too.
static const bool countTexts = std::getenv("VO28_BENCH_STATEMENTS") != nullptr;
static std::mutex textsMu;
static std::map<std::string, long> texts;
extern "C" int __wrap_sqlite3_step(sqlite3_stmt* s) {
  if (!sqlite3_stmt_busy(s)) {
    statementsRun.fetch_add(1, std::memory_order_relaxed);
    if (countTexts) {
      std::lock_guard lk(textsMu);
      ++texts[sqlite3_sql(s)];
    }
  }
  return __real_sqlite3_step(s);
}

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

struct SiteProcess {
  pid_t pid = -1;
  int toChild = -1;
  int port = 0;
};

SiteProcess startSite(int period, int close) {
  SiteProcess p;
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return p;
  auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench_engine_site";
  p.pid = fork();
  if (p.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close_range(3, ~0U, 0);
    auto ps = std::to_string(period), cs = std::to_string(close);
    execl(exe.c_str(), exe.c_str(), ps.c_str(), cs.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  p.toChild = in[1];
  FILE* f = fdopen(out[0], "r");
  if (f && std::fscanf(f, "port %d", &p.port) != 1) p.port = 0;
  return p;
}

nlohmann::json siteStats(const std::string& base) {
  auto c = api::NewClient();
  api::Request req;
  req.url = base + "/__stats";
  auto r = c.Do(Context::Background(), req);
  if (r.err) return {};
  return nlohmann::json::parse(r.value.body, nullptr, false);
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in its own unit (kB for memory).
long procStatus(const std::string& key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return 0;
}

const char* kPlan =
    R"({"useMain":false,"useSingle13":true,"amountMin":"10","amountMax":"100","amountInteger":true,)"
    R"("martingaleAmounts":["10*2*4"],"betMode":"martingale","martingalePickCount":1,)"
    R"("mainPool":[],"singlePool":["B1QH5"],"singleBalls":[1],"twoSideMin":0,"twoSideMax":0,)"
    R"("lhhMin":0,"lhhMax":0,"specialMin":0,"specialMax":0,"comboMin":0,"comboMax":0,"sumMin":0,"sumMax":0,)"
    R"("digitsPosMin":0,"digitsPosMax":0,"singleTwoSideMin":0,"singleTwoSideMax":0})";

}  // namespace

int main(int argc, char** argv) {
  int accounts = 500, issues = 3, period = 20, closeBefore = 5, v = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    int val = std::atoi(argv[i + 1]);
    if (k == "--accounts") accounts = val;
    if (k == "--issues") issues = val;
    if (k == "--period") period = val;
    if (k == "--close") closeBefore = val;
    if (k == "--v") v = val;
  }
  // Every account holds a connection or two to the site: more than the default 1024 files.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &files);
  }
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
  std::vector<std::int64_t> ids;
  std::vector<records::StatsAccount> rows;
  for (int i = 0; i < accounts; ++i) {
    model::Account a;
    a.Username = fmt::format("member{:04d}", i);
    a.Password = "secret";
    a.URL = "http://127.0.0.1:1";
    a.LotteryType = "JND282";
    a.Pan = "A";
    a.BetMode = "random_bet";
    a.BetEnv = "real";
    a.RandomBetConfig = kPlan;
    auto id = deps.Accounts.Insert(bg, a);
    if (!id.ok()) return 1;
    ids.push_back(id.value);
    rows.push_back({id.value, a.Username, "随机投注", "JND282"});
  }
  betting::OddsMap odds;
  for (const auto& c : plans::single13CodeOrder()) odds[c] = api::PlaceBetOddsRow{c, "", "9.8"};
  const std::string storedOdds = betting::persistedOddsJSON(odds);
  for (auto id : ids) {
    (void)deps.AppSettings.Set(bg, betting::oddsSettingStorageKey(id, "JND282", "single13", "A"), storedOdds);
  }
  (void)deps.AppSettings.Set(bg, betting::kBetBeforeCloseSecKey, std::to_string(v));

  // The site starts once the store is ready, so the first issue is a whole one.
  auto site = startSite(period, closeBefore);
  if (site.port == 0) {
    std::fprintf(stderr, "site process did not start\n");
    return 1;
  }
  auto siteStart = std::chrono::steady_clock::now();
  std::string base = fmt::format("http://127.0.0.1:{}", site.port);
  (void)db.Exec(bg,
                "UPDATE accounts SET url = ?, token = 'tok-' || id, bet_status = 'running', "
                "connection_status = 'connected'",
                {base});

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

  double cpu0 = cpuSeconds();
  std::uint64_t stmts0 = statementsRun.load();
  auto wall0 = std::chrono::steady_clock::now();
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
  long peakThreads = 0;
  long peakThreadsIssues = 0;  // start-up left out: the first draw lists are stored then
  // The issues measured are the first `issues` whole ones after everything has started; the
  // run ends once the close of the last one has passed.
  const auto startedAt = std::chrono::steady_clock::now() - siteStart;
  const std::int64_t firstIndex = startedAt / std::chrono::seconds(period) + 1;
  const std::int64_t firstIssue = 3300000 + firstIndex;
  const std::int64_t lastIssue = firstIssue + issues - 1;
  auto end = siteStart + std::chrono::seconds(period * (firstIndex + issues - 1) + (period - closeBefore) + 2);
  auto nextReport = std::chrono::steady_clock::now() + 10s;
  // The same figures over the measured issues alone (start-up left out).
  const auto issuesStart = siteStart + std::chrono::seconds(period * firstIndex);
  double cpuIssues0 = -1;
  std::uint64_t stmtsIssues0 = 0;
  auto wallIssues0 = issuesStart;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(1s);
    if (cpuIssues0 < 0 && std::chrono::steady_clock::now() >= issuesStart) {
      cpuIssues0 = cpuSeconds();
      stmtsIssues0 = statementsRun.load();
      wallIssues0 = std::chrono::steady_clock::now();
      // The statement texts are counted over the measured issues alone.
      std::lock_guard lk(textsMu);
      texts.clear();
    }
    const long threadsNow = procStatus("Threads");
    peakThreads = std::max(peakThreads, threadsNow);
    if (cpuIssues0 >= 0) peakThreadsIssues = std::max(peakThreadsIssues, threadsNow);
    if (std::chrono::steady_clock::now() >= nextReport) {
      nextReport += 10s;
      auto s = siteStats(base);
      if (!s.is_discarded() && s.contains("orders")) {
        std::fprintf(stderr, "t=%.0fs orders=%d requests=%llu\n", s["elapsed"].get<double>(), s["orders"].get<int>(),
                     static_cast<unsigned long long>(s["requests"].get<std::uint64_t>()));
      }
    }
  }
  auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  double cpu = cpuSeconds() - cpu0;
  std::uint64_t stmts = statementsRun.load() - stmts0;
  auto wallIssues = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallIssues0).count();
  double cpuIssues = cpuIssues0 < 0 ? 0 : cpuSeconds() - cpuIssues0;
  std::uint64_t stmtsIssues = statementsRun.load() - stmtsIssues0;
  long hwm = procStatus("VmHWM");
  auto s = siteStats(base);
  // A site that stopped answering gives no figures of its own; the run's are still printed.
  if (!s.is_object()) {
    std::fprintf(stderr, "the site gave no statistics: its figures are missing below\n");
    s = nlohmann::json::object();
  }
  engine->stopBetStatsLoop();
  accEngine->shutdown();
  engine->Shutdown(std::chrono::milliseconds(10000));
  tasks.stop();
  accEngine.reset();
  engine.reset();

  std::vector<double> spread;
  std::map<std::string, int> perIssue;
  int sent = 0, twice = 0;
  if (s.contains("spread") && s.contains("issues")) {
    for (std::size_t i = 0; i < s["spread"].size() && i < s["issues"].size(); ++i) {
      auto issue = s["issues"][i].get<std::int64_t>();
      if (issue < firstIssue || issue > lastIssue) continue;
      ++sent;
      if (++perIssue[std::to_string(issue)] > accounts) ++twice;
      spread.push_back(s["spread"][i].get<double>());
    }
  }
  const int twiceAll = s.value("twice", 0);
  std::sort(spread.begin(), spread.end());
  auto pct = [&](double p) {
    return spread.empty() ? 0.0 : spread[std::min(spread.size() - 1, static_cast<std::size_t>(p * spread.size()))];
  };
  int expected = accounts * issues;
  int outside = 0;
  for (double x : spread) outside += (x > v || x < v - 1.5) ? 1 : 0;
  std::printf("engine: %d accounts, %d issues of %d s (close %d s before the draw), window V=%d, random plan\n",
              accounts, issues, period, closeBefore, v);
  std::printf("cpu seconds per wall second: %.3f\n", cpu / wall);
  std::printf("peak resident memory (VmHWM): %.1f MB\n", static_cast<double>(hwm) / 1024.0);
  std::printf("threads (peak): %ld, over the measured issues alone: %ld\n", peakThreads, peakThreadsIssues);
  std::printf("statements per second: %.0f\n", static_cast<double>(stmts) / wall);
  std::printf("over the measured issues alone: cpu seconds per wall second %.3f, statements per second %.0f\n",
              cpuIssues / wallIssues, static_cast<double>(stmtsIssues) / wallIssues);
  if (countTexts) {
    std::vector<std::pair<long, std::string>> top;
    {
      std::lock_guard lk(textsMu);
      for (const auto& [t, n] : texts) top.emplace_back(n, t);
    }
    std::sort(top.rbegin(), top.rend());
    for (std::size_t i = 0; i < top.size() && i < 15; ++i) {
      std::printf("  %8.1f/s  %.150s\n", static_cast<double>(top[i].first) / wallIssues, top[i].second.c_str());
    }
  }
  std::printf("requests per second to the site: %.1f\n", s.value("requests", 0.0) / wall);
  if (s.contains("paths")) {
    for (const auto& [p, n] : s["paths"].items()) {
      std::printf("  %8.1f/s  %s\n", n.get<double>() / wall, p.c_str());
    }
  }
  std::printf("connections opened: %llu\n",
              static_cast<unsigned long long>(api::transportFor(std::nullopt)->ConnectionsOpened()));
  std::printf("bets expected: %d, sent: %d, missed: %d, sent twice: %d (issues %lld-%lld; twice over the whole run: %d)\n",
              expected, sent, std::max(0, expected - sent), twice, static_cast<long long>(firstIssue),
              static_cast<long long>(lastIssue), twiceAll);
  std::printf("seconds before close at send: min %.2f p50 %.2f p99 %.2f max %.2f, outside [V-1.5, V]: %d\n",
              spread.empty() ? 0.0 : spread.front(), pct(0.5), pct(0.99), spread.empty() ? 0.0 : spread.back(),
              outside);
  std::printf("window issue shown: %d, statistics published: %d, home refreshes: %d, log lines: %llu\n",
              accHost.shown.load(), repHost.published.load(), home.refreshes.load(),
              static_cast<unsigned long long>(counters.lines.load()));
  std::fflush(stdout);
  ::close(site.toChild);
  int status = 0;
  waitpid(site.pid, &status, 0);
  db.Close();
  std::filesystem::remove_all(dir);
  return 0;
}
