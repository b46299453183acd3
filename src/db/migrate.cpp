#include <string>

#include "core/format.h"
#include "db/open.h"

namespace vo28::db {

namespace {

bool contains(const Error& e, std::string_view what) {
  return ToLowerASCII(e.message()).find(what) != std::string::npos;
}

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

struct Addition {
  const char* table;
  const char* column;
  const char* type;
  bool missing_table_ok;
};

// In this order; the follow-account index is made between the 8th and the 9th.
constexpr Addition kAdditions[] = {
    {"accounts", "query_result", "TEXT", false},
    {"accounts", "query_at", "TEXT", false},
    {"accounts", "pan", "TEXT", false},
    {"accounts", "quota_amount", "TEXT", false},
    {"accounts", "unsettled_amount", "TEXT", false},
    {"accounts", "lottery_type", "TEXT", false},
    {"accounts", "connection_status", "TEXT", false},
    {"agent_members", "follow_account_id", "INTEGER NOT NULL DEFAULT 0", false},
    {"accounts", "member_logout_id", "TEXT", false},
    {"accounts", "bet_mode", "TEXT", false},
    {"accounts", "bet_status", "TEXT", false},
    {"accounts", "bet_env", "TEXT", false},
    {"accounts", "random_bet_config", "TEXT", false},
    {"ai_auto_bet_orders", "follow_mode", "TEXT NOT NULL DEFAULT ''", false},
    {"ai_auto_bet_orders", "source_user", "TEXT NOT NULL DEFAULT ''", false},
    {"sim_bet_records", "follow_mode", "TEXT NOT NULL DEFAULT ''", false},
    {"sim_bet_records", "source_user", "TEXT NOT NULL DEFAULT ''", false},
    {"accounts", "stop_loss_real", "TEXT", false},
    {"accounts", "stop_profit_real", "TEXT", false},
    {"accounts", "stop_loss_sim", "TEXT", false},
    {"accounts", "stop_profit_sim", "TEXT", false},
    {"accounts", "proxy", "TEXT", false},
    {"accounts", "browser_cookie", "TEXT", false},
    {"accounts", "browser_ua", "TEXT", false},
    {"ai_auto_bet_orders", "bet_env", "TEXT", true},
    {"ai_auto_bet_orders", "odds", "TEXT", true},
    {"ai_auto_bet_orders", "voided", "INTEGER NOT NULL DEFAULT 0", true},
    {"sim_bet_records", "voided", "INTEGER NOT NULL DEFAULT 0", true},
    {"tg_users", "bet_mode", "TEXT", false},
    {"tg_users", "bet_ratio", "TEXT", false},
    {"tg_users", "bet_enabled", "INTEGER", false},
    {"mv_users", "bet_mode", "TEXT", false},
    {"mv_users", "bet_ratio", "TEXT", false},
    {"mv_users", "bet_enabled", "INTEGER", false},
};

constexpr const char* kOwnerIndex =
    "CREATE INDEX IF NOT EXISTS idx_agent_members_owner ON agent_members(owner_account_id, login_id)";
// One row per confirm-bet claim, written before the request is sent: a crash, a kill or a
// lost answer between the send and the order-log write must never lead to a second send.
constexpr const char* kBetSendRecords = R"SQL(
CREATE TABLE IF NOT EXISTS bet_send_records (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL,
  lottery_type TEXT NOT NULL,
  issue TEXT NOT NULL,
  plane TEXT NOT NULL DEFAULT '',
  part TEXT NOT NULL DEFAULT '',
  bet_num TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL,
  detail TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
))SQL";
constexpr const char* kBetSendRecordsKey =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_bet_send_records_key "
    "ON bet_send_records(account_id, lottery_type, issue, plane, part)";
// The claims still open, by account: every runner reads its own again after each write of
// the table, and the start-up look-up reads them all; the table itself grows by a claim per
// issue and plane all day.
constexpr const char* kBetSendRecordsOpen =
    "CREATE INDEX IF NOT EXISTS idx_bet_send_records_open "
    "ON bet_send_records(account_id) WHERE state IN ('sending', 'unknown')";

// Which source order each betting account took up, and for which member-site issue: every
// account follows a source order at most once, on its own, whichever account saw it first.
constexpr const char* kFollowedSourceOrders = R"SQL(
CREATE TABLE followed_source_orders (
  account_id INTEGER NOT NULL,
  source TEXT NOT NULL,
  dedupe_key TEXT NOT NULL,
  local_issue TEXT NOT NULL DEFAULT '',
  saved_at TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (account_id, source, dedupe_key)
) WITHOUT ROWID)SQL";
constexpr const char* kFollowedSourceOrdersAge =
    "CREATE INDEX IF NOT EXISTS idx_followed_source_orders_age ON followed_source_orders(account_id, saved_at)";
