// The stored paused-account lists on a real database.
#include <gtest/gtest.h>

#include <thread>

#include "bootstrap/deps.h"
#include "db/db_testing.h"
#include "db/open.h"
#include "platform/protect.h"
#include "schedule/paused_lists.h"

using namespace vo28;
using namespace vo28::schedule;
using namespace vo28::testing;

namespace {

class PausedListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetKeyFileForTesting(dir_.path() / "data.key");
    auto r = db::Open(Context::Background(vt_), dir_.file("app.db"));
    ASSERT_TRUE(r.ok()) << r.err.message();
    db_ = std::move(r.value);
    deps_ = std::make_unique<bootstrap::Deps>(*db_, config::Defaults(), dir_.path().string());
  }
  void TearDown() override {
    if (db_) db_->Close();
  }
  std::string raw(std::string_view key) {
    auto r = deps_->AppSettings.Get(Context::Background(), key);
    return r.ok() ? r.value : "<err>";
  }
  VirtualTime vt_{WallTime{} + std::chrono::seconds(1778000000)};
  TempDir dir_;
  std::unique_ptr<db::DB> db_;
  std::unique_ptr<bootstrap::Deps> deps_;
};

}  // namespace

TEST(PausedEntryText, ReadAndWritten) {
  auto e = parsePausedEntry(R"({"day":"2026-05-06","at":1778000000,"ids":[3,1]})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Day, "2026-05-06");
  EXPECT_EQ(e->At, 1778000000);
  EXPECT_EQ(e->IDs, (std::vector<std::int64_t>{3, 1}));
  EXPECT_EQ(encodePausedEntry(*e), R"({"day":"2026-05-06","at":1778000000,"ids":[3,1]})");
  for (const char* bad : {"", "  ", "[1,2]", "{", R"({"ids":["x"]})"}) EXPECT_FALSE(parsePausedEntry(bad)) << bad;
}

TEST_F(PausedListsTest, MarksKeepTheFirstTimeAndRemovalEmptiesTheList) {
  PausedLists l(&deps_->AppSettings, vt_);
  l.markRiskPaused(7);
  auto first = l.loadRiskPaused();
  EXPECT_EQ(first.IDs, std::vector<std::int64_t>{7});
  EXPECT_EQ(first.At, 1778000000);
  vt_.SetWall(vt_.WallNow() + std::chrono::hours(2));
  l.markRiskPaused(9);
  l.markRiskPaused(7);  // already listed: nothing written
  l.markRiskPaused(0);  // ignored
  auto both = l.loadRiskPaused();
  EXPECT_EQ(both.IDs, (std::vector<std::int64_t>{7, 9}));
  EXPECT_EQ(both.At, 1778000000);  // the time of the first addition stays
  l.markScheduledPaused({9, 11, -1});
  EXPECT_EQ(l.loadScheduledPaused().IDs, (std::vector<std::int64_t>{9, 11}));
  EXPECT_TRUE(l.isListed(11));
  EXPECT_FALSE(l.isListed(12));

  // A start, pause or end by hand takes the account out of both lists.
  l.remove(9);
  EXPECT_EQ(l.loadRiskPaused().IDs, std::vector<std::int64_t>{7});
  EXPECT_EQ(l.loadScheduledPaused().IDs, std::vector<std::int64_t>{11});
  l.remove(7);
  EXPECT_EQ(raw(kRiskPausedKey), "");  // an emptied list is empty text
  // A new entry after emptying starts a new time.
  vt_.SetWall(vt_.WallNow() + std::chrono::hours(1));
  l.markRiskPaused(5);
  EXPECT_EQ(l.loadRiskPaused().At, 1778000000 + 3 * 3600);
}

// Every take-off (one account or a batch) and every take-profit/stop-loss listing counts as a
// change of the account; the schedules' own listings and resumes do not.
TEST_F(PausedListsTest, TakeOffsAndRiskListingsCountAsChanges) {
  PausedLists l(&deps_->AppSettings, vt_);
  EXPECT_EQ(l.changes(4), 0u);
  l.markScheduledPaused({4, 5});
  l.update([](PausedLists::All& a) { a.Closed = {4}; });
  EXPECT_EQ(l.changes(4), 0u);
  l.remove(4);
  l.remove(std::vector<std::int64_t>{4, 5, 6});
  l.markRiskPaused(6);
  EXPECT_EQ(l.changes(4), 2u);
  EXPECT_EQ(l.changes(5), 1u);
  EXPECT_EQ(l.changes(6), 2u);
  EXPECT_TRUE(l.loadScheduledPaused().IDs.empty());
  EXPECT_TRUE(l.loadAll().Closed.empty());
  EXPECT_EQ(l.loadRiskPaused().IDs, std::vector<std::int64_t>{6});
}

TEST_F(PausedListsTest, ConcurrentMarksAreAllKept) {
  PausedLists l(&deps_->AppSettings, vt_);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([&, t] {
      for (int i = 1; i <= 10; ++i) l.markRiskPaused(t * 100 + i);
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(l.loadRiskPaused().IDs.size(), 40u);
}
