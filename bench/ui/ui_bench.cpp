// With 500 accounts in a real database: the account table reload on the UI thread, and the
// window from construction to shown with its start sequence.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include <QApplication>

#include "bootstrap/deps.h"
#include "config/config.h"
#include "db/db.h"
#include "db/open.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/shell/main_view.h"

using namespace vo28;
namespace fs = std::filesystem;

namespace {

// Sets up a fresh folder named by the process id, a database in it, the program's dependencies
// over that database and 500 stored accounts. Any failure prints the error and aborts.
struct Env {
  fs::path dir;
  std::unique_ptr<db::DB> db;
  std::unique_ptr<bootstrap::Deps> deps;
  Env() {
    // A folder left from an earlier run with the same process id is removed first, so every run
    // starts empty.
    dir = fs::temp_directory_path() / ("vo28-ui-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto o = db::Open(Context::Background(), (dir / "app.db").string());
    if (!o.ok()) {
      std::fprintf(stderr, "open: %s\n", o.err.message().c_str());
      std::abort();
    }
    db = std::move(o.value);
    deps = std::make_unique<bootstrap::Deps>(*db, config::Defaults(), dir.string(), [] { return Result<std::string>(std::string("{}")); });
    for (int i = 0; i < 500; ++i) {
      model::Account a;
      a.Username = "user" + std::to_string(i);
      a.Password = "pw" + std::to_string(i);
      // Loopback ports that refuse at once: the start-up resume of the connected accounts
      // stays on this machine.
      a.URL = "http://127.0.0.1:" + std::to_string(9 + i % 7);
      a.LotteryType = "JND282";
      a.Pan = "A";
      a.BetMode = "random_bet";
      a.BetEnv = "real";
      // Of the 500 accounts, 100 (every fifth) are paused, and the 250 odd ones are connected with
      // a token.
      a.BetStatus = i % 5 == 0 ? "paused" : "idle";
      a.ConnectionStatus = i % 2 ? "connected" : "";
      a.Token = i % 2 ? "tok" : "";
      auto r = deps->Accounts.Insert(Context::Background(), a);
      if (!r.ok()) {
        std::fprintf(stderr, "insert: %s\n", r.err.message().c_str());
        std::abort();
      }
    }
  }
  // The dependencies go before the database they were built over, and the folder goes last.
  ~Env() {
    deps.reset();
    db.reset();
    fs::remove_all(dir);
  }
};

// Created once and never freed, and shared by both benchmarks. argc and argv are static because
// QApplication keeps referring to them.
QApplication& app() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

void BM_ReloadAccounts500(benchmark::State& state) {
  app();
  Env env;
  ui::mainwindow::mainView v(Context::Background(), ui::WindowDepsFrom(*env.deps), false);
  for (auto _ : state) {
    // A truthy result from reloadAccounts counts as a failure and marks the run as errored.
    if (v.reloadAccounts()) state.SkipWithError("reload failed");
  }
  state.counters["rows"] = v.data->RowCount();
}
BENCHMARK(BM_ReloadAccounts500)->Unit(benchmark::kMillisecond);

void BM_WindowToShown500(benchmark::State& state) {
  app();
  Env env;
  for (auto _ : state) {
    // Each iteration builds a whole new view and times it through its start sequence and one pass
    // of queued events.
    ui::mainwindow::mainView v(Context::Background(), ui::WindowDepsFrom(*env.deps), false);
    auto fit = ui::mainwindow::computeWindowFitInfo(1280, 800);
    if (v.buildWindow(fit, QIcon())) state.SkipWithError("window");
    v.startSequence(QIcon());
    QCoreApplication::processEvents();
    // Shutting down and deleting the window are left out of the timing.
    state.PauseTiming();
    v.shutdown();
    delete v.mw.data();
    state.ResumeTiming();
  }
}
// The number of iterations is fixed at 5 because each one builds a whole window.
BENCHMARK(BM_WindowToShown500)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
