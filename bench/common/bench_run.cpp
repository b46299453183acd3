/*
 * Provides the shared run machinery for the load benchmarks. A linked wrapper around sqlite3_step
 * counts statement executions, and also their texts when VO28_BENCH_STATEMENTS is set. An
 * interposed getaddrinfo stalls lookups of names ending in .dead-dns.test. Helpers fork children
 * tied to the benchmark's life: CPU burners, a bare sleeper that writes its longest wake-up gaps
 * to shared memory, and the site program, driven over pipes. seedAccounts, pointAccountsAt and
 * useProxies prepare accounts in the database. Measure is started, told accountsStarted once
 * accounts run, sampled until over(), then finish()ed before print(); tally() works on any
 * statistics object passed in.
 */
#include "bench_run.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <sqlite3.h>

#include "api/http_client.h"
#include "api/transport.h"
#include "betting/confirm_bet.h"
#include "betting/runner.h"
#include "betting/steps.h"
#include "betting/trigger.h"
#include "db/db.h"
#include "model/issue.h"
#include "plans/codes.h"

namespace vo28::benchrun {

// Counted from every thread with relaxed increments; Measure reads it as differences between two
// loads.
std::atomic<std::uint64_t> statementsRun{0};

namespace {
// Read once, at static initialization, so the environment variable must be set before the program
// starts.
const bool countTexts = std::getenv("VO28_BENCH_STATEMENTS") != nullptr;
std::mutex textsMu;
// Keyed by SQL text and guarded by textsMu. The step wrapper fills it, clearStatementTexts empties
// it and Measure::print reads it.
std::map<std::string, long> texts;
}  // namespace

bool countingStatementTexts() { return countTexts; }

// Measure::sample calls this when the first measured issue begins, so earlier statements drop out
// of the per-text rates.
void clearStatementTexts() {
  std::lock_guard lk(textsMu);
  texts.clear();
}

}  // namespace vo28::benchrun

// The program is linked with sqlite3_step wrapped: the first step of an execution counts.
// A name server that is gone, for the names of --dead-names: the C library asks it, waits 5 s,
// asks again, waits 5 s more and gives up. Every other name goes to the C library.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  using Fn = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  // The C library's own getaddrinfo is looked up once, on the first call; a function-local static
  // initializes only once, even with threads.
  static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  const std::string_view name = node ? node : "";
  // A null node becomes an empty name and passes through. Numeric-host lookups also pass, because
  // they never ask a name server. The 10 s sleep matches the two 5 s waits described above, and
  // EAI_AGAIN is the temporary-failure code.
  if (name.ends_with(".dead-dns.test") && !(hints && (hints->ai_flags & AI_NUMERICHOST))) {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    return EAI_AGAIN;
  }
  return real(node, service, hints, res);
}

extern "C" int __real_sqlite3_step(sqlite3_stmt* s);
extern "C" int __wrap_sqlite3_step(sqlite3_stmt* s) {
  using namespace vo28::benchrun;
  // A statement is not busy before its first step after a reset, so a query returning 100 rows
  // counts once, not 100 times.
  if (!sqlite3_stmt_busy(s)) {
    statementsRun.fetch_add(1, std::memory_order_relaxed);
    if (countTexts) {
      std::lock_guard lk(textsMu);
      // sqlite3_sql gives the text as prepared, so one statement run with different bound values
      // counts under a single key.
      ++texts[sqlite3_sql(s)];
    }
  }
  return __real_sqlite3_step(s);
}

namespace vo28::benchrun {

Options parseOptions(int argc, char** argv) {
  Options o;
  // Arguments are read as flag/value pairs: a trailing flag with no value is ignored, unknown
  // flags are skipped, and atoi turns non-numbers into 0.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    int val = std::atoi(argv[i + 1]);
    if (k == "--accounts") o.accounts = val;
    if (k == "--issues") o.issues = val;
    if (k == "--period") o.period = val;
    if (k == "--close") o.closeBefore = val;
    if (k == "--v") o.v = val;
    if (k == "--rtt") o.rttMs = val;
    if (k == "--lost") o.lostPerMille = val;
    if (k == "--draws") o.draws = val;
    if (k == "--burners") o.burners = val;
    // Negative counts of dead proxies or names become 0, and the report interval is at least one
    // minute.
    if (k == "--dead") o.deadProxies = std::max(0, val);
    if (k == "--socks-step") o.socksStepMs = val;
    if (k == "--dead-names") o.deadNames = std::max(0, val);
    if (k == "--soak-minutes") o.soakMinutes = val;
    if (k == "--report-minutes") o.reportMinutes = std::max(1, val);
    if (k == "--schedule-start") o.scheduleStart = val != 0;
  }
  // A soak runs whole issues for its minutes.
  if (o.soakMinutes > 0) o.issues = std::max(1, o.soakMinutes * 60 / std::max(1, o.period));
  return o;
}

