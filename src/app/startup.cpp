#include "app/startup.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/build_info.h"
#include "app/startup_guard.h"
#include "applog/applog.h"
#include "bootstrap/deps.h"
#include "clock/clock.h"
#include "config/config.h"
#include "core/format.h"
#include "db/open.h"
#include "platform/dir_lock.h"
#include "platform/paths.h"

namespace vo28::app {

namespace fs = std::filesystem;

namespace {

WindowRunFn g_window_runner = nullptr;

// Closes what start-up opened, in reverse order, also when start-up unwinds. The data
// folder's lock goes last, once the database is closed.
struct Opened {
  platform::DataDirLocks locks;
  bool log = false;
  std::unique_ptr<db::DB> db;
  ~Opened() { closeAll(); }
  void closeAll() {
    if (db) db->Close();
    db.reset();
    if (log) applog::Close();
    log = false;
  }
};

int run(int argc, char** argv, Opened& opened) {
  const fs::path config_dir = platform::ConfigDir();
  if (auto e = platform::MakeDirs(config_dir)) fatalStartup("创建数据目录 " + config_dir.string(), e);

  auto cfg = config::LoadOrCreate(config_dir / "config.ini");
  if (!cfg.ok()) fatalStartup("读取配置 config.ini", cfg.err);

  std::string data_dir(TrimSpace(cfg.value.DataDir));
  if (data_dir.empty()) data_dir = config_dir.string();
  if (auto e = platform::MakeDirs(data_dir)) fatalStartup("创建数据目录 " + data_dir, e);
  // One program per data folder, before anything in it is written: a second one would run
  // every account's runner again over the same database.
  if (auto e = opened.locks.HoldStart(data_dir)) fatalStartup("锁定数据目录 " + data_dir, e);

  if (auto e = applog::Init(data_dir)) {
    auto now = clock::LocalDateTime(clock::Time::FromSys(std::chrono::system_clock::now()));
    std::fprintf(stderr, "%s 初始化日志目录失败: %s\n", now.c_str(), e.message().c_str());
  }
  opened.log = true;

  applog::Systemf("软件版本: {}", buildVersion());

  const std::string db_path = (fs::path(data_dir) / "app.db").string();
  auto opened_db = db::Open(Context::Background(), db_path);
  if (!opened_db.ok()) fatalStartup("打开数据库 " + db_path, opened_db.err);
  opened.db = std::move(opened_db.value);

  const std::string_view first = argc > 1 && argv[1] ? std::string_view(argv[1]) : std::string_view();
  if (first == "init-db" || first == "--init-db") {
    std::printf("数据库初始化完成: %s\n", db_path.c_str());
    std::fflush(stdout);
    opened.closeAll();
    return 0;
  }

  bootstrap::Deps deps(*opened.db, cfg.value, config_dir.string());
  deps.DataDirLocks = &opened.locks;
  if (g_window_runner) {
    if (auto e = g_window_runner(Context::Background(), deps)) {
      opened.closeAll();  // the report ends the process at once: the database closes first
      fatalStartup("主窗口初始化（ui.Run）", e);
    }
  }
  opened.closeAll();
  return 0;
}

}  // namespace

void SetWindowRunner(WindowRunFn fn) { g_window_runner = fn; }

int Main(int argc, char** argv) {
  platform::SetProgramPath(argc > 0 && argv[0] ? argv[0] : "");
  std::string crash;
  {
    Opened opened;
    try {
      return run(argc, argv, opened);
    } catch (const std::exception& ex) {
      crash = ex.what();
    } catch (...) {
      crash = "unknown exception";
    }
  }
  // The database and the log are closed (Opened unwound) before the report.
  panicStartup("main", crash);
}

}  // namespace vo28::app
