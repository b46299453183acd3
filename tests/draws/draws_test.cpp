// Draw results of one account and day: fetch with the previous-day fallback, storage in a
// real database and the polling loop on a virtual clock, against the loopback member site.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "bootstrap/deps.h"
#include "db/db_testing.h"
#include "db/open.h"
#include "draws/draws.h"
#include "draws/poll.h"
#include "kit/fake_site.h"
#include "kit/fake_site_member_ops.h"
#include "platform/protect.h"
#include "support/on_exit.h"

using namespace vo28;
using namespace vo28::draws;
using namespace vo28::testing;
using vo28::testkit::FakeMemberSite;
using vo28::testkit::FakeSite;

namespace {

// Host double that keeps every log line and every batch of rows shown. One mutex guards both
// lists, because in the loop test the poller writes from its own thread while the test reads.
class RecordingHost : public Host {
 public:
  void LogLine(const std::string& line) override {
    std::lock_guard lk(mu);
    logs.push_back(line);
  }
  void ShowRows(std::vector<Row> rows) override {
    std::lock_guard lk(mu);
    shown.push_back(std::move(rows));
  }
  // Substring search over all lines logged so far. A test passes only part of a line, so prefixes
  // with a variable error tail still match.
  bool logged(const std::string& part) {
    std::lock_guard lk(mu);
    for (const auto& l : logs) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::mutex mu;
  std::vector<std::string> logs;
  std::vector<std::vector<Row>> shown;
};

// Result and draw time carry padding spaces on purpose, so the pure test can check that conversion
// trims them ("1,2,3", "2026-01-02 10:00:00").
Row row(const char* issue) {
  Row r;
  r.Issue = issue;
  r.DBOpenResult = " 1,2,3 ";
  r.DBDrawTime = " 2026-01-02 10:00:00 ";
  return r;
}

class DrawsTest : public ::testing::Test {
 protected:
  // The key file and the database both live in the test's temp directory. The database opens on
  // dbClock_, so its timers never count as sleepers on vt_.
  void SetUp() override {
    platform::SetKeyFileForTesting(dir_.path() / "data.key");
    auto r = db::Open(Context::Background(dbClock_), dir_.file("app.db"));
    ASSERT_TRUE(r.ok()) << r.err.message();
    db_ = std::move(r.value);
    deps_ = std::make_unique<bootstrap::Deps>(*db_, config::Defaults(), dir_.path().string());
    model::Account a;
    a.Username = "member01";
    a.Password = "secret";
    // The account points at the fake member site's login page and holds the fake's live token.
    // PollStoresTheDayAndSendsTheSession expects that token in the request cookie.
    a.URL = fake_.URL() + "/Member/Login";
    a.LotteryType = "JND282";
    a.Token = FakeMemberSite::kLiveToken;
    auto id = deps_->Accounts.Insert(Context::Background(), a);
    ASSERT_TRUE(id.ok()) << id.err.message();
    id_ = id.value;
  }
  // db_ stays null when SetUp failed at the open, hence the check.
  void TearDown() override {
    if (db_) db_->Close();
  }
  // Base and referer are derived from the same login URL the account stores, so the poller
  // addresses the fake site. The result of siteBaseOf is dereferenced, so the fake URL must parse.
  PollTarget target(const std::string& date) {
    auto b = siteBaseOf(fake_.URL() + "/Member/Login");
    return {id_, "JND282", date, b->Base, b->Referer};
  }
  // Rows persisted for this account, the "JND282" type and the given date. A failed read fails the
  // expectation and still returns the result's value.
  std::vector<repo::LotteryDraw> stored(const std::string& date) {
    auto l = deps_->LotteryDraws.ListByAccountDate(Context::Background(), id_, "JND282", date);
    EXPECT_TRUE(l.ok());
    return l.value;
  }

