// The whole program as an operator runs it, with N accounts, on the offscreen platform: the
// real main window with its real hosts and engines over a real database, against the loopback
// member site in a separate process (bench_engine_site). The accounts are stored connected,
// so the window's start sequence resumes their pollers; then betting is started for every
// account the way the operator does it on the account page (tick the row, press the
// start-betting button, untick it), one row per turn of the event loop. Over K whole issues
// it prints the figures of bench_engine (CPU seconds per wall second, VmHWM, peak threads,
// statements and requests per second, bets expected / sent / missed / sent twice, the spread
// of seconds-before-close) and the UI thread's: the longest gap between two ticks of a 100 ms
// timer (the worst stall), and the log lines written and shown in the window's console.
//   bench_window [--accounts 500] [--issues 3] [--period 20] [--close 5] [--v 5]
// A dialog that opens is answered with its cancel (the run never waits for a click) and
// reported. With VO28_BENCH_LOG set, every line of the program's log is printed to standard
// error at the end. The figures are printed, never checked.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <fmt/format.h>

#include "applog/applog.h"
#include "bootstrap/deps.h"
#include "config/config.h"
#include "core/format.h"
#include "db/open.h"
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
  auto site = startSite(o.period, o.closeBefore);
  if (site.port == 0) {
    std::fprintf(stderr, "site process did not start\n");
    return 1;
  }
  if (auto err = pointAccountsAt(db, site.base())) {
    std::fprintf(stderr, "accounts: %s\n", err.message().c_str());
    return 1;
  }

  static int qargc = 1;
  static char qname[] = "bench_window";
  static char* qargv[] = {qname, nullptr};
  QApplication app(qargc, qargv);

  Measure run(o, site);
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
  // The lines that reach the window's console (it keeps the last few thousand of them).
  long consoleLines = 0;
  if (v.console) {
    auto* doc = v.console->document();
    QObject::connect(doc, &QTextDocument::contentsChange, doc, [doc, &consoleLines](int pos, int, int added) {
      if (added <= 0) return;
      QTextCursor c(doc);
      c.setPosition(pos);
      c.setPosition(std::min(pos + added, doc->characterCount() - 1), QTextCursor::KeepAnchor);
      consoleLines += c.selectedText().count(QChar::ParagraphSeparator);
    });
  }

  // The UI thread's pulse: the longest gap between two ticks, over the whole run and over the
  // measured issues; and any dialog that opens is answered with its cancel.
  double worstGap = 0, worstGapIssues = 0;
  long gapsOver300 = 0;
  int dialogs = 0;
  auto lastTick = Clock::now();
  QTimer pulse;
  pulse.setInterval(100);
  QObject::connect(&pulse, &QTimer::timeout, [&] {
    auto now = Clock::now();
    double gap = std::chrono::duration<double, std::milli>(now - lastTick).count();
    lastTick = now;
    worstGap = std::max(worstGap, gap);
    if (run.inIssues()) worstGapIssues = std::max(worstGapIssues, gap);
    if (gap > 300) ++gapsOver300;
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

  v.startSequence(QIcon());
  pulse.start();
  lastTick = Clock::now();

  // Start-up, then betting started for every account from the account page.
  enum class Phase { Resume, Clicks, Runners, Run } phase = Phase::Resume;
  double resumedAt = 0, clickedAt = 0, runningAt = 0;
  std::size_t next = 0;
  auto phaseStart = Clock::now();
  auto allOf = [&](auto pred) { return std::all_of(ids.begin(), ids.end(), pred); };
  QTimer driver;
  driver.setInterval(0);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    switch (phase) {
      case Phase::Resume: {
        const bool up = v.accountsEngine && allOf([&](std::int64_t id) { return v.accountsEngine->hasPoller(id); });
        if (!up && secondsSince(phaseStart) < 60) return driver.setInterval(100);
        if (!up) std::fprintf(stderr, "not every poller runs after 60 s; betting is started anyway\n");
        resumedAt = secondsSince(t0);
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
        if (!up && secondsSince(phaseStart) < 30) return;
        if (!up) std::fprintf(stderr, "not every bet runner runs 30 s after the clicks\n");
        runningAt = secondsSince(t0);
        run.accountsStarted();
        phase = Phase::Run;
        driver.stop();
        return;
      }
      case Phase::Run: return;
    }
  });
  driver.start();

  QTimer sampler;
  sampler.setInterval(1000);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    // The site's progress lines are left out: their request would stall the UI thread measured here.
    run.sample(false);
    if (run.over()) QApplication::quit();
  });
  sampler.start();
  QApplication::exec();
  pulse.stop();
  sampler.stop();
  driver.stop();
  run.finish();

  // Shut down as the window's close does.
  const auto s0 = Clock::now();
  const bool allEnded = v.shutdown();
  const double shutdownSeconds = secondsSince(s0);
  delete v.mw.data();
  QApplication::processEvents();
  const std::string logPath = applog::SystemLogPath();

  run.print("window");
  const auto lines = logLines(logPath);
  std::printf("start-up: pollers running after %.1f s, every row's start pressed after %.1f s, every bet runner after %.1f s\n",
              resumedAt, clickedAt, runningAt);
  std::printf("UI thread: longest gap between 100 ms ticks %.0f ms (measured issues %.0f ms), gaps over 300 ms: %ld\n",
              worstGap, worstGapIssues, gapsOver300);
  std::printf("log lines: %zu, shown in the console: %ld, dialogs answered: %d, shutdown %.1f s%s\n", lines.size(),
              consoleLines, dialogs, shutdownSeconds, allEnded ? "" : " (some tasks did not end)");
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

  view.reset();
  site.stop();
  db.Close();
  return 0;
}
