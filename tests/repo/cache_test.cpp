// The rows kept in memory for the passes that run every second: an account or a setting read
// again after any write through the handle (repository, plain statement, transaction) shows
// the write, and a statement reused from a connection's cache starts afresh.

#include <atomic>
#include <functional>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "db/db.h"
#include "repo/account.h"
#include "repo/app_setting.h"
#include "repo/repo_testing.h"

namespace vo28::repo {
namespace {

class CacheTest : public testing::RepoTest {
 protected:
  std::int64_t addAccount() {
    model::Account a;
    a.Username = "member";
    a.Password = "secret";
    a.URL = "https://a.example";
    a.QuotaAmount = "100";
    auto id = accounts().Insert(ctx_, a);
    EXPECT_TRUE(id.ok()) << id.err.message();
    return id.value;
  }
  AccountRepository& accounts() {
    if (!accounts_) accounts_ = std::make_unique<AccountRepository>(*db_);
    return *accounts_;
  }
  std::unique_ptr<AccountRepository> accounts_;
};

TEST_F(CacheTest, AKeptAccountFollowsEveryWriteThroughTheHandle) {
  auto id = addAccount();
  auto& repo = accounts();
  struct Case {
    const char* name;
    std::function<void()> write;
    const char* quota;  // what the next read must show
  };
  const Case cases[] = {
      {"repository update", [&] { ASSERT_FALSE(repo.UpdateQueryFields(ctx_, id, "{}", "200", "0", "t")); }, "200"},
      {"plain statement", [&] { ASSERT_TRUE(db_->Exec(ctx_, "UPDATE accounts SET quota_amount = '300' WHERE id = ?", {id}).ok()); },
       "300"},
      {"committed transaction",
       [&] {
         auto tx = db_->Begin(ctx_);
         ASSERT_TRUE(tx.ok());
         ASSERT_TRUE(tx.value.Exec("UPDATE accounts SET quota_amount = '400' WHERE id = ?", {id}).ok());
         ASSERT_FALSE(tx.value.Commit());
       },
       "400"},
      {"rolled-back transaction",
       [&] {
         auto tx = db_->Begin(ctx_);
         ASSERT_TRUE(tx.ok());
         ASSERT_TRUE(tx.value.Exec("UPDATE accounts SET quota_amount = '999' WHERE id = ?", {id}).ok());
       },
       "400"},
      {"fixture script", [&] { exec("UPDATE accounts SET quota_amount = '500' WHERE id = " + std::to_string(id)); }, "500"},
  };
  for (const auto& c : cases) {
    auto before = repo.GetByIDCached(ctx_, id);  // kept now
    ASSERT_TRUE(before.ok()) << c.name;
    EXPECT_EQ(before.value.Password, "secret") << c.name;  // kept revealed
    c.write();
    auto after = repo.GetByIDCached(ctx_, id);
    ASSERT_TRUE(after.ok()) << c.name;
    EXPECT_EQ(after.value.QuotaAmount, c.quota) << c.name;
  }
  // Another repository on the same handle sees the writes of this one, and a row deleted
  // reads as gone.
  AccountRepository other(*db_);
  ASSERT_TRUE(other.GetByIDCached(ctx_, id).ok());
  ASSERT_FALSE(repo.UpdateRandomBetConfig(ctx_, id, R"({"x":1})"));
  EXPECT_EQ(other.GetByIDCached(ctx_, id).value.RandomBetConfig, R"({"x":1})");
  ASSERT_TRUE(db_->Exec(ctx_, "DELETE FROM accounts WHERE id = ?", {id}).ok());
  auto gone = repo.GetByIDCached(ctx_, id);
  EXPECT_TRUE(gone.err.Is(db::ErrNoRows()));
}

TEST_F(CacheTest, AKeptSettingFollowsWritesAndAMissingKeyReadsEmpty) {
  AppSettingRepository settings(*db_);
  AppSettingRepository other(*db_);
  EXPECT_EQ(settings.Get(ctx_, "bet_before_close_sec").value, "");
  ASSERT_FALSE(other.Set(ctx_, "bet_before_close_sec", "7"));
  EXPECT_EQ(settings.Get(ctx_, "bet_before_close_sec").value, "7");
  ASSERT_TRUE(db_->Exec(ctx_, "UPDATE app_settings SET value = '9' WHERE key = 'bet_before_close_sec'").ok());
  EXPECT_EQ(settings.Get(ctx_, "bet_before_close_sec").value, "9");
  ASSERT_TRUE(db_->Exec(ctx_, "DELETE FROM app_settings WHERE key = 'bet_before_close_sec'").ok());
  EXPECT_EQ(settings.Get(ctx_, "bet_before_close_sec").value, "");
}

// A write from outside the program's handle is invisible to the kept values; here it serves as
// the probe that shows whether a kept value was read again.
TEST_F(CacheTest, AWriteToOneSettingLeavesTheOthersKept) {
  AppSettingRepository settings(*db_);
  ASSERT_FALSE(settings.Set(ctx_, "bet_max_total_per_issue", "100"));
  ASSERT_FALSE(settings.Set(ctx_, "martingale_state:1:martingale", "a"));
  EXPECT_EQ(settings.Get(ctx_, "bet_max_total_per_issue").value, "100");
  EXPECT_EQ(settings.Get(ctx_, "bet_scale_to_limit").value, "");  // no row
  vo28::testing::RawExec(path_, "UPDATE app_settings SET value = 'outside' WHERE key = 'bet_max_total_per_issue'");
  vo28::testing::RawExec(path_, "INSERT INTO app_settings (key, value) VALUES ('bet_scale_to_limit', 'outside')");

  // A runner's state written in place: neither the kept value nor the missing key is read again.
  ASSERT_FALSE(settings.Set(ctx_, "martingale_state:1:martingale", "b"));
  ASSERT_TRUE(db_->Exec(ctx_, "UPDATE app_settings SET value = 'c' WHERE key = 'martingale_state:1:martingale' AND value = 'b'").ok());
  EXPECT_EQ(settings.Get(ctx_, "bet_max_total_per_issue").value, "100");
  EXPECT_EQ(settings.Get(ctx_, "bet_scale_to_limit").value, "");
  EXPECT_EQ(settings.Get(ctx_, "martingale_state:1:martingale").value, "c");

  // A row added through the handle may be the missing key's: missing keys are read again, the
  // kept value is not.
  ASSERT_FALSE(settings.Set(ctx_, "martingale_state:2:martingale", "a"));
  EXPECT_EQ(settings.Get(ctx_, "bet_scale_to_limit").value, "outside");
  EXPECT_EQ(settings.Get(ctx_, "bet_max_total_per_issue").value, "100");
  // Its own row written through the handle: read again.
  ASSERT_FALSE(settings.Set(ctx_, "bet_max_total_per_issue", "200"));
  EXPECT_EQ(settings.Get(ctx_, "bet_max_total_per_issue").value, "200");
}

// Reads that run while the value is written never keep a value older than the last write.
TEST_F(CacheTest, ASettingReadDuringItsWritesEndsWithTheLastValue) {
  AppSettingRepository settings(*db_);
  AppSettingRepository writer(*db_);
  constexpr int kWrites = 400;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) (void)settings.Get(ctx_, "martingale_state:1:martingale");
  });
  for (int i = 1; i <= kWrites; ++i) ASSERT_FALSE(writer.Set(ctx_, "martingale_state:1:martingale", std::to_string(i)));
  done = true;
  reader.join();
  EXPECT_EQ(settings.Get(ctx_, "martingale_state:1:martingale").value, std::to_string(kWrites));
}