  VirtualTime vt_;
  VirtualTime dbClock_;  // the database's own timers sleep here, not among the loop's
  // dir_ is declared before db_, so it is destroyed after it and the temp directory outlives the
  // database.
  TempDir dir_;
  std::unique_ptr<db::DB> db_;
  // deps_ holds a reference to *db_. Being declared after db_, it is destroyed first.
  std::unique_ptr<bootstrap::Deps> deps_;
  FakeSite site_;
  // Must stay below site_: members are built in declaration order, and fake_ is constructed on
  // site_.
  FakeMemberSite fake_{site_};
  std::int64_t id_ = 0;
};

}  // namespace

// siteBaseOf keeps scheme, host and port and drops path, trailing slash, spaces and user info. It
// yields nothing for a missing scheme, an empty string or an empty host. Referer is always base +
// "/", origin the bare base.
TEST(DrawsPure, SiteBaseSignatureConversionAndDays) {
  struct Case {
    const char* url;
    const char* base;
  } cases[] = {{" https://a.example:8443/Member/Login/ ", "https://a.example:8443"},
               {"http://b.example/x/y/", "http://b.example"},
               {"http://user:pw@c.example:81/", "http://c.example:81"},
               {"b.example/x", nullptr},
               {"", nullptr},
               {"http:///path", nullptr}};
  for (const auto& c : cases) {
    auto b = siteBaseOf(c.url);
    if (!c.base) {
      EXPECT_FALSE(b) << c.url;
      continue;
    }
    ASSERT_TRUE(b) << c.url;
    EXPECT_EQ(b->Base, c.base);
    EXPECT_EQ(b->Referer, std::string(c.base) + "/");
    EXPECT_EQ(b->Origin, c.base);
  }

  // Only " 101 " survives: rows with an empty, "--" or blank issue are dropped. The kept row's
  // issue, result and time are trimmed.
  auto draws = toRepoLotteryDraws({row(" 101 "), row(""), row("--"), row("  ")});
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].Issue, "101");
  EXPECT_EQ(draws[0].OpenResult, "1,2,3");
  EXPECT_EQ(draws[0].DrawTime, "2026-01-02 10:00:00");

  // The signature is the row count, a colon, then each issue followed by "." in the given order,
  // e.g. "2:2.1." for issues 2 then 1.
  EXPECT_EQ(lotteryRowsSig({}), "0:");
  EXPECT_EQ(lotteryRowsSig({row("2"), row("1")}), "2:2.1.");
  std::vector<Row> many;
  for (int i = 0; i < 90; ++i) many.push_back(row("9"));
  auto sig = lotteryRowsSig(many);
  EXPECT_EQ(sig.substr(0, 3), "90:");
  // With 90 rows the count says 90, but only 80 issues enter: 3 chars for "90:" plus 80 × "9."
  // gives 163.
  EXPECT_EQ(sig.size(), 3u + 80 * 2);

  // Month, year and leap-day boundaries. Dates not in zero-padded YYYY-MM-DD form, and impossible
  // dates such as 02-30, yield an empty string.
  EXPECT_EQ(previousDay("2026-03-01"), "2026-02-28");
  EXPECT_EQ(previousDay("2024-03-01"), "2024-02-29");
  EXPECT_EQ(previousDay("2026-01-01"), "2025-12-31");
  EXPECT_EQ(previousDay("2026-1-1"), "");
  EXPECT_EQ(previousDay("2026-02-30"), "");
  EXPECT_EQ(previousDay("abc"), "");
}

// One poll sends one request for the target date. It carries the account token as a cookie and the
// base + "/" referer. The fake's single row is both stored and shown once.
TEST_F(DrawsTest, PollStoresTheDayAndSendsTheSession) {
  RecordingHost host;
  Poller p(host, deps_->Accounts, deps_->LotteryDraws, target("2026-05-06"));
  p.PollOnce(Context::Background());
  auto reqs = site_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/ResultHistory/Lotteryresult");
  EXPECT_NE(reqs[0].query.find("lotteryTime=2026-05-06"), std::string::npos);
  EXPECT_NE(reqs[0].Header("Cookie").find(std::string("token=") + FakeMemberSite::kLiveToken), std::string::npos);
  EXPECT_EQ(reqs[0].Header("Referer"), fake_.URL() + "/");
  auto s = stored("2026-05-06");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].Issue, "3301233");
  ASSERT_EQ(host.shown.size(), 1u);
  ASSERT_EQ(host.shown[0].size(), 1u);
  EXPECT_EQ(host.shown[0][0].Issue, "3301233");
}

// The queued empty answer makes the poller ask again for the day before. The rows found are stored
// under that earlier date, not the requested one.
TEST_F(DrawsTest, EmptyDayFallsBackToThePreviousDay) {
  RecordingHost host;
  fake_.Queue("/ResultHistory/Lotteryresult", {200, R"({"State":1,"Rows":[]})"});
  Poller p(host, deps_->Accounts, deps_->LotteryDraws, target("2026-05-01"));
  p.PollOnce(Context::Background());
  auto reqs = site_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_NE(reqs[1].query.find("lotteryTime=2026-04-30"), std::string::npos);
  EXPECT_TRUE(stored("2026-05-01").empty());
  EXPECT_EQ(stored("2026-04-30").size(), 1u);
  EXPECT_TRUE(host.logged("LotteryResult回退: date=2026-05-01 无记录，已改查前一天 2026-04-30，rows=1"));
  ASSERT_EQ(host.shown.size(), 1u);

  // Both days empty: nothing shown, nothing stored, no error.
  fake_.Queue("/ResultHistory/Lotteryresult", {200, R"({"State":1,"Rows":[]})"});
  fake_.Queue("/ResultHistory/Lotteryresult", {200, R"({"State":1,"Rows":[]})"});
  Poller q(host, deps_->Accounts, deps_->LotteryDraws, target("2026-06-01"));
  q.PollOnce(Context::Background());
  // Still one batch shown: the second poller found nothing on 06-01 or 05-31 and showed nothing.
  EXPECT_EQ(host.shown.size(), 1u);
  EXPECT_TRUE(stored("2026-05-31").empty());
}

