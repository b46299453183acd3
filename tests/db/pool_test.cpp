#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/context.h"
#include "db/db.h"
#include "db/db_testing.h"

namespace vo28::db {
namespace {

// `n` connections borrowed at once (a test stops at the first that fails).
std::vector<Lease> borrow(DB& db, int n) {
  std::vector<Lease> leases;
  for (int i = 0; i < n; ++i) {
    auto l = db.Acquire(Context::Background());
    EXPECT_TRUE(l.ok()) << l.err.message();
    if (!l.ok()) break;
    leases.push_back(std::move(l.value));
  }
  return leases;
}

TEST(PoolTest, EveryConnectionCarriesTheSettings) {
  testing::TempDir dir;
  DB db(dir.file("app.db"));
  auto leases = borrow(db, 3);
  ASSERT_EQ(leases.size(), 3u);
  for (auto& l : leases) {
    std::string got;
    for (const char* p : {"journal_mode", "busy_timeout", "synchronous", "temp_store", "cache_size", "mmap_size",
                          "foreign_keys"}) {
      auto st = l.conn().Prepare(std::string("PRAGMA ") + p);
      ASSERT_TRUE(st.ok());
      auto r = st.value.Step();
      ASSERT_TRUE(r.ok() && r.value) << p;
      got += st.value.Text(0) + ",";
    }
    EXPECT_EQ(got, "wal,8000,1,2,256,0,1,");
  }
}

// Every connection of a full pool keeps its page cache at its cap inside the block reserved for
// page caches: none of it comes from the heap, where pages taken and given back all day left
// memory held.
TEST(PoolTest, AFullPoolsPageCachesStayInTheirReservedBlock) {
  testing::TempDir dir;
  DB db(dir.file("app.db"));
  auto leases = borrow(db, 8);
  ASSERT_EQ(leases.size(), 8u);
  // About 3 MB of rows: more pages than one connection's cache holds.
  ASSERT_FALSE(leases[0].conn().ExecScript(
      "CREATE TABLE t(b BLOB);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO t SELECT randomblob(1000) FROM n;"));
  for (auto& l : leases) {
    auto st = l.conn().Prepare("SELECT sum(length(b)) FROM t");
    ASSERT_TRUE(st.ok());
    auto r = st.value.Step();
    ASSERT_TRUE(r.ok() && r.value);
    EXPECT_EQ(st.value.Int(0), 3000000);
  }
  int used = 0, overflow = 0, high = 0;
  ASSERT_EQ(sqlite3_status(SQLITE_STATUS_PAGECACHE_USED, &used, &high, 0), SQLITE_OK);
  ASSERT_EQ(sqlite3_status(SQLITE_STATUS_PAGECACHE_OVERFLOW, &overflow, &high, 0), SQLITE_OK);
  EXPECT_GE(used, 8 * (kCachePagesPerConnection - 16)) << "every cache is full and in the block";
  EXPECT_LE(used, kPageCacheSlots);
  EXPECT_EQ(overflow, 0) << "page cache bytes taken from the heap";
}

TEST(PoolTest, AtMostEightConnectionsAndWaitersEndWithTheirContext) {
  testing::TempDir dir;
  DB db(dir.file("app.db"));
  auto bg = Context::Background();
  auto leases = borrow(db, 8);
  ASSERT_EQ(leases.size(), 8u);
  EXPECT_EQ(db.OpenConnections(), 8);

  auto [ctx, cancel] = WithCancel(bg);
  auto waiter = std::async(std::launch::async, [&, c = ctx] { return db.Acquire(c); });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  cancel();
  auto r = waiter.get();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.err.Is(ContextCanceled()));

  // A returned connection is handed to the next waiter.
  auto second = std::async(std::launch::async, [&] { return db.Acquire(bg); });
  leases.pop_back();
  auto got = second.get();
  EXPECT_TRUE(got.ok());
  EXPECT_EQ(db.OpenConnections(), 8);
}

TEST(PoolTest, TransactionRollsBackUnlessCommitted) {
  testing::TempDir dir;
  DB db(dir.file("app.db"));
  auto ctx = Context::Background();
  ASSERT_TRUE(db.Exec(ctx, "CREATE TABLE t (v INTEGER)").ok());
  {
    auto tx = db.Begin(ctx);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx.value.Exec("INSERT INTO t VALUES (?)", {1}).ok());
  }
  {
    auto tx = db.Begin(ctx);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx.value.Exec("INSERT INTO t VALUES (?)", {2}).ok());
    ASSERT_FALSE(tx.value.Commit());
  }
  auto rows = db.Query(ctx, "SELECT group_concat(v) FROM t");
  ASSERT_TRUE(rows.ok());
  ASSERT_TRUE(rows.value.Next());
  EXPECT_EQ(rows.value.Text(0), "2");
}

TEST(PoolTest, CancelledContextInterruptsALongQuery) {
  testing::TempDir dir;
  DB db(dir.file("app.db"));
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto run = std::async(std::launch::async, [&, c = ctx] {
    return db.Exec(c, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n");
  });
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  cancel();
  auto r = run.get();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.err.Is(ContextCanceled()));
}

TEST(PoolTest, ClosedHandleRefusesWork) {
  testing::TempDir dir;
  DB db(dir.file("app.db"));
  db.Close();
  auto r = db.Exec(Context::Background(), "SELECT 1");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.err.Is(ErrClosed()));
}


// A connection that comes back inside a transaction (a COMMIT and ROLLBACK that both failed, or
// a BEGIN without its end) is rolled back before anyone borrows it again: the next writer's row
// must be committed for everyone, not swallowed by the dangling transaction.
TEST(PoolTest, AConnectionNeverReturnsWithAnOpenTransaction) {
  testing::TempDir dir;
  const std::string file = dir.file("app.db");
  PoolLimits one;
  one.max_open = 1;
  one.max_idle = 1;
  DB db(file, one);
  auto ctx = Context::Background();
  ASSERT_FALSE(db.Exec(ctx, "CREATE TABLE t (v TEXT)").err);
  {
    auto l = db.Acquire(ctx);
    ASSERT_TRUE(l.ok());
    ASSERT_FALSE(l.value.conn().Exec("BEGIN IMMEDIATE"));
    ASSERT_FALSE(l.value.conn().Exec("INSERT INTO t VALUES ('abandoned')"));
  }  // back to the pool without COMMIT or ROLLBACK
  ASSERT_FALSE(db.Exec(ctx, "INSERT INTO t VALUES ('order')").err);

  // Another connection on the file sees exactly the committed row.
  auto other = Conn::Open(file);
  ASSERT_TRUE(other.ok());
  auto st = other.value->Prepare("SELECT group_concat(v) FROM t");
  ASSERT_TRUE(st.ok());
  auto r = st.value.Step();
  ASSERT_TRUE(r.ok() && r.value);
  EXPECT_EQ(st.value.Text(0), "order");
}

}  // namespace
}  // namespace vo28::db
