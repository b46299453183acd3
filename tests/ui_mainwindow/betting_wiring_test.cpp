// The window's wiring of the betting engine, offscreen: a window with a store owns the engine,
// starts the statistics loop with the watchdog, and its shutdown ends every runner.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <QApplication>

#include "applog/applog.h"
#include "bootstrap/deps.h"
#include "db/open.h"
#include "platform/protect.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/shell/main_view.h"

using namespace vo28;
using namespace vo28::ui::mainwindow;
namespace fs = std::filesystem;

namespace {

// Reuses a QApplication that another test in the binary already created, because only one may
// exist.
QApplication& bettingApp() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
  return *a;
}

}  // namespace

TEST(BettingWiring, WindowOwnsTheEngineAndItsShutdownEndsTheRunners) {
  bettingApp();
  // The folder is named by the process id alone; this file creates only one folder.
  auto dir = fs::temp_directory_path() / ("vo28-bw-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_FALSE(applog::Init((dir / "logs").string()));
  platform::SetKeyFileForTesting(dir / "data.key");
  auto opened = db::Open(Context::Background(), (dir / "app.db").string());
  ASSERT_TRUE(opened.ok()) << opened.err.message();
  auto handle = std::move(opened.value);
  {
    auto cfg = config::Defaults();
    cfg.DataDir = dir.string();
    bootstrap::Deps d(*handle, cfg, dir.string());
    model::Account a;
    a.Username = "member01";
    a.Password = "secret";
    a.URL = "http://127.0.0.1:9";  // never reached: the account has no session
    auto id = d.Accounts.Insert(Context::Background(), a);
    ASSERT_TRUE(id.ok()) << id.err.message();
    (void)handle->Exec(Context::Background(), "UPDATE accounts SET bet_status = 'running' WHERE id = ?", {id.value});

    // The value is stored with spaces and a capital letter, yet it still selects index 2 in the
    // combo below.
    ASSERT_FALSE(d.AppSettings.Set(Context::Background(), "bet_trigger_mode", " Delayed "));
    mainView v(Context::Background(), ui::WindowDepsFrom(d), false);
    ASSERT_TRUE(v.betEngine);
    ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
    v.startSequence(QIcon());
    // The trigger mode: shown from the store at start, written from the combo.
    EXPECT_EQ(v.home.drawTriggerCombo->currentIndex(), 2);
    v.home.drawTriggerCombo->setCurrentIndex(1);
    // Saving writes the combo's choice back to the store; index 1 is stored as "realtime".
    EXPECT_FALSE(v.saveBetTriggerMode());
    EXPECT_EQ(d.AppSettings.Get(Context::Background(), "bet_trigger_mode").value, "realtime");
    // The statistics loop counts as at least one live task as soon as the window starts.
    EXPECT_GE(v.betEngine->LiveTasks(), 1);  // the statistics loop
    v.betEngine->startBetRunner(id.value);
    EXPECT_TRUE(v.betEngine->betRunnerAlive(id.value));
    EXPECT_TRUE(v.shutdown());
    // Shutdown stops the runner at once: the runner is no longer alive when the call returns.
    EXPECT_FALSE(v.betEngine->betRunnerAlive(id.value));
    // Tasks may take a moment to finish after shutdown, so the test polls for up to 10 s until the
    // count reaches zero.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (v.betEngine->LiveTasks() > 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(v.betEngine->LiveTasks(), 0);
    delete v.mw.data();
  }
  // Teardown runs in reverse order of setup: database, then log, then folder.
  handle.reset();
  applog::Close();
  fs::remove_all(dir);
}
