/*
 * Checks start-up in two ways: pure helpers of the app library are called directly (version
 * choice, message texts, where the error report goes), and the built program is run as a child
 * process. HOME and TMPDIR point into a fresh temporary folder, so each run gets its own config
 * folder and data. Runs are judged by exit code, standard output, standard error and the files
 * left behind. Tests that need no window pass --init-db so the run stops after the database.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/build_info.h"
#include "app/startup_guard.h"
#include "clock/clock.h"
#include "platform/paths.h"
#include "support/dir_lock_process.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using namespace vo28;
using testsupport::builtProgram;
using testsupport::DirLockHolder;
using testsupport::runProgram;

namespace {

// mkdtemp fills in the XXXXXX in place, so the template must be a writable array; each call gives
// a new empty folder, so runs never share config, logs or lock.
fs::path tempDir() {
  char tmpl[] = "/tmp/vo28-app-XXXXXX";
  return fs::path(mkdtemp(tmpl));
}

// The first argument wins when, trimmed, it is neither empty nor "dev"; otherwise the trimmed
// second is used, and "dev" comes back only when both are blank, as with ("", " ").
TEST(Startup, BuildVersion) {
  EXPECT_EQ(app::buildVersionFrom("20261202-0355", "dev"), "20261202-0355");
  EXPECT_EQ(app::buildVersionFrom("  20261202-0355 ", "x"), "20261202-0355");
  EXPECT_EQ(app::buildVersionFrom("dev", "1.2.3"), "1.2.3");
  EXPECT_EQ(app::buildVersionFrom(" ", " 1.2.3 "), "1.2.3");
  EXPECT_EQ(app::buildVersionFrom("", " "), "dev");
  EXPECT_FALSE(app::buildVersion().empty());
}

// The fatal text puts the step in full-width parentheses, then the error, the time and the program
// path, each after a blank line; the panic text has the same shape without the program line.
TEST(Startup, BoxTexts) {
  EXPECT_EQ(app::fatalText("读取配置 config.ini", "permission denied", "2026-12-02 03:55:00", "/opt/vo28"),
            "启动失败（读取配置 config.ini）\n\npermission denied\n\n时间：2026-12-02 03:55:00\n程序：/opt/vo28");
  EXPECT_EQ(app::panicText("main", "boom", "2026-12-02 03:55:00"),
            "启动时发生异常（main）\n\nboom\n\n时间：2026-12-02 03:55:00");
}

// The first usable candidate wins: a path under the regular file "file" cannot be created, an
// empty entry is passed over, and when none works the result is an empty string.
TEST(Startup, ErrorLogFolderOrder) {
  auto dir = tempDir();
  ASSERT_FALSE(platform::WriteFile(dir / "file", "x"));
  EXPECT_EQ(app::startupErrorLogIn({dir / "cfg", dir / "tmp"}), (dir / "cfg" / "startup-error.log").string());
  EXPECT_EQ(app::startupErrorLogIn({dir / "file" / "cfg", "", dir / "tmp"}), (dir / "tmp" / "startup-error.log").string());
  EXPECT_EQ(app::startupErrorLogIn({dir / "file" / "a", dir / "file" / "b"}), "");
}

TEST(Program, FirstRunCreatesConfigLogoAndLog) {
  VO28_NEEDS_PROGRAM();
  auto home = tempDir();
  // Up to the database: the window needs a display, which the test has not.
  auto r = runProgram(builtProgram(), {"--init-db"}, {{"HOME", home.string()}, {"TMPDIR", home.string()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto vo = home / "VO28";
  auto ini = platform::ReadFile(vo / "config.ini").value;
  // rfind from position 0 can only match at the start, so this checks that the file opens with the
  // header comments, mode=debug and a data_dir equal to the config folder itself.
  EXPECT_EQ(ini.rfind("# VU28vadado 配置文件\n# 修改后重启生效\n\nmode=debug\ndata_dir=" + vo.string() + "\n", 0), 0u);
  for (const char* key : {"window_title_main=VU28vadado\n", "logo_path=logo.png\n", "main_window_width=1280\n",
                          "main_window_height=800\n"}) {
    EXPECT_NE(ini.find(key), std::string::npos) << key;
  }
  EXPECT_TRUE(fs::is_regular_file(vo / "logo.png"));
  auto day = clock::LocalDate(clock::Now());
  auto sys = platform::ReadFile(vo / "logs" / day / "system.log").value;
  EXPECT_NE(sys.find("[INFO] 软件版本: " + app::buildVersion() + "\r\n"), std::string::npos) << sys;
  EXPECT_NE(r.out.find("软件版本: "), std::string::npos);
}

TEST(Program, ConfigFolderThatCannotBeCreatedIsFatal) {
  VO28_NEEDS_PROGRAM();
  auto dir = tempDir();
  // HOME is a regular file, so the config folder beneath it cannot be created and the report falls
  // back to TMPDIR, in line with the order checked in ErrorLogFolderOrder.
  ASSERT_FALSE(platform::WriteFile(dir / "home", "not a folder"));
  auto tmp = dir / "tmp";
  fs::create_directory(tmp);
  auto r = runProgram(builtProgram(), {}, {{"HOME", (dir / "home").string()}, {"TMPDIR", tmp.string()}});
  EXPECT_EQ(r.exit_code, 1);
  auto report = tmp / "startup-error.log";
  EXPECT_NE(r.err.find("VU28 vadado · 启动失败"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("启动失败（创建数据目录 " + (dir / "home" / "VO28").string() + "）"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\n\n详情已写入：\n" + report.string()), std::string::npos) << r.err;
  auto text = platform::ReadFile(report).value;
  EXPECT_EQ(text.rfind("启动失败（创建数据目录 ", 0), 0u);
  EXPECT_NE(text.find("程序：" + builtProgram()), std::string::npos);
}

TEST(Program, DataDirThatCannotBeCreatedIsFatal) {
  VO28_NEEDS_PROGRAM();
  auto home = tempDir();
  fs::create_directories(home / "VO28");
  ASSERT_FALSE(platform::WriteFile(home / "blocker", "x"));
  // Here the config folder exists but data_dir points under a regular file; the spaces around the
  // equals sign are accepted, and the report goes into the config folder, not TMPDIR.
  ASSERT_FALSE(platform::WriteFile(home / "VO28" / "config.ini", "data_dir = " + (home / "blocker" / "data").string() + "\n"));
  auto r = runProgram(builtProgram(), {}, {{"HOME", home.string()}, {"TMPDIR", home.string()}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("启动失败（创建数据目录 " + (home / "blocker" / "data").string() + "）"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(home / "VO28" / "startup-error.log"));
}

TEST(Program, LogFolderFailureIsNotFatal) {
  VO28_NEEDS_PROGRAM();
  auto home = tempDir();
  fs::create_directories(home / "VO28");
  // A regular file where the logs folder goes makes log set-up fail, yet the run exits 0, warns on
  // standard error and still prints the version line.
  ASSERT_FALSE(platform::WriteFile(home / "VO28" / "logs", "a file where the log folder goes"));
  auto r = runProgram(builtProgram(), {"--init-db"}, {{"HOME", home.string()}, {"TMPDIR", home.string()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("初始化日志目录失败: "), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("软件版本: "), std::string::npos);
}

// A window that cannot be shown is a failed start: exit code 1 with the report on standard
// error and in startup-error.log, after the database was made and closed again.
TEST(Program, NoDisplayIsAFailedStart) {
  VO28_NEEDS_PROGRAM();
  // Both an unset platform and the offscreen platform must be refused once DISPLAY and
  // WAYLAND_DISPLAY are emptied.
  for (const char* qpa : {"", "offscreen"}) {
    auto home = tempDir();
    auto r = runProgram(builtProgram(), {},
                        {{"HOME", home.string()}, {"TMPDIR", home.string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                         {"QT_QPA_PLATFORM", qpa}});
    EXPECT_EQ(r.exit_code, 1) << qpa << "\n" << r.err;
    EXPECT_NE(r.err.find("启动失败（主窗口初始化（ui.Run））\n\n未检测到显示环境，主窗口未启动"), std::string::npos)
        << r.err;
    auto report = platform::ReadFile(home / "VO28" / "startup-error.log");
    ASSERT_TRUE(report.ok()) << qpa;
    EXPECT_NE(report.value.find("未检测到显示环境"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(home / "VO28" / "app.db"));
    // Nothing of the database is left open: no write-ahead log beside it.
    EXPECT_FALSE(fs::exists(home / "VO28" / "app.db-wal")) << qpa;
  }
}

// One program per data folder: a start on a folder another running program holds ends with
// the start-up report before the log or the database is opened, whatever the arguments; a
// holder that was killed leaves nothing behind that blocks the next start.
TEST(Program, AStartOnADataFolderHeldByAnotherProgramIsRefusedUntilThatOneEnds) {
  VO28_NEEDS_PROGRAM();
  // With false the data folder is the config folder itself; with true data_dir moves it elsewhere,
  // and the lock must follow data_dir.
  for (bool ownDataDir : {false, true}) {
    auto home = tempDir();
    auto cfg = home / "VO28";
    fs::create_directories(cfg);
    auto data = ownDataDir ? home / "data" : cfg;
    fs::create_directories(data);
    if (ownDataDir) ASSERT_FALSE(platform::WriteFile(cfg / "config.ini", "data_dir = " + data.string() + "\n"));
    const std::map<std::string, std::string> env{{"HOME", home.string()}, {"TMPDIR", home.string()},
                                                 {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    // DirLockHolder holds the data folder's lock from another process for as long as it lives,
    // playing the other running program.
    DirLockHolder holder(data);
    ASSERT_TRUE(holder.Held());
    // With and without --init-db the refusal, the report text and the missing files are the same.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--init-db"}, std::vector<std::string>{}}) {
      auto r = runProgram(builtProgram(), args, env);
      EXPECT_EQ(r.exit_code, 1) << ownDataDir << "\n" << r.err;
      const std::string text = "启动失败（锁定数据目录 " + data.string() + "）\n\n数据目录 " + data.string() +
                               " 已被另一个正在运行的程序使用，请先关闭它";
      EXPECT_NE(r.err.find("VU28 vadado · 启动失败\n" + text), std::string::npos) << r.err;
      EXPECT_EQ(platform::ReadFile(cfg / "startup-error.log").value.rfind(text, 0), 0u);
      EXPECT_FALSE(fs::exists(data / "app.db")) << ownDataDir;
      EXPECT_FALSE(fs::exists(data / "logs")) << ownDataDir;
      EXPECT_EQ(r.out.find("软件版本"), std::string::npos);
    }

    // Kill ends the holder without letting it clean up; the start right after must still succeed
    // and report the database path on standard output.
    holder.Kill();
    auto r = runProgram(builtProgram(), {"--init-db"}, env);
    EXPECT_EQ(r.exit_code, 0) << ownDataDir << "\n" << r.err;
    EXPECT_NE(r.out.find("数据库初始化完成: " + (data / "app.db").string()), std::string::npos) << r.out;
  }
}

}  // namespace
