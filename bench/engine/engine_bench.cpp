// The bet runners at scale: N accounts with bet status running against the loopback member
// site in a separate process, issues every 60 s closing 10 s before the draw, trigger mode
// window with V = 5, a placer that bets one item per issue. Prints CPU seconds per wall
// second, peak resident memory, requests per second to the site, bets sent against expected
// (and any sent twice) and the spread of seconds-before-close at which they were sent.
//   bench_engine [--accounts 500] [--issues 3] [--period 60] [--close 10] [--v 5] [--placer one|plan]
// With "--placer plan" the accounts bet a martingale plan of one digit through the random-plan
// placer (local odds, ladder state, game type from the place-bet page) instead.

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
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/http_client.h"
#include "betting/host.h"
#include "betting/runner.h"
#include "betting/steps.h"
#include "plans/codes.h"
#include "plans/placer/random_placer.h"
#include "records/sim_records.h"
#include "db/open.h"
#include "platform/protect.h"
#include "repo/account.h"
#include "repo/app_setting.h"
#include "repo/lottery_draw.h"

namespace {

using namespace vo28;

class BenchHost : public betting::RunnerHost, public betting::Host, public records::Host {
 public:
  void Log(std::string line) override {
    ++lines;
    if (verbose) std::fprintf(stderr, "LOG %s\n", line.c_str());
    if (line.find("投注结果未知") != std::string::npos || line.find("失败") != std::string::npos) {
      if (shown.fetch_add(1) < 5) std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  void RequestReloadAccounts() override {}
  void RequestCurrentIssueRefresh() override {}
  void RefreshBetStats() override {}
  void MarkSessionInvalid(const Context&, std::string_view reason, const model::Account& a) override {
    std::fprintf(stderr, "session lost id=%lld %.*s\n", static_cast<long long>(a.ID), static_cast<int>(reason.size()),
                 reason.data());
  }
  betting::TriggerMode BetTriggerMode() override { return betting::TriggerMode::Window; }
  int BetBeforeCloseSeconds() override { return v; }
  void MarkRiskPaused(std::int64_t) override {}
  bool IsPausedByRiskOrSchedule(std::int64_t) override { return false; }
  bool WindowReady() override { return true; }
  void logf(std::string_view line) override { Log(std::string(line)); }
  void syncCurrentIssueOrdersOnce() override {}
  void refreshAccountBetStats() override {}
  void scheduleFollowReportRefresh() override {}
  void markAccountSessionInvalid(const model::Account&, std::string_view) override {}
  void requestCurrentIssueRefresh() override {}

  int v = 5;
  bool verbose = std::getenv("VO28_BENCH_LOG") != nullptr;
  std::atomic<std::uint64_t> lines{0};
  std::atomic<int> shown{0};
};

class OneItemPlacer : public betting::Placer {
 public:
  OneItemPlacer(betting::BetEngine& e, betting::BetSteps& s) : engine_(e), steps_(s) {}
  Error PlaceOne(betting::PlaceCall& call) override {
    auto placed = engine_.Guards().betIssuePlacedE(call.Ctx, call.LotteryType, call.Issue, "main", call.Account);
    if (placed.err || placed.value) return placed.err;
    betting::ConfirmBetInput in;
    in.Account = call.Account;
    in.Options = call.Options;
    in.Issue = call.Issue;
    in.Plane = "main";
    in.CloseAt = call.CloseAt;
    in.Request.LotteryType = call.LotteryType;
    in.Request.GT = "ga";
    in.Request.BetData = {{"10", "DX1", "1.98"}};
    auto out = engine_.Confirm().confirmBetLogged(call.Ctx, call.Client, call.Base, "自动投注: 随机投注", in);
    if (out.Outcome != betting::SendOutcome::Placed) return out.Err ? out.Err : Error::New(out.Result.Message);
    return steps_.saveAIAutoBetOrdersMeta(Context::Background(), call.Account.ID, call.LotteryType, call.Issue, "real",
                                          "", "", in.Request.BetData);
  }
  std::vector<std::string> RequiredPlanes(const model::Account&) override { return {"main"}; }

 private:
  betting::BetEngine& engine_;
  betting::BetSteps& steps_;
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

}  // namespace

int main(int argc, char** argv) {
  int accounts = 500, issues = 3, period = 60, closeBefore = 10, v = 5;
  bool planPlacer = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--placer") planPlacer = std::string(argv[i + 1]) == "plan";
    int val = std::atoi(argv[i + 1]);
    if (k == "--accounts") accounts = val;
    if (k == "--issues") issues = val;
    if (k == "--period") period = val;
    if (k == "--close") closeBefore = val;
    if (k == "--v") v = val;
  }
  auto dir = std::filesystem::temp_directory_path() / fmt::format("vo28-bench-engine-{}", getpid());
  std::filesystem::create_directories(dir);
  platform::SetKeyFileForTesting(dir / "data.key");
  auto site = startSite(period, closeBefore);
  if (site.port == 0) {
    std::fprintf(stderr, "site process did not start\n");
    return 1;
  }
  auto siteStart = std::chrono::steady_clock::now();
  std::string base = fmt::format("http://127.0.0.1:{}", site.port);
  auto opened = db::Open(Context::Background(), (dir / "app.db").string());
  if (!opened.ok()) {
    std::fprintf(stderr, "database: %s\n", opened.err.message().c_str());
    return 1;
  }
  auto& db = *opened.value;
  repo::AccountRepository accountsRepo(db);
  repo::AppSettingRepository settings(db);
  repo::LotteryDrawRepository draws(db);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < accounts; ++i) {
    model::Account a;
    a.Username = fmt::format("member{:04d}", i);
    a.Password = "secret";
    a.URL = base;
    a.LotteryType = "JND282";
    a.Pan = "A";
    a.BetMode = "random_bet";
    a.BetEnv = "real";
    if (planPlacer) {
      a.RandomBetConfig =
          R"({"useMain":false,"useSingle13":true,"amountMin":"10","amountMax":"100","amountInteger":true,)"
          R"("martingaleAmounts":["10*2*4"],"betMode":"martingale","martingalePickCount":1,)"
          R"("mainPool":[],"singlePool":["B1QH5"],"singleBalls":[1],"twoSideMin":0,"twoSideMax":0,)"
          R"("lhhMin":0,"lhhMax":0,"specialMin":0,"specialMax":0,"comboMin":0,"comboMax":0,"sumMin":0,"sumMax":0,)"
          R"("digitsPosMin":0,"digitsPosMax":0,"singleTwoSideMin":0,"singleTwoSideMax":0})";
    }
    auto id = accountsRepo.Insert(Context::Background(), a);
    if (!id.ok()) return 1;
    ids.push_back(id.value);
  }
  (void)db.Exec(Context::Background(),
                "UPDATE accounts SET token = 'tok-' || id, bet_status = 'running', connection_status = 'connected'");

