// The whole program as an operator runs it, with N accounts, on the offscreen platform: the
// real main window with its real hosts and engines over a real database, against the loopback
// member site in a separate process (bench_engine_site). The accounts are stored connected,
// so the window's start sequence resumes their pollers; then betting is started for every
// account the way the operator does it on the account page (tick the row, press the
// start-betting button, untick it), one row per turn of the event loop. Over K whole issues
// it prints the figures of bench_engine (CPU seconds per wall second, VmHWM, peak threads,
// statements and requests per second, bets expected / sent / missed / sent twice, the spread
// of seconds-before-close) and the UI thread's: the longest gap between two ticks of a 100 ms
// timer, the longest gap between two ticks of a 10 ms precise timer (the worst stall, to within
// 10 ms), and the log lines written and shown in the window's console. Beside the stalls, a
// process of its own that only sleeps 10 ms at a time prints its longest gap: how late the
// machine itself wakes a sleeper.
//   bench_window [--accounts 500] [--issues 3] [--period 20] [--close 5] [--v 5]
//                [--rtt 0] [--lost 0] [--draws 350] [--burners 0] [--dead 0] [--socks-step -1]
//                [--schedule-start 0] [--soak-minutes 0] [--report-minutes 5]
// --dead N: the first N accounts go through a SOCKS5 proxy that never answers, and with
// --socks-step MS every second one of the others through a working one that answers each
// handshake step MS late; the bets counted are those of the accounts without a dead proxy.
// --schedule-start 1: betting starts by the daily schedule (its start time is now) instead of
// the buttons; the longest UI gap while the accounts start is printed apart. --soak-minutes M:
// M minutes of whole issues (use --period 60); every --report-minutes a line with resident
// memory, threads, bets missed and sent twice so far and the UI thread's longest gap and stall
// (and the bare sleeper's longest gap) since the last line; at the end the resident memory
// after the first 10 minutes against the last.
// A dialog that opens is answered with its cancel (the run never waits for a click) and
// reported. With VO28_BENCH_LOG set, every line of the program's log is printed to standard
// error at the end. The figures are printed, never checked.

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>

#include <fmt/format.h>

#include "applog/applog.h"
#include "bootstrap/deps.h"
#include "clock/clock.h"
#include "config/config.h"
#include "core/format.h"
#include "db/open.h"
#include "platform/heap.h"
#include "platform/protect.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/shell/console_log.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/window_fit.h"

#include "common/bench_run.h"