namespace {
// A helper process of the benchmark (fork's answer). The child ends with the benchmark, whatever
// way it ends, and holds none of its files but the standard ones: the site's input pipe must
// close when the benchmark closes it, or the site never ends.
pid_t forkHelper() {
  // Buffered stdio output is flushed first so the child cannot write it a second time.
  std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t p = fork();
  if (p == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, the child would be reparented and never get the
    // signal, so it leaves at once.
    if (getppid() != parent) _exit(0);
    close_range(3, ~0U, 0);
  }
  return p;
}

void endHelper(pid_t p) {
  ::kill(p, SIGKILL);
  int status = 0;
  waitpid(p, &status, 0);
}

// Lock-free maximum. A failed compare_exchange_weak reloads seen, and the loop ends once seen is
// at least v: with a at 5, raising to 3 changes nothing and raising to 8 stores 8.
void raiseTo(std::atomic<std::int64_t>& a, std::int64_t v) {
  std::int64_t seen = a.load(std::memory_order_relaxed);
  while (seen < v && !a.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
  }
}
}  // namespace

void Burners::stop() {
  for (pid_t p : pids) endHelper(p);
  pids.clear();
}

void startBurners(Burners& b, int n) {
  for (int i = 0; i < n; ++i) {
    const pid_t p = forkHelper();
    if (p == 0) {
      // volatile keeps the spin from being optimized away; the child burns one core until
      // endHelper kills it.
      volatile std::uint64_t x = 0;
      for (;;) x = x * 6364136223846793005ULL + 1;
    }
    // Only the parent records the child; a failed fork (-1) is skipped and leaves fewer burners.
    if (p > 0) b.pids.push_back(p);
  }
}

double BareSleeper::longestMs() const {
  // Microseconds are converted to milliseconds. Without shared memory (a failed mmap) the result
  // is 0.
  return shared ? static_cast<double>(shared->longestUs.load()) / 1000.0 : 0;
}

double BareSleeper::takeLongestMs() {
  // exchange(0) makes each call return the longest gap since the previous call, while longestUs
  // keeps the longest of the whole run.
  return shared ? static_cast<double>(shared->sinceTakenUs.exchange(0)) / 1000.0 : 0;
}

void BareSleeper::stop() {
  // The child is killed before the mapping it writes to is released.
  if (pid > 0) {
    endHelper(pid);
    pid = -1;
  }
  if (shared) {
    munmap(shared, sizeof(Shared));
    shared = nullptr;
  }
}

