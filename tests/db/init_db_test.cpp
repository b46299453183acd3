/*
 * Runs the built program as a child process with a fresh HOME and checks its database-initialising
 * switch. The exact spellings create the database under $HOME/VO28 and exit 0, while near-miss
 * spellings go on to the window start and exit 1. A file that is not a database ends start-up with
 * 1. The created file is then read directly through RawQuery to count its tables and columns.
 */
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "db/db_testing.h"
#include "support/run_program.h"

namespace {

// Outcome of one run: code stays -1 when the process could not be started or did not exit
// normally, and out holds standard output and standard error merged.
struct Run {
  int code = -1;
  std::string out;
};

// Runs the built program with HOME in a private folder (its configuration folder is
// $HOME/VO28) and no display, collecting standard output and standard error.
Run runProgram(const std::filesystem::path& home, const std::string& args) {
  const char* bin_dir = std::getenv("VO28_BINARY_DIR");
  // Without VO28_BINARY_DIR the program is looked for at ./bin/vo28 relative to the working
  // directory.
  std::string bin = std::string(bin_dir ? bin_dir : ".") + "/bin/vo28";
  // Unsetting XDG_CONFIG_HOME keeps the configuration folder under the private HOME. HOME and the
  // binary path are single-quoted, but args is appended unquoted so that a case such as "x
  // --init-db" reaches the program as two words.
  std::string cmd = "env -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen HOME='" +
                    home.string() + "' '" + bin + "' " + args + " 2>&1";
  Run r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  while (auto n = std::fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  int status = ::pclose(p);
  // A process ended by a signal is reported as -1, which no exit status in 0..255 can match.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(InitDBTest, CreatesTheDatabaseAndStops) {
  VO28_NEEDS_PROGRAM();
  vo28::testing::TempDir home;
  auto r = runProgram(home.path(), "--init-db");
  const std::string db = (home.path() / "VO28" / "app.db").string();
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("数据库初始化完成: " + db + "\n"), std::string::npos) << r.out;
  // Each of the eleven names must be a table for the count to read "11"; one missing table gives
  // "10".
  EXPECT_EQ(vo28::testing::RawQuery(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                        "('accounts', 'lottery_draws', 'app_settings', 'tg_users', 'mv_users', "
                                        "'random_bet_plans', 'ai_auto_bet_orders', 'sim_bet_records', "
                                        "'agent_members', 'agent_accounts', 'external_bet_orders')"),
            "11");
  // A freshly created accounts table must have exactly 26 columns.
  EXPECT_EQ(vo28::testing::RawQuery(db, "SELECT count(*) FROM pragma_table_info('accounts')"), "26");

  // The word without hyphens does the same; a second run opens the existing file.
  r = runProgram(home.path(), "init-db");
  EXPECT_EQ(r.code, 0) << r.out;
  // Unlike the first check, no trailing newline is required after the path here.
  EXPECT_NE(r.out.find("数据库初始化完成: " + db), std::string::npos) << r.out;
}

TEST(InitDBTest, OtherSpellingsDoNotInitialise) {
  VO28_NEEDS_PROGRAM();
  vo28::testing::TempDir home;
  // They go on to the window, which has no display here: a failed start of its own.
  for (const char* args : {"INIT-DB", "-init-db", "x --init-db"}) {
    auto r = runProgram(home.path(), args);
    // None of these three arguments matches a switch, so start-up goes on to the window, and the
    // exit code must be 1 rather than 0.
    EXPECT_EQ(r.code, 1) << args << ": " << r.out;
    EXPECT_NE(r.out.find("未检测到显示环境"), std::string::npos) << args << ": " << r.out;
    EXPECT_EQ(r.out.find("数据库初始化完成"), std::string::npos) << args;
  }
}

TEST(InitDBTest, AFileThatIsNotADatabaseEndsStartUp) {
  VO28_NEEDS_PROGRAM();
  vo28::testing::TempDir home;
  std::filesystem::create_directories(home.path() / "VO28");
  const std::string db = (home.path() / "VO28" / "app.db").string();
  {
    std::ofstream f(db, std::ios::binary);
    // 4096 bytes of 'x' fill the place of SQLite's file header, so opening fails instead of
    // creating a new database.
    f << std::string(4096, 'x');
  }
  auto r = runProgram(home.path(), "--init-db");
  EXPECT_EQ(r.code, 1) << r.out;
  // The start-up failure line must name the database path.
  EXPECT_NE(r.out.find("启动失败（打开数据库 " + db + "）"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("数据库初始化完成"), std::string::npos);
}

}  // namespace
