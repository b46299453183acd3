#include "app/startup.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/build_info.h"
#include "app/startup_guard.h"
#include "applog/applog.h"
#include "clock/clock.h"
#include "config/config.h"
#include "core/format.h"
#include "platform/paths.h"

namespace vo28::app {

namespace fs = std::filesystem;

namespace {

// Closes what start-up opened, in reverse order, also when start-up unwinds.
struct Opened {
  bool log = false;
  ~Opened() {
    if (log) applog::Close();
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

  if (auto e = applog::Init(data_dir)) {
    auto now = clock::LocalDateTime(clock::Time::FromSys(std::chrono::system_clock::now()));
    std::fprintf(stderr, "%s 初始化日志目录失败: %s\n", now.c_str(), e.message().c_str());
  }
  opened.log = true;

  applog::Systemf("软件版本: {}", buildVersion());
  (void)argc;
  (void)argv;
  return 0;
}

}  // namespace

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
