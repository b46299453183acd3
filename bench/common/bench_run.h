#pragma once
// What the whole-run benchmarks (bench_engine, bench_window) share: their options, the
// accounts they seed, the loopback member site in its own process (bench_engine_site), the
// process figures and the measured issues with the figures printed at the end. A program
// that includes this is linked with sqlite3_step wrapped (see bench/engine/CMakeLists.txt):
// bench_run.cpp counts the statements.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bootstrap/deps.h"
#include "core/error.h"

namespace vo28::benchrun {

// Statements run by the process: the first step of each execution of a prepared statement.
extern std::atomic<std::uint64_t> statementsRun;
// With VO28_BENCH_STATEMENTS set, the texts of the statements run are counted too.
bool countingStatementTexts();
void clearStatementTexts();

//   [--accounts 500] [--issues 3] [--period 20] [--close 5] [--v 5]
//   [--rtt 0] [--lost 0] [--draws 350] [--burners 0] [--dead 0] [--socks-step -1] [--dead-names 0]
// rtt: milliseconds of the site's round trip; lost: answers lost per thousand; draws: rows of
// the site's draw history; burners: processes that keep a core busy each (a busy machine).
// dead: that many accounts (the first ones) go through a SOCKS5 proxy that takes the
// connection and never answers; socks-step >= 0: every second one of the others goes through a
// working SOCKS5 proxy that answers each handshake step that many milliseconds late.
// dead-names: that many accounts (after the dead-proxy ones) reach the site by one name that no
// name server answers: this program's getaddrinfo holds a lookup of a name under
// ".dead-dns.test" 10 s and then fails it, as the C library does with a name server that is
// gone (5 s, tried twice). The figures of the bets are those of the other accounts.
struct Options {
  int accounts = 500;
  int issues = 3;
  int period = 20;
  int closeBefore = 5;
  int v = 5;
  int rttMs = 0;
  int lostPerMille = 0;
  int draws = 350;
  int burners = 0;
  int deadProxies = 0;
  int socksStepMs = -1;
  int deadNames = 0;
  // bench_window only: minutes of the soak (its issues follow from the period), a figures line
  // every `reportMinutes`, and betting started by the daily schedule instead of the buttons.
  int soakMinutes = 0;
  int reportMinutes = 5;
  bool scheduleStart = false;
};
Options parseOptions(int argc, char** argv);

// Every account holds a connection or two to the site: more than the default 1024 files.
void raiseFileLimit();

// The random plan every account bets: one single-ball bet per issue, martingale 10*2*4.
extern const char* const kPlan;

// N accounts "member0000".. on JND282, pan A, the random plan kPlan, real environment, with
// their single13 odds stored and the bet-before-close setting at V. Their URL is a port that
// refuses until pointAccountsAt runs. The ids in insertion order.
Result<std::vector<std::int64_t>> seedAccounts(bootstrap::Deps& deps, int accounts, int v);

// Every account on the site at `base`, with a token cookie and connected.
Error pointAccountsAt(db::DB& db, const std::string& base);

// The loopback member site (bench_engine_site beside this program) in its own process.
struct SiteProcess {
  pid_t pid = -1;
  int toChild = -1;
  int port = 0;
  int socksPort = 0;   // the working SOCKS5 proxy beside it (0: none)
  int silentPort = 0;  // the dead proxy beside it (0: none)
  std::chrono::steady_clock::time_point started;
  std::string base() const;
  // Closes the site's standard input and waits for it to end.
  void stop();
};
SiteProcess startSite(const Options& o);

// The proxies of --dead and --socks-step and the site names of --dead-names on the accounts
// (ids in insertion order). The tokens of the accounts with a dead proxy or name, whose bets are
// not counted (see Measure::exclude).
Result<std::vector<std::string>> useProxies(bootstrap::Deps& deps, const std::vector<std::int64_t>& ids,
                                            const Options& o, const SiteProcess& site);

// Processes that each keep one core busy until they are stopped or this process ends.
struct Burners {
  std::vector<pid_t> pids;
  void stop();
  ~Burners() { stop(); }
};
void startBurners(Burners& b, int n);

// A process that does nothing but sleep 10 ms at a time, as the window thread's event loop
// does, and touches nothing of the program: how late the machine itself wakes a sleeper. Its
// longest gaps are printed beside the window thread's stalls; it names every gap over
// `nameOverMs` itself, with the minutes since `since`.
struct BareSleeper {
  struct Shared {
    std::atomic<std::int64_t> longestUs{0};
    std::atomic<std::int64_t> sinceTakenUs{0};
  };
  Shared* shared = nullptr;
  pid_t pid = -1;
  double longestMs() const;
  // The longest gap since the last call.
  double takeLongestMs();
  void stop();
  ~BareSleeper() { stop(); }
};
void startBareSleeper(BareSleeper& s, std::chrono::steady_clock::time_point since, double nameOverMs);
// What the site received (GET /__stats); discarded when it does not answer.
nlohmann::json siteStats(const std::string& base);

double cpuSeconds();
// A field of /proc/self/status in its own unit (kB for memory).
long procStatus(const std::string& key);

// The run and the issues measured in it. start() before the accounts start; accountsStarted()
// once they all run: the measured issues are the first `issues` whole ones from then on, and
// the run ends once the close of the last one has passed. sample() once a second until over();
// finish() takes the figures, print() prints them with the bets the site received.
class Measure {
 public:
  Measure(const Options& o, const SiteProcess& site);
  void start();
  void accountsStarted();
  // The accounts (by token) whose bets are left out of the figures: those with a dead proxy.
  void exclude(std::vector<std::string> tokens);
  // Before accountsStarted() it only counts the threads. `report`: a progress line on standard
  // error every 10 s with what the site has received (a request to the site).
  void sample(bool report = true);
  bool over() const;
  // True once the measured issues have begun (from the sample that saw them begin).
  bool inIssues() const { return cpuIssues0_ >= 0; }
  // `db`: the program's database, whose send records name the issue each order was sent for.
  void finish(db::DB& db);
  // What the program's own send stamps say (taken before print): the confirm-bets that left on
  // the wire and how many of them later than their reckoned close less the margin. Beside the
  // orders the site booked into another issue, it tells a late sender from a late reader.
  void sendStamps(std::uint64_t left, std::uint64_t late) {
    stampsLeft_ = left;
    stampsLate_ = late;
  }
  // `what` names the benchmark in the first line ("engine", "window").
  void print(const char* what) const;
  // From the site's statistics: the bets of the measured issues whose close has passed by
  // `elapsed` seconds of the site (expected, sent, sent twice), and, with the program's
  // database, the orders of the whole run that the site booked into another issue than the
  // one their sender meant (the form names no issue: an order that arrives after the next
  // issue opened goes into that one).
  struct Tally {
    int issues = 0, expected = 0, sent = 0, twice = 0;
    int otherIssue = 0, unmatched = 0;
  };
  Tally tally(const nlohmann::json& s, double elapsed, db::DB* db = nullptr) const;
  std::int64_t firstIssue() const { return firstIssue_; }

 private:
  using Clock = std::chrono::steady_clock;
  Options o_;
  std::string base_;
  Clock::time_point siteStart_;
  double cpu0_ = 0;
  std::uint64_t stmts0_ = 0;
  Clock::time_point wall0_;
  bool picked_ = false;
  long peakThreads_ = 0;
  long peakThreadsIssues_ = 0;  // start-up left out: the first draw lists are stored then
  std::int64_t firstIssue_ = 0;
  std::int64_t lastIssue_ = 0;
  Clock::time_point end_;
  Clock::time_point nextReport_;
  Clock::time_point issuesStart_;
  double cpuIssues0_ = -1;
  std::uint64_t stmtsIssues0_ = 0;
  Clock::time_point wallIssues0_;
  // At finish.
  double wall_ = 0, cpu_ = 0, wallIssues_ = 0, cpuIssues_ = 0;
  std::uint64_t stmts_ = 0, stmtsIssues_ = 0;
  long hwm_ = 0;
  nlohmann::json site_;
  std::set<std::string> excluded_;
  Tally senders_;  // otherIssue and unmatched over the whole run
  std::uint64_t stampsLeft_ = 0, stampsLate_ = 0;
};

}  // namespace vo28::benchrun
