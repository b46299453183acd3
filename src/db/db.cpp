#include "db/db.h"

#include <sqlite3.h>

#include <utility>

namespace vo28::db {

const Error& ErrNoRows() {
  static const Error e = Error::New("sql: no rows in result set");
  return e;
}

const Error& ErrClosed() {
  static const Error e = Error::New("sql: database is closed");
  return e;
}

struct Lease::Slot {
  std::unique_ptr<Conn> conn;
  std::chrono::steady_clock::time_point opened;
  Context ctx = Context::Background();
  ChangeLog* changes = nullptr;
  // Rows of watched tables written while borrowed, published when the connection comes back.
  std::vector<ChangeLog::Change> touched;
};

void ChangeLog::Watch(std::string table, bool rows) {
  std::lock_guard lk(mu_);
  auto& t = tables_[std::move(table)];
  t.rows = t.rows || rows;
}

bool ChangeLog::Watched(std::string_view table) {
  std::lock_guard lk(mu_);
  return tables_.find(table) != tables_.end();
}

std::uint64_t ChangeLog::RowVersion(std::string_view table, std::int64_t rowid) {
  std::lock_guard lk(mu_);
  auto it = tables_.find(table);
  if (it == tables_.end()) return 0;
  auto r = it->second.rowVersions.find(rowid);
  return r == it->second.rowVersions.end() ? 0 : r->second;
}

std::uint64_t ChangeLog::TableVersion(std::string_view table) {
  std::lock_guard lk(mu_);
  auto it = tables_.find(table);
  return it == tables_.end() ? 0 : it->second.version;
}

std::uint64_t ChangeLog::ShapeVersion(std::string_view table) {
  std::lock_guard lk(mu_);
  auto it = tables_.find(table);
  return it == tables_.end() ? 0 : it->second.shape;
}

std::uint64_t ChangeLog::Latest() { return next_.load(); }

void ChangeLog::Publish(const std::vector<Change>& changes) {
  std::lock_guard lk(mu_);
  for (const auto& c : changes) {
    auto it = tables_.find(c.table);
    if (it == tables_.end()) continue;
    auto v = ++next_;
    it->second.version = v;
    if (c.shape) it->second.shape = v;
    if (it->second.rows) it->second.rowVersions[c.rowid] = v;
  }
}

namespace {

// Interrupts a running statement once the borrowing Context has ended.
int progressHandler(void* p) {
  auto* slot = static_cast<Lease::Slot*>(p);
  return slot->ctx.Done() ? 1 : 0;
}

// Notes every row written on the connection in a watched table.
void updateHook(void* p, int op, const char*, const char* table, sqlite3_int64 rowid) {
  auto* slot = static_cast<Lease::Slot*>(p);
  if (!slot->changes || !table) return;
  std::string_view t(table);
  if (!slot->changes->Watched(t)) return;
  const bool shape = op != SQLITE_UPDATE;
  for (auto& c : slot->touched) {
    if (c.rowid == rowid && c.table == t) {
      c.shape = c.shape || shape;
      return;
    }
  }
  slot->touched.push_back({std::string(t), rowid, shape});
}

// Settings that must hold for every query, so they run on every new connection. The first
// two are part of opening the file: a failure means the file is unusable.
Error configure(Conn& c) {
  if (auto e = c.Exec("PRAGMA busy_timeout = 8000")) return e;
  if (auto e = c.Exec("PRAGMA journal_mode = WAL")) return e;
  // No memory map: with WAL, a write on one connection makes every other connection drop
  // and fault in its whole mapping again, and eight mappings of a large file cost more
  // memory than the page caches. The page cache is small for the same reason: a connection
  // drops it whenever another one has written, so it only serves the statement under way,
  // and at its cap the whole pool fits the block the caches are taken from (db/sqlite.h).
  const std::string cacheSize = "PRAGMA cache_size=" + std::to_string(kCachePagesPerConnection);
  for (const char* p : {"PRAGMA synchronous=NORMAL", "PRAGMA temp_store=MEMORY", cacheSize.c_str(),
                        "PRAGMA mmap_size=0", "PRAGMA foreign_keys=ON"}) {
    (void)c.Exec(p);  // tuning only: a failure leaves the default
  }
  return Error();
}

}  // namespace

Lease::~Lease() { release(); }
Lease::Lease(Lease&& o) noexcept : db_(o.db_), slot_(std::exchange(o.slot_, nullptr)) {}
Lease& Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    release();
    db_ = o.db_;
    slot_ = std::exchange(o.slot_, nullptr);
  }
  return *this;
}
Conn& Lease::conn() const { return *slot_->conn; }
void Lease::release() {
  if (slot_) db_->giveBack(std::exchange(slot_, nullptr));
}

