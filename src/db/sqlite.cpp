#include "db/sqlite.h"

#include <cstdlib>
#include <mutex>

#include <sqlite3.h>

#include <utility>

namespace vo28::db {

Error ErrorFrom(sqlite3* db, int rc) {
  auto d = std::make_shared<SQLiteError>();
  d->code = rc & 0xff;
  d->extended = db ? sqlite3_extended_errcode(db) : rc;
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (msg.empty() || msg == "not an error") msg = sqlite3_errstr(rc);
  return Error::Typed(std::move(msg), std::move(d));
}

Stmt::~Stmt() { Close(); }
Stmt::Stmt(Stmt&& o) noexcept
    : db_(o.db_), s_(std::exchange(o.s_, nullptr)), cache_(std::exchange(o.cache_, nullptr)), sql_(std::move(o.sql_)) {}
Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    Close();
    db_ = o.db_;
    s_ = std::exchange(o.s_, nullptr);
    cache_ = std::exchange(o.cache_, nullptr);
    sql_ = std::move(o.sql_);
  }
  return *this;
}

void Stmt::Close() {
  if (s_ && cache_) {
    cache_->giveBack(std::move(sql_), s_);
  } else if (s_) {
    sqlite3_finalize(s_);
  }
  s_ = nullptr;
  cache_ = nullptr;
}

Error Stmt::Bind(const Args& args) {
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
  int i = 1;
  for (const auto& a : args) {
    int rc = std::visit(
        [&](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(s_, i);
          else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(s_, i, v);
          else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(s_, i, v);
          else return sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        },
        a.value());
    if (rc != SQLITE_OK) return ErrorFrom(db_, rc);
    ++i;
  }
  return Error();
}

Result<bool> Stmt::Step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error e = ErrorFrom(db_, rc);
  sqlite3_reset(s_);
  return e;
}

Error Stmt::Run(const Args& args) {
  if (auto e = Bind(args)) return e;
  for (;;) {
    auto r = Step();
    if (!r.ok()) return r.err;
    if (!r.value) break;
  }
  sqlite3_reset(s_);
  return Error();
}

int Stmt::Columns() const { return sqlite3_column_count(s_); }
bool Stmt::IsNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
std::int64_t Stmt::Int(int col) const { return sqlite3_column_int64(s_, col); }
double Stmt::Float(int col) const { return sqlite3_column_double(s_, col); }
std::string Stmt::Text(int col) const {
  const unsigned char* p = sqlite3_column_text(s_, col);
  if (!p) return std::string();
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
}

Result<std::unique_ptr<Conn>> Conn::Open(const std::string& path) {
  // SQLite keeps allocation statistics under one process-wide lock that every statement of
  // every connection takes; nothing here reads them. Settable only before SQLite starts, which
  // the first open does.
  static std::once_flag configured;
  std::call_once(configured, [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // Page caches come from one block of fixed slots instead of the heap. With WAL a
    // connection drops its whole cache whenever another one has written, so pages are taken
    // and given back hundreds of times a second; from the heap, that churn left freed space
    // scattered among live blocks and the process's memory crept up for hours. The block is
    // reserved once and only the slots ever used become resident. A page that finds no free
    // slot still comes from the heap.
    int header = 0;
    if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK) return;
    const int slot = (4096 + header + 7) / 8 * 8;
    void* block = std::malloc(static_cast<std::size_t>(slot) * kPageCacheSlots);  // lives as long as SQLite
    if (block && sqlite3_config(SQLITE_CONFIG_PAGECACHE, block, slot, kPageCacheSlots) != SQLITE_OK) {
      std::free(block);
    }
  });
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error e = ErrorFrom(db, rc);
    sqlite3_close_v2(db);
    return e;
  }
  sqlite3_extended_result_codes(db, 1);
  return std::unique_ptr<Conn>(new Conn(db));
}

Conn::~Conn() {
  for (auto& c : cache_) sqlite3_finalize(c.s);
  if (db_) sqlite3_close_v2(db_);
}

Result<Stmt> Conn::PrepareCached(std::string_view sql) {
  for (auto it = cache_.rbegin(); it != cache_.rend(); ++it) {
    if (it->sql != sql) continue;
    Stmt st(db_, it->s);
    st.sql_ = std::move(it->sql);
    st.cache_ = this;
    cache_.erase(std::next(it).base());
    return st;
  }
  auto st = Prepare(sql);
  if (!st.ok() || !st.value) return st;
  st.value.sql_ = std::string(sql);
  st.value.cache_ = this;
  return st;
}

void Conn::giveBack(std::string sql, sqlite3_stmt* s) {
  // Back to its first state: no row held, no values bound (a bound text must not linger).
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  for (const auto& c : cache_) {
    if (c.sql == sql) {  // a second copy in use at the same time: keep one
      sqlite3_finalize(s);
      return;
    }
  }
  if (cache_.size() >= kCacheSize) {
    sqlite3_finalize(cache_.front().s);
    cache_.erase(cache_.begin());
  }
  cache_.push_back({std::move(sql), s});
}

Result<Stmt> Conn::Prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) {
    if (s) sqlite3_finalize(s);
    return ErrorFrom(db_, rc);
  }
  return Stmt(db_, s);
}

Error Conn::Exec(std::string_view sql, const Args& args) {
  auto st = PrepareCached(sql);
  if (!st.ok()) return st.err;
  if (!st.value) return Error();  // only a comment or white space
  return st.value.Run(args);
}

Error Conn::ExecScript(const std::string& sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
  if (msg) sqlite3_free(msg);
  if (rc != SQLITE_OK) return ErrorFrom(db_, rc);
  return Error();
}

std::int64_t Conn::LastInsertID() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Conn::Changes() const { return sqlite3_changes64(db_); }

}  // namespace vo28::db
