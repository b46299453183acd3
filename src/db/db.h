#pragma once
// The one database handle of the program: a small pool of SQLite connections on app.db.
// Every statement or transaction borrows its own connection, so the UI thread and the
// background tasks can use the handle at the same time; SQLite serialises the writers.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "db/sqlite.h"

namespace vo28::db {

// "sql: no rows in result set": a single-row read found nothing.
const Error& ErrNoRows();
// "sql: database is closed".
const Error& ErrClosed();

// What was written through the pool, for the caches of rows that every pass reads: a
// version per watched row (and per watched table) that moves once the write is done and its
// connection is back in the pool, so a reader that took the version before reading never
// keeps a row older than the version it holds.
class ChangeLog {
 public:
  // Starts following a table: its rows' versions (`rows`) or only the table's.
  void Watch(std::string table, bool rows);
  // The version of a row (0: never written since watched) and of a whole table.
  std::uint64_t RowVersion(std::string_view table, std::int64_t rowid);
  std::uint64_t TableVersion(std::string_view table);
  // The version of a table's set of rows: it moves with every row inserted or deleted, not
  // with a row updated in place, so a key found missing stays missing until it moves.
  std::uint64_t ShapeVersion(std::string_view table);
  // The newest version given out. A row whose version is above what this said before a read
  // was written while the read ran.
  std::uint64_t Latest();

  // A row written on a connection; `shape`: inserted or deleted.
  struct Change {
    std::string table;
    std::int64_t rowid = 0;
    bool shape = false;
  };
  // The pool's side: a change seen on a connection, and its publication.
  bool Watched(std::string_view table);
  void Publish(const std::vector<Change>& changes);

 private:
  struct Table {
    bool rows = false;
    std::uint64_t version = 0;
    std::uint64_t shape = 0;
    std::unordered_map<std::int64_t, std::uint64_t> rowVersions;
  };
  std::mutex mu_;
  std::map<std::string, Table, std::less<>> tables_;
  std::atomic<std::uint64_t> next_{0};
};

struct PoolLimits {
  int max_open = 8;
  int max_idle = 8;
  std::chrono::steady_clock::duration max_lifetime = std::chrono::minutes(10);
};

class DB;

// A connection borrowed from the pool; goes back when destroyed. While borrowed, a
// statement on it is interrupted when the borrowing Context ends.
class Lease {
 public:
  Lease() = default;
  ~Lease();
  Lease(Lease&& o) noexcept;
  Lease& operator=(Lease&& o) noexcept;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  explicit operator bool() const { return slot_ != nullptr; }
  Conn& conn() const;

  struct Slot;  // a pooled connection (db.cpp)

 private:
  friend class DB;
  Lease(DB* db, Slot* slot) : db_(db), slot_(slot) {}
  void release();
  DB* db_ = nullptr;
  Slot* slot_ = nullptr;
};

// The rows of a query; keeps its connection until destroyed.
class Rows {
 public:
  Rows() = default;
  // Moves to the next row; false at the end or on an error (then Err() tells).
  bool Next();
  Error Err() const { return err_; }

  bool IsNull(int col) const { return stmt_.IsNull(col); }
  std::int64_t Int(int col) const { return stmt_.Int(col); }
  double Float(int col) const { return stmt_.Float(col); }
  std::string Text(int col) const { return stmt_.Text(col); }

 private:
  friend class DB;
  friend class Tx;
  Lease lease_;
  Stmt stmt_;
  Error err_;
};

struct ExecResult {
  std::int64_t last_insert_id = 0;
  std::int64_t rows_affected = 0;
};

// A write transaction (BEGIN IMMEDIATE) on one borrowed connection. Rolled back when it is
// destroyed without a Commit.
class Tx {
 public:
  Tx() = default;
  ~Tx();
  Tx(Tx&&) noexcept = default;
  Tx& operator=(Tx&&) noexcept = default;

  Result<ExecResult> Exec(std::string_view sql, const Args& args = {});
  Result<Rows> Query(std::string_view sql, const Args& args = {});
  // A statement prepared on the transaction's connection, for a batch of writes.
  Result<Stmt> Prepare(std::string_view sql);
  Error Commit();
  Error Rollback();

 private:
  friend class DB;
  Lease lease_;
  bool done_ = true;
};

class DB {
 public:
  // A pool on `path`; connections open lazily (Open in db/open.h also checks and migrates).
  DB(std::string path, PoolLimits limits = {});
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  const std::string& Path() const { return path_; }

  Result<Lease> Acquire(const Context& ctx);
  Result<ExecResult> Exec(const Context& ctx, std::string_view sql, const Args& args = {});
  Result<Rows> Query(const Context& ctx, std::string_view sql, const Args& args = {});
  Result<Tx> Begin(const Context& ctx);

  // Stops the background maintenance, closes the idle connections and refuses new work;
  // borrowed connections close when they come back.
  void Close();

  // The background maintenance task (the delayed statistics refresh) of this handle.
  void StartMaintenance(std::jthread t);
  // Waits for the maintenance task to end (tests).
  void WaitMaintenance();

  int OpenConnections();
  // Memory SQLite holds for the idle connections (page caches, schemas, prepared statements);
  // the benchmarks print it.
  std::int64_t IdleConnectionBytes();

  // Row and table versions of the watched tables (see ChangeLog).
  ChangeLog& Changes() { return changes_; }

 private:
  friend class Lease;
  void giveBack(Lease::Slot* slot);
  Result<std::unique_ptr<Lease::Slot>> openSlot();

  std::string path_;
  PoolLimits limits_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<std::unique_ptr<Lease::Slot>> idle_;
  int open_ = 0;
  bool closed_ = false;
  std::mutex maint_mu_;
  std::jthread maintenance_;
  ChangeLog changes_;
};

}  // namespace vo28::db