void startBareSleeper(BareSleeper& s, std::chrono::steady_clock::time_point since, double nameOverMs) {
  // The shared, anonymous mapping is made before the fork, so the child's stores are visible to
  // the parent. On failure no sleeper is started.
  void* mem = mmap(nullptr, sizeof(BareSleeper::Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  s.shared = new (mem) BareSleeper::Shared();
  const pid_t p = forkHelper();
  if (p == 0) {
    // Names its gaps on the standard output it keeps.
    auto last = std::chrono::steady_clock::now();
    for (;;) {
      (void)::poll(nullptr, 0, 10);
      const auto now = std::chrono::steady_clock::now();
      const std::int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
      last = now;
      raiseTo(s.shared->longestUs, us);
      raiseTo(s.shared->sinceTakenUs, us);
      // Gaps beyond nameOverMs are written straight to descriptor 1, the standard output that
      // forkHelper kept open.
      if (static_cast<double>(us) > nameOverMs * 1000.0) {
        char line[96];
        const int n = std::snprintf(line, sizeof line, "bare sleeper: gap of %.0f ms at %.2f min\n",
                                    static_cast<double>(us) / 1000.0,
                                    std::chrono::duration<double>(now - since).count() / 60.0);
        if (n > 0) (void)!::write(STDOUT_FILENO, line, static_cast<std::size_t>(n));
      }
    }
  }
  if (p > 0) s.pid = p;
}

void raiseFileLimit() {
  rlimit files{};
  // The soft limit on open files is raised to the hard limit, since many accounts mean many
  // connections; a failure is ignored.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &files);
  }
}

// The random plan these accounts use: only the single-ball plane, with pool B1QH5 on ball 1 and
// martingale amounts.
const char* const kPlan =
    R"({"useMain":false,"useSingle13":true,"amountMin":"10","amountMax":"100","amountInteger":true,)"
    R"("martingaleAmounts":["10*2*4"],"betMode":"martingale","martingalePickCount":1,)"
    R"("mainPool":[],"singlePool":["B1QH5"],"singleBalls":[1],"twoSideMin":0,"twoSideMax":0,)"
    R"("lhhMin":0,"lhhMax":0,"specialMin":0,"specialMax":0,"comboMin":0,"comboMax":0,"sumMin":0,"sumMax":0,)"
    R"("digitsPosMin":0,"digitsPosMax":0,"singleTwoSideMin":0,"singleTwoSideMax":0})";

// Accounts start with an unreachable URL (port 1) until pointAccountsAt runs. The first failed
// insert ends the seeding, while settings errors are ignored. Each account gets 9.8 odds for every
// single13 code under pan "A", matching its Pan, and the bet-before-close setting is set to v.
Result<std::vector<std::int64_t>> seedAccounts(bootstrap::Deps& deps, int accounts, int v) {
  auto bg = Context::Background();
  std::vector<std::int64_t> ids;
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
    if (!id.ok()) return id.err;
    ids.push_back(id.value);
  }
  betting::OddsMap odds;
  for (const auto& c : plans::single13CodeOrder()) odds[c] = api::PlaceBetOddsRow{c, "", "9.8"};
  const std::string storedOdds = betting::persistedOddsJSON(odds);
  for (auto id : ids) {
    (void)deps.AppSettings.Set(bg, betting::oddsSettingStorageKey(id, "JND282", "single13", "A"), storedOdds);
  }
  (void)deps.AppSettings.Set(bg, betting::kBetBeforeCloseSecKey, std::to_string(v));
  return ids;
}

// Every account gets the same base and token "tok-" plus its ID (ID 7 gives "tok-7"); useProxies
// and Measure identify accounts by these tokens.
Error pointAccountsAt(db::DB& db, const std::string& base) {
  return db.Exec(Context::Background(),
                 "UPDATE accounts SET url = ?, token = 'tok-' || id, connection_status = 'connected'", {base})
      .err;
}

std::string SiteProcess::base() const { return fmt::format("http://127.0.0.1:{}", port); }