bool Rows::Next() {
  if (!stmt_ || err_) return false;
  auto r = stmt_.Step();
  if (!r.ok()) {
    err_ = r.err;
    return false;
  }
  if (!r.value) {
    stmt_.Close();
    lease_ = Lease();
  }
  return r.value;
}

Tx::~Tx() {
  if (!done_ && lease_) (void)Rollback();
}

Result<ExecResult> Tx::Exec(std::string_view sql, const Args& args) {
  if (auto e = lease_.conn().Exec(sql, args)) return e;
  return ExecResult{lease_.conn().LastInsertID(), lease_.conn().Changes()};
}

Result<Rows> Tx::Query(std::string_view sql, const Args& args) {
  auto st = lease_.conn().Prepare(sql);
  if (!st.ok()) return st.err;
  if (auto e = st.value.Bind(args)) return e;
  Rows rows;
  rows.stmt_ = std::move(st.value);
  return rows;
}

Result<Stmt> Tx::Prepare(std::string_view sql) { return lease_.conn().Prepare(sql); }

Error Tx::Commit() {
  if (done_) return Error::New("sql: transaction has already been committed or rolled back");
  done_ = true;
  Error e = lease_.conn().Exec("COMMIT");
  if (e) (void)lease_.conn().Exec("ROLLBACK");
  lease_ = Lease();
  return e;
}

Error Tx::Rollback() {
  if (done_) return Error::New("sql: transaction has already been committed or rolled back");
  done_ = true;
  Error e = lease_.conn().Exec("ROLLBACK");
  lease_ = Lease();
  return e;
}

DB::DB(std::string path, PoolLimits limits) : path_(std::move(path)), limits_(limits) {}

DB::~DB() { Close(); }

Result<std::unique_ptr<Lease::Slot>> DB::openSlot() {
  auto c = Conn::Open(path_);
  if (!c.ok()) return c.err;
  if (auto e = configure(*c.value)) return e;
  auto slot = std::make_unique<Lease::Slot>();
  slot->conn = std::move(c.value);
  slot->opened = std::chrono::steady_clock::now();
  slot->changes = &changes_;
  sqlite3_update_hook(slot->conn->raw(), &updateHook, slot.get());
  return slot;
}

Result<Lease> DB::Acquire(const Context& ctx) {
  if (ctx.Done()) return ctx.Err();
  std::unique_ptr<Lease::Slot> slot;
  {
    std::unique_lock lk(mu_);
    for (;;) {
      if (closed_) return ErrClosed();
      auto now = std::chrono::steady_clock::now();
      while (!idle_.empty()) {
        auto s = std::move(idle_.back());
        idle_.pop_back();
        if (now - s->opened < limits_.max_lifetime) {
          slot = std::move(s);
          break;
        }
        --open_;  // retired: closes as `s` goes
      }
      if (slot) break;
      if (open_ < limits_.max_open) {
        ++open_;
        lk.unlock();
        auto opened = openSlot();
        if (!opened.ok()) {
          lk.lock();
          --open_;
          cv_.notify_one();
          return opened.err;
        }
        slot = std::move(opened.value);
        break;
      }
      auto token = ctx.token();
      cv_.wait(lk, token, [&] { return closed_ || !idle_.empty() || open_ < limits_.max_open; });
      if (ctx.Done()) return ctx.Err();
    }
  }
  slot->ctx = ctx;
  sqlite3_progress_handler(slot->conn->raw(), 1000, &progressHandler, slot.get());
  return Lease(this, slot.release());
}