TEST_F(CacheTest, AReusedStatementStartsAfreshAfterAPartialReadAndAFailure) {
  db::PoolLimits one;
  one.max_open = 1;
  one.max_idle = 1;
  db::DB single(path_, one);  // one connection: every statement comes from its cache
  ASSERT_TRUE(single.Exec(ctx_, "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT NOT NULL)").ok());
  for (int k = 1; k <= 3; ++k) ASSERT_TRUE(single.Exec(ctx_, "INSERT INTO t VALUES (?, ?)", {k, "v" + std::to_string(k)}).ok());
  const std::string sql = "SELECT v FROM t WHERE k >= ? ORDER BY k";
  {
    auto rows = single.Query(ctx_, sql, {1});
    ASSERT_TRUE(rows.ok());
    ASSERT_TRUE(rows.value.Next());
    EXPECT_EQ(rows.value.Text(0), "v1");
  }  // left after one row
  // A write in between is seen: the read left open above does not pin the old snapshot.
  ASSERT_TRUE(single.Exec(ctx_, "UPDATE t SET v = 'new' WHERE k = 2").ok());
  auto rows = single.Query(ctx_, sql, {2});
  ASSERT_TRUE(rows.ok());
  std::string got;
  while (rows.value.Next()) got += rows.value.Text(0) + ",";
  EXPECT_EQ(got, "new,v3,");
  // A failed run of a cached write leaves nothing behind for the next one.
  const std::string ins = "INSERT INTO t VALUES (?, ?)";
  EXPECT_FALSE(single.Exec(ctx_, ins, {1, "dup"}).ok());
  EXPECT_TRUE(single.Exec(ctx_, ins, {4, "v4"}).ok());
  auto n = single.Query(ctx_, "SELECT COUNT(*) FROM t");
  ASSERT_TRUE(n.ok() && n.value.Next());
  EXPECT_EQ(n.value.Int(0), 4);
}

}  // namespace
}  // namespace vo28::repo
