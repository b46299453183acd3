/*
 * Tests of the INI config. parseINI reads key=value lines into a Config, and fillZero puts
 * defaults into fields left empty or zero. LoadOrCreate writes the default file and a built-in
 * logo into an empty or blank folder, but leaves a partly written file as it is. Save either
 * replaces the file whole or leaves the old one. Every file test works in its own fresh directory
 * from mkdtemp, so tests never see each other's files.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using namespace vo28;
using config::Config;

namespace {

// mkdtemp replaces the X's with a unique suffix and creates that directory.
fs::path tempDir() {
  char tmpl[] = "/tmp/vo28-config-XXXXXX";
  return fs::path(mkdtemp(tmpl));
}

// Expected first-run file text; fmt::runtime is needed because this format string is not a
// compile-time constant, and {} takes DefaultDataDir.
const char* kDefaultFile =
    "# VU28vadado 配置文件\n# 修改后重启生效\n\nmode=debug\ndata_dir={}\nwindow_title_main=VU28vadado\n"
    "logo_path=logo.png\nmain_window_width=1280\nmain_window_height=800\n";

TEST(Config, ParseINI) {
  struct Case {
    const char* text;
    std::function<void(const Config&)> check;
  };
  // Each case parses one text, then applies fillZero, so an unreadable or zero number shows as the
  // default width 1280 or height 800. A negative number stays, since only zero is replaced. Keys
  // must be lower case, mode values are lowered, the value is split at the first '=', and the last
  // repeat of a key wins.
  std::vector<Case> cases = {
      {"mode=DEBUG", [](const Config& c) { EXPECT_EQ(c.Mode, "debug"); }},
      {"main_window_width=abc", [](const Config& c) { EXPECT_EQ(c.MainWindowWidth, 1280); }},
      {"main_window_width=0", [](const Config& c) { EXPECT_EQ(c.MainWindowWidth, 1280); }},
      {"main_window_width=-5", [](const Config& c) { EXPECT_EQ(c.MainWindowWidth, -5); }},
      {"main_window_height=+900", [](const Config& c) { EXPECT_EQ(c.MainWindowHeight, 900); }},
      {"main_window_height=12.5", [](const Config& c) { EXPECT_EQ(c.MainWindowHeight, 800); }},
      // One sign at most: a doubled sign is unreadable (and "--" before the smallest 64-bit
      // value would negate it out of range); out-of-range digits are unreadable too.
      {"main_window_width=--9223372036854775808", [](const Config& c) { EXPECT_EQ(c.MainWindowWidth, 1280); }},
      {"main_window_width=--9", [](const Config& c) { EXPECT_EQ(c.MainWindowWidth, 1280); }},
      {"main_window_width=+-9", [](const Config& c) { EXPECT_EQ(c.MainWindowWidth, 1280); }},
      {"main_window_width=-+9", [](const Config& c) { EXPECT_EQ(c.MainWindowWidth, 1280); }},
      {"main_window_width=++9", [](const Config& c) { EXPECT_EQ(c.MainWindowWidth, 1280); }},
      {"main_window_width=-", [](const Config& c) { EXPECT_EQ(c.MainWindowWidth, 1280); }},
      {"main_window_width=9223372036854775808", [](const Config& c) { EXPECT_EQ(c.MainWindowWidth, 1280); }},
      {"main_window_width=-9223372036854775808",
       [](const Config& c) { EXPECT_EQ(c.MainWindowWidth, std::numeric_limits<long long>::min()); }},
      {"main_window_width=9223372036854775807",
       [](const Config& c) { EXPECT_EQ(c.MainWindowWidth, std::numeric_limits<long long>::max()); }},
      {"  data_dir = D:\\bets  \r", [](const Config& c) { EXPECT_EQ(c.DataDir, "D:\\bets"); }},
      {"window_title_main=a=b", [](const Config& c) { EXPECT_EQ(c.WindowTitleMain, "a=b"); }},
      {"logo_path=a.png\nlogo_path=b.png", [](const Config& c) { EXPECT_EQ(c.LogoPath, "b.png"); }},
      {"=x\nnoequals\n# mode=release\n; mode=release\nMODE=release\nother=1",
       [](const Config& c) {
         // Lines with no key, no '=', a leading # or ;, or an upper-case key are skipped, so the
         // defaults stand.
         EXPECT_EQ(c.Mode, "debug");
         EXPECT_EQ(c.WindowTitleMain, "VU28vadado");
       }},
      {"mode=release\r\nlogo_path=   ", [](const Config& c) {
         EXPECT_EQ(c.Mode, "release");
         // The \r of a CRLF line is trimmed; a value of only spaces trims to empty and is refilled
         // with the default logo name.
         EXPECT_EQ(c.LogoPath, "logo.png");
       }},
  };
  for (const auto& c : cases) {
    Config cfg = config::parseINI(c.text);
    // Defaults are filled only after parsing, so a key that was read but left zero or empty is
    // still replaced.
    config::fillZero(cfg);
    SCOPED_TRACE(c.text);
    c.check(cfg);
  }
}

TEST(Config, FirstRunWritesDefaultsAndLogo) {
  // The VO28 subfolder does not exist yet; LoadOrCreate makes it before writing.
  auto dir = tempDir() / "VO28";
  auto res = config::LoadOrCreate(dir / "config.ini");
  ASSERT_TRUE(res.ok()) << res.err.message();
  EXPECT_EQ(res.value, config::Defaults());
  auto text = platform::ReadFile(dir / "config.ini").value;
  EXPECT_EQ(text, fmt::format(fmt::runtime(kDefaultFile), config::DefaultDataDir()));
  auto logo = platform::ReadFile(dir / "logo.png").value;
  EXPECT_EQ(logo, config::BuiltinLogoPNG());
  // Bytes 1 to 3 of a PNG file are the letters of its signature, so this checks that the built-in
  // logo really is a PNG.
  EXPECT_EQ(logo.substr(1, 3), "PNG");
}

TEST(Config, BlankFileIsRewrittenPartialFileIsLeftAlone) {
  auto dir = tempDir();
  // WriteFile returns an Error that is false on success, hence ASSERT_FALSE.
  ASSERT_FALSE(platform::WriteFile(dir / "config.ini", "\n  \n\t\n"));
  ASSERT_TRUE(config::LoadOrCreate(dir / "config.ini").ok());
  // A file of whitespace only counts as empty and is replaced by the full default text.
  EXPECT_NE(platform::ReadFile(dir / "config.ini").value.find("main_window_height=800"), std::string::npos);

  ASSERT_FALSE(platform::WriteFile(dir / "config.ini", "mode=release\n"));
  ASSERT_FALSE(platform::WriteFile(dir / "logo.png", "mine"));
  auto res = config::LoadOrCreate(dir / "config.ini");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res.value.Mode, "release");
  EXPECT_EQ(res.value.MainWindowWidth, 1280);
  // The partial file is completed only in memory; on disk it stays as written.
  EXPECT_EQ(platform::ReadFile(dir / "config.ini").value, "mode=release\n");
  EXPECT_EQ(platform::ReadFile(dir / "logo.png").value, "mine");  // never replaced
}

TEST(Config, SaveThenLoadRoundTrip) {
  auto dir = tempDir();
  // Fields in order: mode, data dir, main title, logo path, width, height; the non-ASCII title
  // must survive the round trip.
  Config c{"release", "/data/bets", "标题", "/abs/logo.png", 1600, 900};
  ASSERT_FALSE(config::Save(dir / "config.ini", c));
  EXPECT_EQ(config::LoadOrCreate(dir / "config.ini").value, c);
}

// A save that fails part-way (here a file-size limit, as a full disk would) leaves the old
// file whole and says so; no temporary file is left behind.
TEST(Config, AFailedSaveLeavesTheOldFileAsItWas) {
  auto dir = tempDir();
  Config old{"release", "/data/bets", "标题", "/abs/logo.png", 1600, 900};
  ASSERT_FALSE(config::Save(dir / "config.ini", old));
  const std::string before = platform::ReadFile(dir / "config.ini").value;
  Config next = old;
  next.DataDir = "/data/" + std::string(400, 'x');

  // A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignoring it turns
  // the oversize write into a failing call.
  auto prevSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit prevLimit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &prevLimit), 0);
  rlimit small = prevLimit;
  // 64 bytes is far less than the new file, whose data dir alone runs past 400 characters.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Error err = config::Save(dir / "config.ini", next);
  // The limit and signal are put back before any ASSERT can return early, so a failed check cannot
  // leave later tests limited.
  setrlimit(RLIMIT_FSIZE, &prevLimit);
  std::signal(SIGXFSZ, prevSignal);

  ASSERT_TRUE(err);
  EXPECT_EQ(platform::ReadFile(dir / "config.ini").value, before);
  EXPECT_EQ(config::LoadOrCreate(dir / "config.ini").value, old);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.ini", "logo.png"}));
  // The next save that fits replaces it whole.
  ASSERT_FALSE(config::Save(dir / "config.ini", next));
  EXPECT_EQ(config::LoadOrCreate(dir / "config.ini").value, next);
}

TEST(Config, UnreadableFolderIsAnError) {
  auto dir = tempDir();
  ASSERT_FALSE(platform::WriteFile(dir / "file", "x"));
  // The path runs through a regular file, so no folder can be read or made there, and LoadOrCreate
  // reports failure instead of handing back defaults.
  EXPECT_FALSE(config::LoadOrCreate(dir / "file" / "config.ini").ok());
}

TEST(Config, ResolveLogoPath) {
  // A relative logo path is joined to the folder and normalised, so img/../ collapses. An absolute
  // path is kept as it is, and a blank one gives an empty path.
  EXPECT_EQ(config::ResolveLogoPath("/home/u/VO28", "logo.png"), "/home/u/VO28/logo.png");
  EXPECT_EQ(config::ResolveLogoPath("/home/u/VO28", "img/../logo.png"), "/home/u/VO28/logo.png");
  EXPECT_EQ(config::ResolveLogoPath("/home/u/VO28", "/opt/icon.png"), "/opt/icon.png");
  EXPECT_EQ(config::ResolveLogoPath("/home/u/VO28", "   "), "");
}

}  // namespace