// Two HTML answers are queued because the fallback asks a second time. Both fail to parse, the
// failure is logged and nothing is shown.
TEST_F(DrawsTest, FailuresAreLoggedAndNothingIsSentWithoutTheAccount) {
  RecordingHost host;
  // An HTML answer (lost session) on both days: the parse error is logged, nothing shown.
  fake_.Queue("/ResultHistory/Lotteryresult", {200, "<html>login</html>", {}, "text/html"});
  fake_.Queue("/ResultHistory/Lotteryresult", {200, "<html>login</html>", {}, "text/html"});
  Poller p(host, deps_->Accounts, deps_->LotteryDraws, target("2026-05-06"));
  p.PollOnce(Context::Background());
  EXPECT_TRUE(host.logged("开奖轮询: 请求失败: "));
  EXPECT_TRUE(host.shown.empty());

  // An account that cannot be read sends no request.
  site_.ClearRequests();
  // An id with no account row: the read fails before any request is built.
  auto t = target("2026-05-06");
  t.AccountID = 9999;
  Poller q(host, deps_->Accounts, deps_->LotteryDraws, t);
  q.PollOnce(Context::Background());
  EXPECT_TRUE(host.logged("开奖轮询: 读账号失败: "));
  EXPECT_TRUE(site_.Requests().empty());
}

// The stored day wins over the site's {row("1")}, and stored draws without a result are dropped.
// With nothing stored for 05-07, the site's rows are used and the fallback is logged with the
// site's count.
TEST_F(DrawsTest, StoredRowsAreShownBeforeTheSitesRows) {
  RecordingHost host;
  ASSERT_TRUE(deps_->LotteryDraws
                  .UpsertMany(Context::Background(), id_, "JND282", "2026-05-06",
                              {{"3301231", "2026-05-06 11:50:00", "4,5,6", "", 0}, {"3301232", "", "", "", 0}})
                  .ok());
  auto rows = lotteryRowsForTable(deps_->LotteryDraws, Context::Background(), id_, "JND282", "2026-05-06",
                                  {row("1")}, host);
  ASSERT_EQ(rows.size(), 1u);  // the draw without a result is left out
  EXPECT_EQ(rows[0].Issue, "3301231");
  auto site = lotteryRowsForTable(deps_->LotteryDraws, Context::Background(), id_, "JND282", "2026-05-07",
                                  {row("7")}, host);
  ASSERT_EQ(site.size(), 1u);
  EXPECT_EQ(site[0].Issue, "7");
  EXPECT_TRUE(host.logged("开奖读库为0条，使用接口 1 条"));
}

// Two polls of the same day leave one stored row. Ticks counts only the polls actually made.
TEST_F(DrawsTest, LoopPollsEverySecondOnTheClockUntilCancelled) {
  RecordingHost host;
  auto run = WithCancel(Context::Background(vt_));
  const Context ctx = run.first;
  const auto cancel = run.second;
  Poller p(host, deps_->Accounts, deps_->LotteryDraws, target("2026-05-06"));
  std::thread loop([&] { p.Run(ctx); });
  // Whatever happens below, the loop is stopped and joined before the test ends.
  testsupport::OnExit stop([&] {
    cancel();
    if (loop.joinable()) loop.join();
  });
  // The loop polls at once and then sleeps on the virtual clock; it is woken by it alone.
  ASSERT_TRUE(vt_.WaitForQuiet(1));
  EXPECT_EQ(site_.Requests().size(), 1u);
  vt_.Advance(std::chrono::seconds(1));
  ASSERT_TRUE(vt_.WaitForQuiet(1));
  EXPECT_EQ(site_.Requests().size(), 2u);
  // The clock stands 1.999 s after the first poll, short of the next 1 s period. No third request
  // may appear.
  vt_.Advance(std::chrono::milliseconds(999));
  ASSERT_TRUE(vt_.WaitForQuiet(1));
  EXPECT_EQ(site_.Requests().size(), 2u);
  cancel();
  loop.join();
  EXPECT_EQ(p.Ticks(), 2);
  EXPECT_EQ(stored("2026-05-06").size(), 1u);
}