  BenchHost host;
  host.v = v;
  betting::EngineDeps d;
  d.DB = &db;
  d.Accounts = &accountsRepo;
  d.Settings = &settings;
  d.Draws = &draws;
  d.Host = &host;
  auto engine = std::make_unique<betting::BetEngine>(d);
  betting::BetSteps steps(&db, &accountsRepo, &settings, host, SystemTime());
  engine->UseBetSteps(steps);
  records::SimRecords sim(&db, host);
  if (planPlacer) {
    betting::OddsMap odds;
    for (const auto& c : plans::single13CodeOrder()) odds[c] = api::PlaceBetOddsRow{c, "", "9.8"};
    const std::string stored = betting::persistedOddsJSON(odds);
    for (auto id : ids) {
      (void)settings.Set(Context::Background(), betting::oddsSettingStorageKey(id, "JND282", "single13", "A"), stored);
    }
    plans::InstallRandomPlans(*engine, steps, sim, db, settings);
  } else {
    engine->RegisterPlacer("random_bet", std::make_shared<OneItemPlacer>(*engine, steps));
  }

  double cpu0 = cpuSeconds();
  auto wall0 = std::chrono::steady_clock::now();
  for (auto id : ids) engine->startBetRunner(id);
  // Until the close of the last issue measured has passed.
  auto end = siteStart + std::chrono::seconds(period * (issues - 1) + (period - closeBefore) + 2);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    auto s = siteStats(base);
    if (!s.is_discarded() && s.contains("orders")) {
      std::fprintf(stderr, "t=%.0fs orders=%d requests=%llu\n", s["elapsed"].get<double>(), s["orders"].get<int>(),
                   static_cast<unsigned long long>(s["requests"].get<std::uint64_t>()));
    }
  }
  auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  double cpu = cpuSeconds() - cpu0;
  auto stats = siteStats(base);
  engine->Shutdown(std::chrono::milliseconds(10000));
  engine.reset();
  rusage u{};
  getrusage(RUSAGE_SELF, &u);

  std::vector<double> spread;
  for (const auto& x : stats["spread"]) spread.push_back(x.get<double>());
  std::sort(spread.begin(), spread.end());
  auto pct = [&](double p) {
    return spread.empty() ? 0.0 : spread[std::min(spread.size() - 1, static_cast<std::size_t>(p * spread.size()))];
  };
  int expected = accounts * issues;
  int sent = stats.value("orders", 0);
  int twice = stats.value("twice", 0);
  int outside = 0;
  for (double s : spread) outside += (s > v || s < v - 1.5) ? 1 : 0;
  std::printf("engine: %d accounts, %d issues of %d s (close %d s before the draw), window V=%d, placer %s\n", accounts,
              issues, period, closeBefore, v, planPlacer ? "random plan (martingale, one digit)" : "one item");
  std::printf("cpu seconds per wall second: %.3f\n", cpu / wall);
  std::printf("peak resident memory: %.1f MB\n", static_cast<double>(u.ru_maxrss) / 1024.0);
  std::printf("requests per second to the site: %.1f\n", stats.value("requests", 0.0) / wall);
  std::printf("bets sent: %d of %d expected, sent twice: %d\n", sent, expected, twice);
  std::printf("seconds before close at send: min %.2f p50 %.2f p99 %.2f max %.2f, outside [V-1.5, V]: %d\n",
              spread.empty() ? 0.0 : spread.front(), pct(0.5), pct(0.99), spread.empty() ? 0.0 : spread.back(),
              outside);
  std::printf("log lines: %llu\n", static_cast<unsigned long long>(host.lines.load()));
  ::close(site.toChild);
  int status = 0;
  waitpid(site.pid, &status, 0);
  db.Close();
  std::filesystem::remove_all(dir);
  return 0;
}
