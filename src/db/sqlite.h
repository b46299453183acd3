#pragma once
// A thin RAII layer over the SQLite C interface: one connection, one prepared statement,
// values bound by position. Nothing here knows about pools or the schema.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vo28::db {

// The page cache of one connection, in pages (PRAGMA cache_size): 1 MB of 4 KB pages.
inline constexpr int kCachePagesPerConnection = 256;
// Pages of the process-wide block that every connection's page cache is taken from: the
// pool's eight connections at their cap, with room for temporary stores and a second handle.
inline constexpr int kPageCacheSlots = kCachePagesPerConnection * 10;

// The SQLite result code behind a database error (Error::As<SQLiteError>()).
struct SQLiteError : ErrorDetail {
  int code = 0;      // primary result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...)
  int extended = 0;  // extended result code
};

// One value bound to a "?" placeholder.
class Arg {
 public:
  Arg(std::nullptr_t) {}                                       // NOLINT
  Arg(int v) : v_(static_cast<std::int64_t>(v)) {}             // NOLINT
  Arg(long v) : v_(static_cast<std::int64_t>(v)) {}            // NOLINT
  Arg(long long v) : v_(static_cast<std::int64_t>(v)) {}       // NOLINT
  Arg(unsigned v) : v_(static_cast<std::int64_t>(v)) {}        // NOLINT
  Arg(bool v) : v_(static_cast<std::int64_t>(v ? 1 : 0)) {}    // NOLINT
  Arg(double v) : v_(v) {}                                     // NOLINT
  Arg(std::string v) : v_(std::move(v)) {}                     // NOLINT
  Arg(std::string_view v) : v_(std::string(v)) {}              // NOLINT
  Arg(const char* v) : v_(std::string(v)) {}                   // NOLINT
  const std::variant<std::nullptr_t, std::int64_t, double, std::string>& value() const { return v_; }

 private:
  std::variant<std::nullptr_t, std::int64_t, double, std::string> v_{nullptr};
};
using Args = std::vector<Arg>;

// The error of the last failed call on `db`, carrying its result code.
Error ErrorFrom(sqlite3* db, int rc);

class Conn;

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  ~Stmt();
  Stmt(Stmt&& o) noexcept;
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  explicit operator bool() const { return s_ != nullptr; }
  // Resets the statement and binds `args` to its placeholders in order.
  Error Bind(const Args& args);
  // One step: true with a row, false when done; the error of a failed step.
  Result<bool> Step();
  // Runs the statement to its end (for writes).
  Error Run(const Args& args);

  int Columns() const;
  bool IsNull(int col) const;
  std::int64_t Int(int col) const;
  double Float(int col) const;
  std::string Text(int col) const;  // NULL reads as ""

  // Finalises the statement, or hands it back to its connection's cache.
  void Close();

 private:
  friend class Conn;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* s_ = nullptr;
  Conn* cache_ = nullptr;  // the connection whose cache takes the statement back
  std::string sql_;
};

class Conn {
 public:
  // Opens (or creates) the file for reading and writing.
  static Result<std::unique_ptr<Conn>> Open(const std::string& path);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  sqlite3* raw() const { return db_; }
  Result<Stmt> Prepare(std::string_view sql);
  // A statement from the connection's cache of prepared statements (prepared on a miss);
  // it goes back to the cache when closed, so it must be closed before the connection goes.
  Result<Stmt> PrepareCached(std::string_view sql);
  // One statement with bound values.
  Error Exec(std::string_view sql, const Args& args = {});
  // Several statements without values, separated by ";".
  Error ExecScript(const std::string& sql);
  std::int64_t LastInsertID() const;
  std::int64_t Changes() const;

 private:
  friend class Stmt;
  explicit Conn(sqlite3* db) : db_(db) {}
  void giveBack(std::string sql, sqlite3_stmt* s);
  sqlite3* db_ = nullptr;
  // Prepared statements not in use, by their text; the least recently used goes first.
  struct Cached {
    std::string sql;
    sqlite3_stmt* s;
  };
  std::vector<Cached> cache_;
  static constexpr std::size_t kCacheSize = 48;
};

}  // namespace vo28::db