namespace {

using namespace vo28;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The lines of the program's log file (and of its rotated part).
std::vector<std::string> logLines(const std::string& path) {
  std::vector<std::string> out;
  for (const auto& p : {path + ".1", path}) {
    std::ifstream f(p);
    std::string line;
    while (std::getline(f, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(std::move(line));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vo28::benchrun;
  const Options o = parseOptions(argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The heap as the program sets it up.
  platform::ConfigureHeap();
  // The heap as the program trims it. Each trim holds an arena's lock while it runs, so its
  // length is a stall the window thread may see: printed with the share of it spent on the
  // trimming thread's CPU.
  const auto benchStart = std::chrono::steady_clock::now();
  auto minutesIn = [benchStart] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - benchStart).count() / 60.0;
  };
  platform::HeapTrimmer heapTrimmer(SystemTime(), platform::kHeapCheckEvery, [minutesIn] {
    auto cpu = [] {
      timespec ts{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
      return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    };
    const double freeMB = static_cast<double>(platform::FreeHeapBytes()) / 1048576.0;
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpu();
    if (!platform::ReleaseFreeHeapIfMuchIsFree()) return;
    const double cpuMs = cpu() - cpu0;
    std::printf("heap trim at %.1f min (%.1f MB free): %.0f ms, %.0f ms of it on the trimming thread's CPU\n",
                minutesIn(), freeMB,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count(), cpuMs);
    std::fflush(stdout);
  });
  raiseFileLimit();
  const bool printLog = std::getenv("VO28_BENCH_LOG") != nullptr;

  auto dir = fs::temp_directory_path() / fmt::format("vo28-bench-window-{}", getpid());
  fs::create_directories(dir);
  // The folder goes on every way out, after everything that writes into it.
  struct RemoveDir {
    fs::path p;
    ~RemoveDir() {
      applog::Close();
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } removeDir{dir};
  platform::SetKeyFileForTesting(dir / "data.key");
  // The program's file log, as start-up opens it; its echo to standard output is left out.
  applog::SetEchoSinkForTesting([](std::string_view) {});
  if (auto err = applog::Init(dir.string())) std::fprintf(stderr, "log: %s\n", err.message().c_str());
  auto opened = db::Open(Context::Background(), (dir / "app.db").string());
  if (!opened.ok()) {
    std::fprintf(stderr, "database: %s\n", opened.err.message().c_str());
    return 1;
  }
  auto& db = *opened.value;
  auto cfg = config::Defaults();
  cfg.DataDir = dir.string();
  bootstrap::Deps deps(db, cfg, dir.string());
  auto seeded = seedAccounts(deps, o.accounts, o.v);
  if (!seeded.ok()) {
    std::fprintf(stderr, "accounts: %s\n", seeded.err.message().c_str());
    return 1;
  }
  const std::vector<std::int64_t> ids = seeded.value;

  // The site starts once the store is ready, so the first issue is a whole one.
  auto site = startSite(o);
  if (site.port == 0) {
    std::fprintf(stderr, "site process did not start\n");
    return 1;
  }
  if (auto err = pointAccountsAt(db, site.base())) {
    std::fprintf(stderr, "accounts: %s\n", err.message().c_str());
    return 1;
  }
  auto deadTokens = useProxies(deps, ids, o, site);
  if (!deadTokens.ok()) {
    std::fprintf(stderr, "proxies: %s\n", deadTokens.err.message().c_str());
    return 1;
  }
  Burners burners;
  startBurners(burners, o.burners);
  // The machine's own lateness, set beside the window thread's: a stall the bare sleeper also
  // saw was the machine's, not the program's.
  BareSleeper sleeper;
  startBareSleeper(sleeper, benchStart, 150);
  if (o.scheduleStart) {
    // The daily start is due now: the schedule's first pass starts every connected account.
    auto c = clock::Beijing().ToCivil(clock::Now());
    auto bg = Context::Background();
    (void)deps.AppSettings.Set(bg, "auto_bet_start_on", "1");
    (void)deps.AppSettings.Set(bg, "auto_bet_start_time", fmt::format("{:02d}:{:02d}", c.hour, c.minute));
  }

  static int qargc = 1;
  static char qname[] = "bench_window";
  static char* qargv[] = {qname, nullptr};
  QApplication app(qargc, qargv);

  Measure run(o, site);
  run.exclude(deadTokens.value);
  run.start();
  const auto t0 = Clock::now();
  const bool debug = EqualFoldASCII(TrimSpace(cfg.Mode), "debug");
  auto view = std::make_unique<ui::mainwindow::mainView>(Context::Background(), ui::WindowDepsFrom(deps), debug);
  auto& v = *view;
  auto fit = ui::mainwindow::computeWindowFitInfo(static_cast<int>(cfg.MainWindowWidth),
                                                  static_cast<int>(cfg.MainWindowHeight));
  if (auto err = v.buildWindow(fit, QIcon())) {
    std::fprintf(stderr, "window: %s\n", err.message().c_str());
    return 1;
  }
  // The lines that reach the window's console (it keeps the last few thousand of them): the
  // blocks each batch adds. The oldest lines are cut in a change of their own before a batch
  // comes in, so a rise of the block count is the batch alone. (A contentsChange range can
  // cover text that was already there.)
  long consoleLines = 0;
  if (v.console) {
    auto* doc = v.console->document();
    QObject::connect(doc, &QTextDocument::blockCountChanged, doc,
                     [&consoleLines, blocks = doc->blockCount()](int n) mutable {
                       if (n > blocks) consoleLines += n - blocks;
                       blocks = n;
                     });
  }

  // The longest gaps between two ticks of one timer: over the run, over the measured issues,
  // while the accounts start and since the last soak line.
  struct Longest {
    double all = 0, issues = 0, starting = 0, report = 0;
    Clock::time_point last = Clock::now();
    // A tick: the gap since the last one, counted.
    double tick(bool inIssues, bool isStarting) {
      const auto now = Clock::now();
      const double gap = std::chrono::duration<double, std::milli>(now - last).count();
      last = now;
      all = std::max(all, gap);
      if (inIssues) issues = std::max(issues, gap);
      if (isStarting) starting = std::max(starting, gap);
      report = std::max(report, gap);
      return gap;
    }
  };
  // The UI thread's pulse: the longest gap between two ticks of a 100 ms timer; and any dialog
  // that opens is answered with its cancel.
  Longest gaps;
  bool starting = true;
  long gapsOver300 = 0;
  int dialogs = 0;
  QTimer pulse;
  pulse.setInterval(100);
  QObject::connect(&pulse, &QTimer::timeout, [&] {
    const double gap = gaps.tick(run.inIssues(), starting);
    if (gap > 300) ++gapsOver300;
    // Long gaps are named with their time, to be set beside the heap trims and the issues.
    if (gap > 180) std::printf("UI gap of %.0f ms at %.2f min\n", gap, minutesIn());
    for (auto* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(w);
      if (!d || !d->isVisible()) continue;
      std::string text = d->windowTitle().toStdString();
      if (auto* box = qobject_cast<QMessageBox*>(d)) text += ": " + box->text().toStdString();
      std::fprintf(stderr, "dialog answered with cancel: %s\n", text.c_str());
      ++dialogs;
      d->reject();
    }
  });

  // The stall itself: a tick every 10 ms on the precise timer. A gap between the 100 ms ticks
  // above holds the stall and up to one interval before it, so it can read up to 100 ms more
  // than the window was actually held; a gap between these ticks reads at most 10 ms more.
  Longest stalls;
  QTimer fine;
  fine.setTimerType(Qt::PreciseTimer);
  fine.setInterval(10);
  QObject::connect(&fine, &QTimer::timeout, [&] {
    const double gap = stalls.tick(run.inIssues(), starting);
    if (gap > 150) std::printf("UI stall of %.0f ms at %.2f min\n", gap, minutesIn());
  });

  v.startSequence(QIcon());
  pulse.start();
  fine.start();
  gaps.last = stalls.last = Clock::now();

  // Start-up, then betting started for every account from the account page.
  enum class Phase { Resume, Clicks, Runners, Run } phase = Phase::Resume;
  double resumedAt = 0, clickedAt = 0, runningAt = 0, healthyAt = 0;
  const std::size_t deadCount = std::min(ids.size(), deadTokens.value.size());
  std::size_t next = 0;
  auto phaseStart = Clock::now();
  auto allOf = [&](auto pred) { return std::all_of(ids.begin(), ids.end(), pred); };
  QTimer driver;
  driver.setInterval(0);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    switch (phase) {
      case Phase::Resume: {
        const bool up = v.accountsEngine && allOf([&](std::int64_t id) { return v.accountsEngine->hasPoller(id); });
        // The accounts behind a dead proxy wait out their page's time-out first; the others'
        // pollers must not wait for them.
        if (healthyAt == 0 && v.accountsEngine &&
            std::all_of(ids.begin() + static_cast<std::ptrdiff_t>(deadCount), ids.end(),
                        [&](std::int64_t id) { return v.accountsEngine->hasPoller(id); })) {
          healthyAt = secondsSince(t0);
        }
        if (!up && secondsSince(phaseStart) < 60) return driver.setInterval(100);
        if (!up) std::fprintf(stderr, "not every poller runs after 60 s; betting is started anyway\n");
        resumedAt = secondsSince(t0);
        if (o.scheduleStart) {
          // The schedule starts the accounts; nothing is clicked.
          clickedAt = resumedAt;
          phase = Phase::Runners;
          phaseStart = Clock::now();
          return driver.setInterval(100);
        }
        phase = Phase::Clicks;
        driver.setInterval(0);
        return;
      }
      case Phase::Clicks: {
        if (next >= ids.size()) {
          clickedAt = secondsSince(t0);
          phase = Phase::Runners;
          phaseStart = Clock::now();
          return driver.setInterval(100);
        }
        // Tick the account's row, press the start-betting button, untick the row.
        const std::int64_t id = ids[next++];
        int row = -1;
        for (int i = 0; i < v.data->RowCount(); ++i) {
          if (v.data->Rows[static_cast<std::size_t>(i)].ID == id) row = i;
        }
        if (row < 0 || !v.home.accountBetToggleBtn) {
          std::fprintf(stderr, "account id=%lld has no row or the button is missing\n", static_cast<long long>(id));
          return;
        }
        v.data->SetChecked(row, true);
        v.home.accountBetToggleBtn->click();
        v.data->SetChecked(row, false);
        return;
      }
      case Phase::Runners: {
        const bool up = v.betEngine && allOf([&](std::int64_t id) { return v.betEngine->betRunnerAlive(id); });
        const int limit = o.scheduleStart ? 90 : 30;
        if (!up && secondsSince(phaseStart) < limit) return;
        if (!up) std::fprintf(stderr, "not every bet runner runs %d s after the start\n", limit);
        runningAt = secondsSince(t0);
        starting = false;
        run.accountsStarted();
        phase = Phase::Run;
        driver.stop();
        return;
      }
      case Phase::Run: return;
    }
  });
  driver.start();

  // The soak's lines: the process figures on the UI thread, the site's tally on a thread of its
  // own (its request would stall the UI thread measured here).
  std::mutex printMu;
  std::vector<std::thread> tallies;
  struct RSSAt {
    double minutes;
    long kb;
  };
  std::vector<RSSAt> rss;
  long threadsPeakReport = 0;
  // The highest worker counts of the two engines' pools since the last line.
  int betWorkersPeak = 0, pollWorkersPeak = 0;
  auto nextReport = Clock::time_point::max();
  Clock::time_point soakStart;
  auto report = [&](bool last) {
    const double minutes = std::chrono::duration<double>(Clock::now() - soakStart).count() / 60.0;
    const long kb = procStatus("VmRSS");
    rss.push_back({minutes, kb});
    const long threads = procStatus("Threads");
    // What the C heap holds against what is in use: growth of the first with the second flat
    // is memory freed and kept (fragmentation), growth of both is memory still referenced.
    const struct mallinfo2 heap = ::mallinfo2();
    const double heapUsed = static_cast<double>(heap.uordblks + heap.hblkhd) / 1048576.0;
    const double heapHeld = static_cast<double>(heap.arena + heap.hblkhd) / 1048576.0;
    // Two holders that grow by design: SQLite's page caches (up to a fixed size per connection)
    // and the placed set, which keeps every mark for hours.
    const double sqliteMB = static_cast<double>(deps.DB->IdleConnectionBytes()) / 1048576.0;
    const std::size_t placedKeys = v.betEngine ? v.betEngine->Placed().Size() : 0;
    const auto stamps = v.betEngine ? v.betEngine->Confirm().Stamps() : betting::ConfirmBetStep::SendStamps{};
    const double gap = gaps.report;
    const double stall = stalls.report;
    const double bare = sleeper.takeLongestMs();
    const long peak = threadsPeakReport;
    const int betWorkers = betWorkersPeak, pollWorkers = pollWorkersPeak;
    betWorkersPeak = pollWorkersPeak = 0;
    gaps.report = stalls.report = 0;
    threadsPeakReport = 0;
    tallies.emplace_back([&, minutes, kb, threads, gap, stall, bare, peak, last, heapUsed, heapHeld, sqliteMB,
                          placedKeys, betWorkers, pollWorkers, stamps] {
      auto s = siteStats(site.base());
      Measure::Tally t;
      if (!s.is_discarded() && s.is_object()) t = run.tally(s, s.value("elapsed", 0.0), &db);
      std::lock_guard lk(printMu);
      std::printf("soak %6.1f min: RSS %.1f MB (heap in use %.1f of %.1f MB, SQLite idle connections %.1f MB, "
                  "placed set %zu keys), threads %ld (peak %ld; workers peak: bets %d, pollers %d), issues %d, "
                  "bets missed %d, sent twice %d, booked into another issue %d (sent after their close less the "
                  "margin by the program's own stamps: %llu), refused as closed %d, UI longest gap %.0f ms (stall "
                  "%.0f ms; bare sleeper %.0f ms)%s\n",
                  minutes, static_cast<double>(kb) / 1024.0, heapUsed, heapHeld, sqliteMB, placedKeys, threads, peak,
                  betWorkers, pollWorkers, t.issues, t.expected - t.sent, t.twice, t.otherIssue,
                  static_cast<unsigned long long>(stamps.late), s.is_object() ? s.value("refusedClosed", 0) : -1, gap,
                  stall, bare, last ? " (end)" : "");
      std::fflush(stdout);
    });
  };

  QTimer sampler;
  sampler.setInterval(1000);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    // The site's progress lines are left out: their request would stall the UI thread measured here.
    run.sample(false);
    threadsPeakReport = std::max(threadsPeakReport, procStatus("Threads"));
    if (v.betEngine) betWorkersPeak = std::max(betWorkersPeak, v.betEngine->Sched().Workers());
    if (v.accountsEngine) pollWorkersPeak = std::max(pollWorkersPeak, v.accountsEngine->scheduler().Workers());
    if (o.soakMinutes > 0 && phase == Phase::Run) {
      if (nextReport == Clock::time_point::max()) {
        soakStart = Clock::now();
        nextReport = soakStart + std::chrono::minutes(o.reportMinutes);
        gaps.report = stalls.report = 0;
        (void)sleeper.takeLongestMs();
      } else if (Clock::now() >= nextReport) {
        nextReport += std::chrono::minutes(o.reportMinutes);
        report(false);
      }
    }
    if (run.over()) {
      if (o.soakMinutes > 0) report(true);
      QApplication::quit();
    }
  });
  sampler.start();
  QApplication::exec();
  pulse.stop();
  fine.stop();
  sampler.stop();
  driver.stop();
  for (auto& t : tallies) t.join();
  run.finish(db);
  if (v.betEngine) {
    const auto stamps = v.betEngine->Confirm().Stamps();
    run.sendStamps(stamps.left, stamps.late);
  }

  // Shut down as the window's close does.
  const auto s0 = Clock::now();
  const bool allEnded = v.shutdown();
  const double shutdownSeconds = secondsSince(s0);
  delete v.mw.data();
  QApplication::processEvents();
  const std::string logPath = applog::SystemLogPath();

  run.print("window");
  const auto lines = logLines(logPath);
  std::printf("start-up: pollers running after %.1f s (those of the accounts without a dead proxy after %.1f s), every "
              "row's start pressed after %.1f s, every bet runner after %.1f s\n",
              resumedAt, healthyAt, clickedAt, runningAt);
  std::printf("UI thread: longest gap between 100 ms ticks %.0f ms (measured issues %.0f ms, while the accounts started "
              "%.0f ms), gaps over 300 ms: %ld; betting started by %s\n",
              gaps.all, gaps.issues, gaps.starting, gapsOver300, o.scheduleStart ? "the daily schedule" : "the buttons");
  std::printf("UI thread: longest stall (gap between 10 ms ticks) %.0f ms (measured issues %.0f ms, while the accounts "
              "started %.0f ms)\n",
              stalls.all, stalls.issues, stalls.starting);
  std::printf("machine: a process that only sleeps 10 ms at a time woke at most %.0f ms apart\n", sleeper.longestMs());
  if (!rss.empty()) {
    // Resident memory after the first 10 minutes against the last figure.
    long at10 = 0;
    for (const auto& r : rss) {
      if (r.minutes >= 9.5) {
        at10 = r.kb;
        break;
      }
    }
    const long end = rss.back().kb;
    long top = 0;
    for (const auto& r : rss) top = std::max(top, r.kb);
    std::printf("soak RSS: after 10 min %.1f MB, at the end %.1f MB (%+.1f %%), highest line %.1f MB\n",
                static_cast<double>(at10) / 1024.0, static_cast<double>(end) / 1024.0,
                at10 > 0 ? 100.0 * static_cast<double>(end - at10) / static_cast<double>(at10) : 0.0,
                static_cast<double>(top) / 1024.0);
  }
  std::printf("log lines: %zu, shown in the console: %ld, dialogs answered: %d, shutdown %.1f s%s\n", lines.size(),
              consoleLines, dialogs, shutdownSeconds, allEnded ? "" : " (some tasks did not end)");
  // Sends after their window (still before the close), and bets kept back because they could
  // no longer leave before the close.
  long lateSends = 0, keptBack = 0;
  for (const auto& l : lines) {
    lateSends += l.find("下单晚于设定时机") != std::string::npos ? 1 : 0;
    keptBack += l.find("本期已封盘（期号=") != std::string::npos && l.find("不再发送") != std::string::npos ? 1 : 0;
  }
  std::printf("late sends (after the send window, before the close): %ld, kept back at the close: %ld\n", lateSends,
              keptBack);
  std::fflush(stdout);
  // The first lines that say something went wrong (the window's own test of an error line) or
  // that a bet's outcome is unknown.
  int shown = 0;
  for (const auto& l : lines) {
    if (printLog) {
      std::fprintf(stderr, "LOG %s\n", l.c_str());
    } else if ((l.find("投注结果未知") != std::string::npos || ui::mainwindow::looksLikeErrorLog(l)) && shown++ < 8) {
      std::fprintf(stderr, "%s\n", l.c_str());
    }
  }

  if (!allEnded) {
    // As the window's entry does: a task that outlived the shutdown wait still holds the view
    // and the database, so the process ends here instead of destroying them under it.
    burners.stop();
    site.stop();
    applog::Close();
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::fflush(nullptr);
    std::_Exit(0);
  }
  view.reset();
  burners.stop();
  site.stop();
  db.Close();
  return 0;
}