// Before the table existed the source log's first issue held for every account: the orders of
// the last day keep that issue for the accounts that follow their platform, so an order
// followed just before an upgrade is not followed again in the next issue.
constexpr const char* kFollowedSourceOrdersSeed = R"SQL(
INSERT OR IGNORE INTO followed_source_orders (account_id, source, dedupe_key, local_issue, saved_at)
SELECT a.id, e.source, e.dedupe_key, e.local_issue, e.saved_at
FROM external_bet_orders e JOIN accounts a
  ON (e.source = 'mv' AND TRIM(COALESCE(a.bet_mode, '')) = 'mv_bet')
  OR (e.source = 'tg' AND TRIM(COALESCE(a.bet_mode, '')) = 'tg_bet')
WHERE e.saved_at >= datetime('now', '+8 hours', '-1 day'))SQL";

constexpr const char* kFollowAccIndex =
    "CREATE INDEX IF NOT EXISTS idx_agent_members_follow_acc ON agent_members(follow_account_id)";

}  // namespace

// With the member id as the only key, a member that two agent logins both synced was taken
// over by the later sync, so one agent's list showed the other's members. Members are now
// kept per owning agent login; the old rows become owner 0.
Error migrateAgentMembersOwner(const Context& ctx, DB& db) {
  auto rows = db.Query(ctx, "SELECT COUNT(*) FROM pragma_table_info('agent_members') WHERE name = 'owner_account_id'");
  if (!rows.ok()) return rows.err;
  if (!rows.value.Next()) return rows.value.Err() ? rows.value.Err() : ErrNoRows();
  std::int64_t n = rows.value.Int(0);
  rows.value = Rows();
  if (n > 0) return Error();

  auto tx = db.Begin(ctx);
  if (!tx.ok()) return tx.err;
  Tx& t = tx.value;
  if (auto r = t.Exec("ALTER TABLE agent_members ADD COLUMN follow_account_id INTEGER NOT NULL DEFAULT 0");
      !r.ok() && !contains(r.err, "duplicate column name")) {
    return r.err;  // Tx rolls back as it goes
  }
  // Rows of the old table may hold NULL where the new layout has NOT NULL: they take the
  // column's default, so that no member is lost.
  const std::string create_v2 = agentMembersTableSQL("agent_members_v2");
  const char* steps[] = {
      create_v2.c_str(),
      R"SQL(INSERT OR IGNORE INTO agent_members_v2 (owner_account_id, member_id, login_id, login_name, user_type,
  level_name, up_login_id, up_org_id, credit, left_credit, online, is_locked, agent_id, create_date, sync_at,
  bet_mode, bet_ratio, bet_enabled, follow_account_id)
SELECT 0, COALESCE(member_id, ''), COALESCE(login_id, ''), COALESCE(login_name, ''), COALESCE(user_type, ''),
  COALESCE(level_name, ''), COALESCE(up_login_id, ''), COALESCE(up_org_id, ''), COALESCE(credit, ''),
  COALESCE(left_credit, ''), COALESCE(online, 0), COALESCE(is_locked, 0), COALESCE(agent_id, ''),
  COALESCE(create_date, ''), COALESCE(sync_at, ''), COALESCE(bet_mode, 'follow'), COALESCE(bet_ratio, '1'),
  COALESCE(bet_enabled, 0), COALESCE(follow_account_id, 0)
FROM agent_members ORDER BY id)SQL",
      "DROP TABLE agent_members",
      "ALTER TABLE agent_members_v2 RENAME TO agent_members",
      "CREATE INDEX IF NOT EXISTS idx_agent_members_enabled ON agent_members(bet_enabled, login_id)",
      kOwnerIndex,
  };
  for (const char* s : steps) {
    if (auto r = t.Exec(s); !r.ok()) return r.err;
  }
  return t.Commit();
}