void SiteProcess::stop() {
  // Closing the site's standard input lets it end. waitpid then blocks until it has exited.
  if (toChild >= 0) ::close(toChild);
  toChild = -1;
  if (pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  pid = -1;
}

SiteProcess startSite(const Options& o) {
  SiteProcess p;
  int in[2], out[2];
  // If a pipe cannot be made, no site is started.
  if (pipe(in) != 0 || pipe(out) != 0) return p;
  // The build names the site's program (its folder is another benchmark's).
  const std::filesystem::path exe = VO28_BENCH_SITE;
  p.pid = fork();
  if (p.pid == 0) {
    // in carries the benchmark's writes to the site's standard input, and out carries the site's
    // standard output back.
    dup2(in[0], 0);
    dup2(out[1], 1);
    close_range(3, ~0U, 0);
    // A heap profiler preloaded into the benchmark follows only the benchmark, not its site.
    unsetenv("LD_PRELOAD");
    unsetenv("DUMP_HEAPTRACK_OUTPUT");
    auto ps = std::to_string(o.period), cs = std::to_string(o.closeBefore), rs = std::to_string(o.rttMs),
         ls = std::to_string(o.lostPerMille), ds = std::to_string(o.draws), ss = std::to_string(o.socksStepMs),
         dd = std::string(o.deadProxies > 0 ? "1" : "0");
    // The site takes its settings as positional arguments: period, close, round trip, loss, draws,
    // SOCKS step, and "1" or "0" for dead proxies. If exec fails, the child exits with 127.
    execl(exe.c_str(), exe.c_str(), ps.c_str(), cs.c_str(), rs.c_str(), ls.c_str(), ds.c_str(), ss.c_str(),
          dd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  p.toChild = in[1];
  FILE* f = fdopen(out[0], "r");
  // The site's first output names its three ports. If fewer than three are parsed, port is set to
  // 0 to mark the failure.
  if (f && std::fscanf(f, "port %d socks %d silent %d", &p.port, &p.socksPort, &p.silentPort) != 3) p.port = 0;
  p.started = std::chrono::steady_clock::now();
  return p;
}

Result<std::vector<std::string>> useProxies(bootstrap::Deps& deps, const std::vector<std::int64_t>& ids,
                                            const Options& o, const SiteProcess& site) {
  std::vector<std::string> dead;
  auto bg = Context::Background();
  // The first nDead accounts go through the silent port. Of the rest, every second goes through
  // the working SOCKS port: with 6 accounts and 2 dead, indices 0 and 1 are silent, 3 and 5 use
  // SOCKS, and 2 and 4 connect directly.
  const std::size_t nDead = std::min(ids.size(), static_cast<std::size_t>(o.deadProxies));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::string proxy;
    if (i < nDead) {
      proxy = fmt::format("socks5://127.0.0.1:{}", site.silentPort);
      dead.push_back(fmt::format("tok-{}", ids[i]));
    } else if (site.socksPort > 0 && (i - nDead) % 2 == 1) {
      proxy = fmt::format("socks5://127.0.0.1:{}", site.socksPort);
    }
    if (proxy.empty()) continue;
    if (auto err = deps.Accounts.UpdateProxy(bg, ids[i], proxy)) return err;
  }
  // The next nNames accounts after the dead ones get a .dead-dns.test host, which the getaddrinfo
  // above stalls. With 10 accounts, 2 dead and --dead-names 3, these are indices 2 to 4. Their
  // tokens join the returned list for exclusion.
  const std::size_t nNames = std::min(ids.size() - nDead, static_cast<std::size_t>(o.deadNames));
  for (std::size_t i = nDead; i < nDead + nNames; ++i) {
    const std::string url = fmt::format("http://member.dead-dns.test:{}", site.port);
    if (auto err = deps.DB->Exec(bg, "UPDATE accounts SET url = ? WHERE id = ?", {url, ids[i]}).err) return err;
    dead.push_back(fmt::format("tok-{}", ids[i]));
  }
  return dead;
}

// A transport error gives a null value, and an unparsable body gives a discarded one; finish
// handles both with is_object.
nlohmann::json siteStats(const std::string& base) {
  auto c = api::NewClient();
  api::Request req;
  req.url = base + "/__stats";
  auto r = c.Do(Context::Background(), req);
  if (r.err) return {};
  return nlohmann::json::parse(r.value.body, nullptr, false);
}

// User plus system CPU time of every thread of this process; the forked children are not included.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Returns the number after "key:" in /proc/self/status (Threads is a count, VmHWM is in kB); atol
// skips the spaces and stops before " kB". A missing key gives 0.
long procStatus(const std::string& key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return 0;
}

Measure::Measure(const Options& o, const SiteProcess& site) : o_(o), base_(site.base()), siteStart_(site.started) {}

void Measure::start() {
  cpu0_ = cpuSeconds();
  stmts0_ = statementsRun.load();
  wall0_ = Clock::now();
}

// The first measured issue follows the one in progress. With period 60, close 10, 5 issues and
// accounts started 130 s after the site: index 3, issues 3300003 to 3300007, and end_ 472 s after
// the site started, 2 s after the last issue closes by tally's reckoning.
void Measure::accountsStarted() {
  const auto startedAt = Clock::now() - siteStart_;
  const std::int64_t firstIndex = startedAt / std::chrono::seconds(o_.period) + 1;
  firstIssue_ = 3300000 + firstIndex;
  lastIssue_ = firstIssue_ + o_.issues - 1;
  end_ = siteStart_ + std::chrono::seconds(o_.period * (firstIndex + o_.issues - 1) + (o_.period - o_.closeBefore) + 2);
  nextReport_ = Clock::now() + std::chrono::seconds(10);
  issuesStart_ = siteStart_ + std::chrono::seconds(o_.period * firstIndex);
  // This is preset so finish still has a base if sample never reaches issuesStart_.
  wallIssues0_ = issuesStart_;
  picked_ = true;
}

void Measure::exclude(std::vector<std::string> tokens) { excluded_ = {tokens.begin(), tokens.end()}; }

// Peak threads are sampled before the issues are picked. A negative cpuIssues0_ means the measured
// issues have not begun.
void Measure::sample(bool report) {
  const long threads = procStatus("Threads");
  peakThreads_ = std::max(peakThreads_, threads);
  if (!picked_) return;
  if (cpuIssues0_ < 0 && Clock::now() >= issuesStart_) {
    cpuIssues0_ = cpuSeconds();
    stmtsIssues0_ = statementsRun.load();
    wallIssues0_ = Clock::now();
    // The statement texts are counted over the measured issues alone.
    clearStatementTexts();
  }
  if (cpuIssues0_ >= 0) peakThreadsIssues_ = std::max(peakThreadsIssues_, threads);
  if (report && Clock::now() >= nextReport_) {
    // Adding 10 s to the previous deadline, instead of to now, keeps reports on a fixed 10 s grid.
    nextReport_ += std::chrono::seconds(10);
    auto s = siteStats(base_);
    if (!s.is_discarded() && s.contains("orders")) {
      std::fprintf(stderr, "t=%.0fs orders=%d requests=%llu\n", s["elapsed"].get<double>(), s["orders"].get<int>(),
                   static_cast<unsigned long long>(s["requests"].get<std::uint64_t>()));
    }
  }
}

bool Measure::over() const { return picked_ && Clock::now() >= end_; }

namespace {

// Orders the site booked into another issue than the one their sender meant: the sender's
// issue is its send record's (bet_send_records, by bet number), the site's is where it went.
// `unmatched`: orders without a send record of theirs.
void countOtherIssue(const nlohmann::json& s, db::DB& db, Measure::Tally& t) {
  // bets and issues are parallel lists from the site; if either is missing or their lengths
  // differ, nothing is counted.
  if (!s.contains("bets") || !s.contains("issues") || s["bets"].size() != s["issues"].size()) return;
  std::map<std::string, std::int64_t> meant;
  auto rows = db.Query(Context::Background(), "SELECT bet_num, issue FROM bet_send_records WHERE bet_num <> ''");
  if (rows.err) return;
  while (rows.value.Next()) {
    auto issue = model::normalizeIssue(rows.value.Text(1));
    // Issues under 19 digits always fit stoll's 64-bit range. If a bet number appears twice, its
    // last row wins.
    if (!issue.empty() && issue.size() < 19) meant[rows.value.Text(0)] = std::stoll(issue);
  }
  for (std::size_t i = 0; i < s["bets"].size(); ++i) {
    auto it = meant.find(s["bets"][i].get<std::string>());
    if (it == meant.end()) {
      ++t.unmatched;
    } else if (it->second != s["issues"][i].get<std::int64_t>()) {
      ++t.otherIssue;
    }
  }
}

}  // namespace

void Measure::finish(db::DB& db) {
  // Whole-run figures count from start(). Measured-issue figures count from the base sample took,
  // and CPU counts 0 if that base was never taken.
  wall_ = std::chrono::duration<double>(Clock::now() - wall0_).count();
  cpu_ = cpuSeconds() - cpu0_;
  stmts_ = statementsRun.load() - stmts0_;
  wallIssues_ = std::chrono::duration<double>(Clock::now() - wallIssues0_).count();
  cpuIssues_ = cpuIssues0_ < 0 ? 0 : cpuSeconds() - cpuIssues0_;
  stmtsIssues_ = statementsRun.load() - stmtsIssues0_;
  hwm_ = procStatus("VmHWM");
  site_ = siteStats(base_);
  // A site that stopped answering gives no figures of its own; the run's are still printed.
  if (!site_.is_object()) {
    std::fprintf(stderr, "the site gave no statistics: its figures are missing below\n");
    // An empty object keeps every contains and value lookup below working.
    site_ = nlohmann::json::object();
  }
  countOtherIssue(site_, db, senders_);
}

void Measure::print(const char* what) const {
  const auto& s = site_;
  // Accounts with excluded tokens are left out of both the expected and the sent counts.
  const int accounts = o_.accounts - static_cast<int>(excluded_.size()), v = o_.v;
  std::vector<double> spread;
  std::map<std::string, int> perIssue;
  int sent = 0, twice = 0, sentExcluded = 0;
  // Without a token per issue entry, no bet can be excluded.
  const bool withTokens = s.contains("tokens") && s.contains("issues") && s["tokens"].size() == s["issues"].size();
  auto excludedAt = [&](std::size_t i) {
    return withTokens && !excluded_.empty() && excluded_.contains(s["tokens"][i].get<std::string>());
  };
  if (s.contains("spread") && s.contains("issues")) {
    for (std::size_t i = 0; i < s["spread"].size() && i < s["issues"].size(); ++i) {
      auto issue = s["issues"][i].get<std::int64_t>();
      if (issue < firstIssue_ || issue > lastIssue_) continue;
      if (excludedAt(i)) {
        ++sentExcluded;
        continue;
      }
      ++sent;
      // Every bet beyond the account count in an issue counts once: 4 accounts and 5 bets in one
      // issue give 1.
      if (++perIssue[std::to_string(issue)] > accounts) ++twice;
      spread.push_back(s["spread"][i].get<double>());
    }
  }
  const int twiceAll = s.value("twice", 0);
  std::sort(spread.begin(), spread.end());
  auto pct = [&](double p) {
    // Nearest rank, rounded down: of 200 values, p99 takes index 198, and the index never passes
    // the last value.
    return spread.empty() ? 0.0 : spread[std::min(spread.size() - 1, static_cast<std::size_t>(p * spread.size()))];
  };
  int expected = accounts * o_.issues;
  // The send window the runners aim at: V, or the latest seconds past the leave margin.
  const double windowTop = betting::windowTargetSeconds(v);
  // A spread counts as inside when it lies within 1.5 s below windowTop, with the lower bound
  // never below kLeaveMargin.
  const double windowEnd = std::max(windowTop - 1.5, static_cast<double>(betting::kLeaveMargin.count()));
  int outside = 0;
  for (double x : spread) outside += (x > windowTop || x < windowEnd) ? 1 : 0;
  std::printf("%s: %d accounts, %d issues of %d s (close %d s before the draw), window V=%d, random plan\n", what,
              o_.accounts, o_.issues, o_.period, o_.closeBefore, v);
  const int deadProxies = std::min(o_.deadProxies, o_.accounts);
  const int deadNames = std::min(o_.deadNames, o_.accounts - deadProxies);
  if (o_.deadProxies > 0 || o_.socksStepMs >= 0) {
    std::printf("proxies: %d accounts through a dead SOCKS5 proxy (left out of the bets below, which are the other "
                "%d accounts'; they sent %d), every second other one through a working SOCKS5 proxy answering each "
                "handshake step after %d ms\n",
                deadProxies, accounts, sentExcluded, o_.socksStepMs);
  }
  if (deadNames > 0) {
    std::printf("names: %d accounts reach the site by a name no name server answers, each lookup failing after 10 s "
                "(left out of the bets below, which are the other %d accounts'; they sent %d)\n",
                deadNames, accounts, sentExcluded);
  }
  std::printf("cpu seconds per wall second: %.3f\n", cpu_ / wall_);
  std::printf("peak resident memory (VmHWM): %.1f MB\n", static_cast<double>(hwm_) / 1024.0);
  std::printf("threads (peak): %ld, over the measured issues alone: %ld\n", peakThreads_, peakThreadsIssues_);
  std::printf("statements per second: %.0f\n", static_cast<double>(stmts_) / wall_);
  std::printf("over the measured issues alone: cpu seconds per wall second %.3f, statements per second %.0f\n",
              cpuIssues_ / wallIssues_, static_cast<double>(stmtsIssues_) / wallIssues_);
  if (countTexts) {
    std::vector<std::pair<long, std::string>> top;
    {
      std::lock_guard lk(textsMu);
      for (const auto& [t, n] : texts) top.emplace_back(n, t);
    }
    // Reverse iterators sort in descending order of count. The 15 most frequent texts are printed
    // per second of the measured issues, each cut to 150 characters.
    std::sort(top.rbegin(), top.rend());
    for (std::size_t i = 0; i < top.size() && i < 15; ++i) {
      std::printf("  %8.1f/s  %.150s\n", static_cast<double>(top[i].first) / wallIssues_, top[i].second.c_str());
    }
  }
  std::printf("requests per second to the site: %.1f\n", s.value("requests", 0.0) / wall_);
  if (s.contains("paths")) {
    for (const auto& [p, n] : s["paths"].items()) {
      std::printf("  %8.1f/s  %s\n", n.get<double>() / wall_, p.c_str());
    }
  }
  std::printf("connections opened: %llu\n",
              static_cast<unsigned long long>(api::transportFor(std::nullopt)->ConnectionsOpened()));
  std::printf("bets expected: %d, sent: %d, missed: %d, sent twice: %d (issues %lld-%lld; twice over the whole run: %d), "
              "booked into another issue than their sender's: %d over the whole run (orders without a send record: %d)\n",
              expected, sent, std::max(0, expected - sent), twice, static_cast<long long>(firstIssue_),
              static_cast<long long>(lastIssue_), twiceAll, senders_.otherIssue, senders_.unmatched);
  std::printf("confirm-bets that left later than their reckoned close less the %lld s margin, by the program's own "
              "send stamps: %llu of %llu that left\n",
              static_cast<long long>(betting::kLeaveMargin.count()), static_cast<unsigned long long>(stampsLate_),
              static_cast<unsigned long long>(stampsLeft_));
  // Which account missed which issue: every account that bet in some measured issue and not in
  // this one (at most 10 named).
  if (s.contains("tokens") && s["tokens"].size() == s["issues"].size()) {
    // An account is named only if it bet in some measured issue; one that never bet there is never
    // listed. At most 10 lines are printed in all.
    std::map<std::int64_t, std::set<std::string>> byIssue;
    std::set<std::string> all;
    for (std::size_t i = 0; i < s["issues"].size(); ++i) {
      auto issue = s["issues"][i].get<std::int64_t>();
      if (issue < firstIssue_ || issue > lastIssue_) continue;
      auto token = s["tokens"][i].get<std::string>();
      if (excluded_.contains(token)) continue;
      byIssue[issue].insert(token);
      all.insert(token);
    }
    int named = 0;
    for (auto issue = firstIssue_; issue <= lastIssue_ && named < 10; ++issue) {
      for (const auto& t : all) {
        if (byIssue[issue].contains(t) || named >= 10) continue;
        std::printf("missed: issue %lld, the account with token %s\n", static_cast<long long>(issue), t.c_str());
        ++named;
      }
    }
  }
  std::printf("refused by the site as closed: %d, answers the site lost on purpose: %d (round trip %d ms, lost %d per mille)\n",
              s.value("refusedClosed", 0), s.value("answersLost", 0), o_.rttMs, o_.lostPerMille);
  std::printf("seconds before close at send: min %.2f p50 %.2f p99 %.2f max %.2f, outside the window [%.1f, %.1f]: %d\n",
              spread.empty() ? 0.0 : spread.front(), pct(0.5), pct(0.99), spread.empty() ? 0.0 : spread.back(),
              windowEnd, windowTop, outside);
}

Measure::Tally Measure::tally(const nlohmann::json& s, double elapsed, db::DB* db) const {
  Tally t;
  if (!picked_ || !s.contains("issues")) return t;
  if (db) countOtherIssue(s, *db, t);
  // An issue's close has passed once the site's clock is beyond its period's closing second.
  std::int64_t lastClosed = 3300000 + static_cast<std::int64_t>((elapsed + o_.closeBefore) / o_.period) - 1;
  lastClosed = std::min(lastClosed, lastIssue_);
  // Before the first measured issue closes, the tally stays all zero.
  if (lastClosed < firstIssue_) return t;
  t.issues = static_cast<int>(lastClosed - firstIssue_ + 1);
  const int accounts = o_.accounts - static_cast<int>(excluded_.size());
  t.expected = t.issues * accounts;
  const bool withTokens = s.contains("tokens") && s["tokens"].size() == s["issues"].size();
  std::map<std::int64_t, int> per;
  for (std::size_t k = 0; k < s["issues"].size(); ++k) {
    auto issue = s["issues"][k].get<std::int64_t>();
    if (issue < firstIssue_ || issue > lastClosed) continue;
    // Excluded tokens can be skipped only when the site reports a token for each issue entry.
    if (withTokens && excluded_.contains(s["tokens"][k].get<std::string>())) continue;
    ++t.sent;
    if (++per[issue] > accounts) ++t.twice;
  }
  return t;
}

}  // namespace vo28::benchrun