void DB::giveBack(Lease::Slot* raw) {
  std::unique_ptr<Lease::Slot> slot(raw);
  sqlite3_progress_handler(slot->conn->raw(), 0, nullptr, nullptr);
  slot->ctx = Context::Background();
  // A transaction still open here (a COMMIT and ROLLBACK that both failed, a BEGIN without its
  // end) must not reach the next borrower: its writes would join that transaction, hold the
  // write lock and never be committed. Roll it back; a connection that stays inside one is closed.
  bool stuck = false;
  if (!sqlite3_get_autocommit(slot->conn->raw())) {
    (void)slot->conn->Exec("ROLLBACK");
    stuck = !sqlite3_get_autocommit(slot->conn->raw());
  }
  // The writes are done (committed or rolled back): the versions of what they touched move
  // now, after the write, so a cached copy read before it is dropped.
  if (!slot->touched.empty()) {
    changes_.Publish(slot->touched);
    slot->touched.clear();
  }
  std::lock_guard lk(mu_);
  bool expired = std::chrono::steady_clock::now() - slot->opened >= limits_.max_lifetime;
  if (closed_ || expired || stuck || static_cast<int>(idle_.size()) >= limits_.max_idle) {
    --open_;
  } else {
    idle_.push_back(std::move(slot));
  }
  cv_.notify_one();
}

Result<ExecResult> DB::Exec(const Context& ctx, std::string_view sql, const Args& args) {
  auto l = Acquire(ctx);
  if (!l.ok()) return l.err;
  if (auto e = l.value.conn().Exec(sql, args)) return ctx.Done() ? ctx.Err() : e;
  return ExecResult{l.value.conn().LastInsertID(), l.value.conn().Changes()};
}

Result<Rows> DB::Query(const Context& ctx, std::string_view sql, const Args& args) {
  auto l = Acquire(ctx);
  if (!l.ok()) return l.err;
  auto st = l.value.conn().PrepareCached(sql);
  if (!st.ok()) return st.err;
  if (auto e = st.value.Bind(args)) return e;
  Rows rows;
  rows.stmt_ = std::move(st.value);
  rows.lease_ = std::move(l.value);
  return rows;
}

Result<Tx> DB::Begin(const Context& ctx) {
  auto l = Acquire(ctx);
  if (!l.ok()) return l.err;
  // IMMEDIATE takes the write lock up front, so the busy time-out covers the wait; a
  // deferred transaction that upgrades later fails at once with SQLITE_BUSY instead.
  if (auto e = l.value.conn().Exec("BEGIN IMMEDIATE")) return e;
  Tx tx;
  tx.lease_ = std::move(l.value);
  tx.done_ = false;
  return tx;
}

void DB::StartMaintenance(std::jthread t) {
  std::lock_guard lk(maint_mu_);
  maintenance_ = std::move(t);
}

void DB::WaitMaintenance() {
  std::lock_guard lk(maint_mu_);
  if (maintenance_.joinable()) maintenance_.join();
}

void DB::Close() {
  {
    std::lock_guard lk(maint_mu_);
    if (maintenance_.joinable()) {
      maintenance_.request_stop();
      maintenance_.join();
    }
  }
  std::vector<std::unique_ptr<Lease::Slot>> idle;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    open_ -= static_cast<int>(idle_.size());
    idle.swap(idle_);
    cv_.notify_all();
  }
}

std::int64_t DB::IdleConnectionBytes() {
  std::lock_guard lk(mu_);
  std::int64_t total = 0;
  for (const auto& slot : idle_) {
    for (int op : {SQLITE_DBSTATUS_CACHE_USED, SQLITE_DBSTATUS_SCHEMA_USED, SQLITE_DBSTATUS_STMT_USED}) {
      int cur = 0, hi = 0;
      if (sqlite3_db_status(slot->conn->raw(), op, &cur, &hi, 0) == SQLITE_OK) total += cur;
    }
  }
  return total;
}

int DB::OpenConnections() {
  std::lock_guard lk(mu_);
  return open_;
}

}  // namespace vo28::db