Error migrateFollowedSourceOrders(const Context& ctx, DB& db) {
  auto rows = db.Query(ctx, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'followed_source_orders'");
  if (!rows.ok()) return rows.err;
  if (!rows.value.Next()) return rows.value.Err() ? rows.value.Err() : ErrNoRows();
  const bool exists = rows.value.Int(0) > 0;
  rows.value = Rows();
  if (!exists) {
    auto tx = db.Begin(ctx);
    if (!tx.ok()) return tx.err;
    for (const char* s : {kFollowedSourceOrders, kFollowedSourceOrdersSeed}) {
      if (auto r = tx.value.Exec(s); !r.ok()) return r.err;
    }
    if (auto e = tx.value.Commit()) return e;
  }
  if (auto r = db.Exec(ctx, kFollowedSourceOrdersAge); !r.ok()) return r.err;
  return Error();
}

Error applyMigrations(const Context& ctx, DB& db) {
  if (auto e = migrateAgentMembersOwner(ctx, db)) return e;
  if (auto r = db.Exec(ctx, kOwnerIndex); !r.ok()) return r.err;
  int row = 0;
  for (const auto& a : kAdditions) {
    ++row;
    if (row == 9) {
      if (auto r = db.Exec(ctx, kFollowAccIndex); !r.ok()) return r.err;
    }
    std::string sql = std::string("ALTER TABLE ") + a.table + " ADD COLUMN " + a.column + " " + a.type;
    auto r = db.Exec(ctx, sql);
    if (r.ok() || contains(r.err, "duplicate column name")) continue;
    if (a.missing_table_ok && contains(r.err, "no such table")) continue;
    return r.err;
  }
  if (auto r = db.Exec(ctx, kBetSendRecords); !r.ok()) return r.err;
  if (auto r = db.Exec(ctx, kBetSendRecordsKey); !r.ok()) return r.err;
  // The items of each claim, kept from the claim on; claims made before keep ''.
  if (auto r = db.Exec(ctx, "ALTER TABLE bet_send_records ADD COLUMN items_json TEXT NOT NULL DEFAULT ''");
      !r.ok() && !contains(r.err, "duplicate column name")) {
    return r.err;
  }
  // The issue as the site wrote it, so a look-up asks the site's lists for that text; claims
  // made before keep '' and are looked up by the stored number.
  if (auto r = db.Exec(ctx, "ALTER TABLE bet_send_records ADD COLUMN site_issue TEXT NOT NULL DEFAULT ''");
      !r.ok() && !contains(r.err, "duplicate column name")) {
    return r.err;
  }
  // What a claim writes once placed (order-log columns, settings it moves); '' for none.
  if (auto r = db.Exec(ctx, "ALTER TABLE bet_send_records ADD COLUMN on_placed TEXT NOT NULL DEFAULT ''");
      !r.ok() && !contains(r.err, "duplicate column name")) {
    return r.err;
  }
  if (auto r = db.Exec(ctx, kBetSendRecordsOpen); !r.ok()) return r.err;
  if (auto e = migrateFollowedSourceOrders(ctx, db)) return e;
  return Error();
}

void applyFixups(const Context& ctx, DB& db) {
  auto exec = [&](const char* sql) { (void)db.Exec(ctx, sql); };
  exec("UPDATE mv_users SET bet_mode = 'follow' WHERE bet_mode IS NULL OR TRIM(bet_mode) = ''");
  exec("UPDATE mv_users SET bet_ratio = '1' WHERE bet_ratio IS NULL OR TRIM(bet_ratio) = ''");
  exec("UPDATE tg_users SET bet_mode = 'follow' WHERE bet_mode IS NULL OR TRIM(bet_mode) = ''");
  exec("UPDATE tg_users SET bet_ratio = '1' WHERE bet_ratio IS NULL OR TRIM(bet_ratio) = ''");

  // Ratios were once percentages with 100 as the default; the default became 1. Runs once.
  std::string done;
  if (auto rows = db.Query(ctx, "SELECT value FROM app_settings WHERE key = 'bet_ratio_default_migrated_v1'");
      rows.ok() && rows.value.Next()) {
    done = rows.value.Text(0);
  }
  if (trimSpaces(done) != "1") {
    exec("UPDATE mv_users SET bet_ratio = '1' WHERE TRIM(bet_ratio) = '100'");
    exec("UPDATE tg_users SET bet_ratio = '1' WHERE TRIM(bet_ratio) = '100'");
    exec("INSERT INTO app_settings(key, value, updated_at) VALUES('bet_ratio_default_migrated_v1', '1', datetime('now')) "
         "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at");
  }

  exec("UPDATE accounts SET bet_mode = 'tg_bet' WHERE TRIM(bet_mode) IN ('tg_reverse', 'tg_follow')");
  exec("UPDATE accounts SET bet_env = 'real' WHERE bet_env IS NULL OR TRIM(bet_env) = ''");
  exec("UPDATE accounts SET random_bet_config = "
       "(SELECT p.config_json FROM random_bet_plans p WHERE p.account_id = accounts.id ORDER BY p.id LIMIT 1) "
       "WHERE EXISTS (SELECT 1 FROM random_bet_plans p WHERE p.account_id = accounts.id) "
       "AND (random_bet_config IS NULL OR TRIM(random_bet_config) IN ('', '{}'))");
}

}  // namespace vo28::db
