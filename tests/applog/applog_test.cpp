/*
 * Checks the application log against a virtual clock and a temporary root: lines go to logs/<local
 * day>/system.log and error.log, while the echo sink set in SetUp collects what would be echoed.
 * The fixture installs its clock as the global time source, and TearDown closes the log and clears
 * the sink and the clock, so each test starts from a closed log. The tests cover echo folding, day
 * change, size rotation, a blank root and writing after Close.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "applog/applog.h"
#include "clock/clock.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vo28;

namespace {

class AppLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vo28-applog-XXXXXX";
    root_ = mkdtemp(tmpl);
    // Start a little after a local midnight so that the day is known.
    auto base = std::chrono::system_clock::time_point(std::chrono::seconds(1780000000));
    auto c = clock::LocalCivil(clock::Time::FromSys(base));
    // Subtracting the local time of day lands on local midnight, and the 10 h added after it puts
    // the start at 10:00, so advancing 14 h minus 1 s in DayChangeOpensTheNewDaysFolder reaches
    // 23:59:59.
    base -= std::chrono::seconds(c.hour * 3600 + c.minute * 60 + c.second);
    base += 10h;
    vt_ = std::make_unique<VirtualTime>(base);
    clock::SetTimeSource(vt_.get());
    // The sink captures echoed lines instead of printing them; TearDown sets it back to nullptr so
    // it never outlives the fixture's vector.
    applog::SetEchoSinkForTesting([this](std::string_view line) { echoed_.emplace_back(line); });
  }
  void TearDown() override {
    applog::Close();
    applog::SetEchoSinkForTesting(nullptr);
    clock::SetTimeSource(nullptr);
  }
  std::string today() { return clock::LocalDate(clock::Now()); }
  std::string tod() { return clock::LocalTimeOfDay(clock::Now()); }
  std::string read(const std::string& day, const std::string& name) {
    return platform::ReadFile(root_ / "logs" / day / name).value;
  }
  fs::path root_;
  std::unique_ptr<VirtualTime> vt_;
  std::vector<std::string> echoed_;
};

TEST_F(AppLog, RepeatedLinesAreFoldedOnTheEchoButAllReachTheFile) {
  ASSERT_FALSE(applog::Init(root_.string()));
  std::string first_tod = tod();
  for (int i = 0; i < 10; ++i) applog::Systemf("轮询 {}", "same");
  ASSERT_EQ(echoed_.size(), 1u);
  EXPECT_EQ(echoed_[0], "[" + first_tod + "] [INFO] 轮询 same");
  vt_->Advance(1500ms);
  applog::Systemf("different");
  ASSERT_EQ(echoed_.size(), 4u);
  EXPECT_EQ(echoed_[1], "[" + tod() + "] [INFO] (repeated 9 times) [" + first_tod + "] [INFO] 轮询 same");
  EXPECT_EQ(echoed_[2], "[" + tod() + "] [INFO] (suppressed 9 lines)");
  EXPECT_EQ(echoed_[3], "[" + tod() + "] [INFO] different");
  std::string sys = read(today(), "system.log");
  std::string line = "[" + first_tod + "] [INFO] 轮询 same\r\n";
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += line;
  EXPECT_EQ(sys, ten + "[" + tod() + "] [INFO] different\r\n");
  EXPECT_EQ(read(today(), "error.log"), "");
}

// With a, a, b and then an error, the echo shows the first a, "(repeated 1 times)", "(suppressed 2
// lines)" counting the second a and b, then the error, which is also written to both files.
TEST_F(AppLog, ErrorLineFlushesSummariesAndGoesToBothFiles) {
  ASSERT_FALSE(applog::Init(root_.string()));
  applog::Systemf("a");
  applog::Systemf("a");
  applog::Systemf("b");
  applog::Errorf("登录失败: {}", "x");
  ASSERT_EQ(echoed_.size(), 4u);
  EXPECT_NE(echoed_[1].find("(repeated 1 times)"), std::string::npos);
  EXPECT_NE(echoed_[2].find("(suppressed 2 lines)"), std::string::npos);
  EXPECT_EQ(echoed_[3], "[" + tod() + "] [ERROR] 登录失败: x");
  EXPECT_EQ(read(today(), "error.log"), "[" + tod() + "] [ERROR] 登录失败: x\r\n");
  EXPECT_NE(read(today(), "system.log").find("[ERROR] 登录失败: x"), std::string::npos);
}

TEST_F(AppLog, ErrorOnlyReachesErrorLogAlone) {
  ASSERT_FALSE(applog::Init(root_.string()));
  applog::ErrorOnlyf("[{}] {}", "10:00:00", "余额查询失败");
  EXPECT_TRUE(echoed_.empty());
  EXPECT_EQ(read(today(), "system.log"), "");
  EXPECT_EQ(read(today(), "error.log"), "[" + tod() + "] [ERROR] [10:00:00] 余额查询失败\r\n");
}

TEST_F(AppLog, DayChangeOpensTheNewDaysFolder) {
  ASSERT_FALSE(applog::Init(root_.string()));
  std::string day1 = today();
  vt_->Advance(14h - 1s);  // 23:59:59
  applog::Systemf("before midnight");
  vt_->Advance(2s);
  std::string day2 = today();
  ASSERT_NE(day1, day2);
  applog::Systemf("after midnight");
  EXPECT_NE(read(day1, "system.log").find("before midnight"), std::string::npos);
  EXPECT_EQ(read(day1, "system.log").find("after midnight"), std::string::npos);
  EXPECT_NE(read(day2, "system.log").find("after midnight"), std::string::npos);
  EXPECT_EQ(applog::SystemLogPath(), (root_ / "logs" / day2 / "system.log").string());
}

TEST_F(AppLog, RotatesAboveTwentyMiB) {
  fs::create_directories(root_ / "logs" / today());
  auto sys = root_ / "logs" / today() / "system.log";
  ASSERT_FALSE(platform::WriteFile(sys, "old"));
  // 20971500 bytes is 20 short of 20 MiB, so the line of about forty bytes takes it over; the line
  // still lands in the old file, which then replaces the older .1, as the size check on .1 shows.
  ASSERT_EQ(::truncate(sys.c_str(), 20971500), 0);
  ASSERT_FALSE(platform::WriteFile(sys.string() + ".1", "older copy"));
  ASSERT_FALSE(applog::Init(root_.string()));
  applog::Systemf("a line of thirty bytes or so");
  std::string written = "[" + tod() + "] [INFO] a line of thirty bytes or so\r\n";
  EXPECT_EQ(fs::file_size(sys.string() + ".1"), 20971500u + written.size());
  EXPECT_FALSE(fs::exists(sys) && fs::file_size(sys) > 0);
  vt_->Advance(2s);
  applog::Systemf("next");
  EXPECT_EQ(read(today(), "system.log"), "[" + tod() + "] [INFO] next\r\n");
}

TEST_F(AppLog, ExactlyTheLimitDoesNotRotate) {
  fs::create_directories(root_ / "logs" / today());
  auto sys = root_ / "logs" / today() / "system.log";
  ASSERT_FALSE(platform::WriteFile(sys, ""));
  ASSERT_EQ(::truncate(sys.c_str(), applog::kMaxFileBytes - 16), 0);
  ASSERT_FALSE(applog::Init(root_.string()));
  applog::Systemf("x");  // "[hh:mm:ss] [INFO] x\r\n" is 21 bytes: over the limit
  EXPECT_TRUE(fs::exists(sys.string() + ".1"));
  fs::remove(sys.string() + ".1");
  // 21 bytes below the limit, the same 21-byte line ends exactly on kMaxFileBytes and the file
  // stays in place; Close and Init reopen it at its new length.
  ASSERT_EQ(::truncate(sys.c_str(), applog::kMaxFileBytes - 21), 0);
  applog::Close();
  ASSERT_FALSE(applog::Init(root_.string()));
  vt_->Advance(2s);
  applog::Systemf("x");
  EXPECT_FALSE(fs::exists(sys.string() + ".1"));
  EXPECT_EQ(fs::file_size(sys), static_cast<std::uintmax_t>(applog::kMaxFileBytes));
}

TEST_F(AppLog, BlankRootOnlyEchoes) {
  // A blank root is an error from Init, yet logging goes on, echo only, with no file path.
  auto e = applog::Init("   ");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "log root dir empty");
  applog::Systemf("echo only");
  EXPECT_EQ(echoed_.size(), 1u);
  EXPECT_EQ(applog::SystemLogPath(), "");
}

// After Close, a line reopens the current day's files by itself, under the root given to the last
// Init.
TEST_F(AppLog, LinesAfterCloseReopenTheDaysFiles) {
  ASSERT_FALSE(applog::Init(root_.string()));
  applog::Close();
  applog::Systemf("late line");
  EXPECT_NE(read(today(), "system.log").find("late line"), std::string::npos);
}

}  // namespace
