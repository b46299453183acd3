/*
 * Creates the tables and indexes of app.db and cleans lottery_draws so its unique indexes can be
 * built on a file that already holds duplicate draws. Open makes the file owner-only when new,
 * opens one connection as a check, then runs applySchema, applyMigrations and applyFixups in that
 * order and starts the statistics task; an error from the check, the schema or the migrations
 * closes the DB. applySchema works on a single leased connection: the head script, then the
 * guarded draw clean-up and its indexes, then the two tail scripts. The draw key's SQL is
 * assembled at compile time from macros, so the clean-up and the index use identical expressions.
 */
#include "db/open.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace vo28::db {

namespace {

// Tables and the indexes that come before the draw clean-up.
// The layout of agent_members, shared with the migration that rebuilds the table.
constexpr const char* kAgentMembersColumns = R"SQL(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  owner_account_id INTEGER NOT NULL DEFAULT 0,
  member_id TEXT NOT NULL,
  login_id TEXT NOT NULL DEFAULT '',
  login_name TEXT NOT NULL DEFAULT '',
  user_type TEXT NOT NULL DEFAULT '',
  level_name TEXT NOT NULL DEFAULT '',
  up_login_id TEXT NOT NULL DEFAULT '',
  up_org_id TEXT NOT NULL DEFAULT '',
  credit TEXT NOT NULL DEFAULT '',
  left_credit TEXT NOT NULL DEFAULT '',
  online INTEGER NOT NULL DEFAULT 0,
  is_locked INTEGER NOT NULL DEFAULT 0,
  agent_id TEXT NOT NULL DEFAULT '',
  create_date TEXT NOT NULL DEFAULT '',
  sync_at TEXT NOT NULL DEFAULT '',
  bet_mode TEXT NOT NULL DEFAULT 'follow',
  bet_ratio TEXT NOT NULL DEFAULT '1',
  bet_enabled INTEGER NOT NULL DEFAULT 0,
  follow_account_id INTEGER NOT NULL DEFAULT 0,
  UNIQUE(owner_account_id, member_id)
)SQL";

// Every statement uses IF NOT EXISTS, so rerunning it at each opening leaves existing objects
// alone; an existing table also keeps its columns, so a column added to this text reaches only
// newly created files.
constexpr const char* kSchemaHead = R"SQL(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL,
  password TEXT NOT NULL,
  url TEXT NOT NULL,
  lottery_type TEXT,
  pan TEXT,
  token TEXT,
  cf_bm TEXT,
  member_logout_id TEXT,
  quota_amount TEXT,
  unsettled_amount TEXT,
  query_result TEXT,
  query_at TEXT,
  connection_status TEXT,
  bet_env TEXT,
  stop_loss_real TEXT,
  stop_profit_real TEXT,
  stop_loss_sim TEXT,
  stop_profit_sim TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS lottery_draws (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL,
  lottery_type TEXT NOT NULL,
  lottery_date TEXT NOT NULL,
  issue TEXT NOT NULL,
  draw_time TEXT NOT NULL,
  open_result TEXT NOT NULL,
  dayweek TEXT,
  status INTEGER,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE(account_id, lottery_type, lottery_date, issue)
);
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS tg_users (
  id INTEGER PRIMARY KEY,
  bot_id INTEGER NOT NULL,
  tg_user_id INTEGER NOT NULL DEFAULT 0,
  tg_chat_id INTEGER NOT NULL DEFAULT 0,
  username TEXT NOT NULL DEFAULT '',
  full_name TEXT NOT NULL DEFAULT '',
  usdt_balance TEXT NOT NULL DEFAULT '',
  commission_balance TEXT NOT NULL DEFAULT '',
  rebate_ratio TEXT NOT NULL DEFAULT '',
  blocked INTEGER NOT NULL DEFAULT 0,
  exclude_from_report INTEGER NOT NULL DEFAULT 0,
  bet_mode TEXT NOT NULL DEFAULT 'follow',
  bet_ratio TEXT NOT NULL DEFAULT '1',
  bet_enabled INTEGER NOT NULL DEFAULT 0,
  created_at_raw TEXT NOT NULL DEFAULT '',
  updated_at_raw TEXT NOT NULL DEFAULT '',
  sync_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS mv_users (
  user_id INTEGER PRIMARY KEY,
  account TEXT NOT NULL DEFAULT '',
  nick_name TEXT NOT NULL DEFAULT '',
  tg_account TEXT NOT NULL DEFAULT '',
  balance TEXT NOT NULL DEFAULT '',
  commission_balance TEXT NOT NULL DEFAULT '',
  internal_user INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '',
  bet_mode TEXT NOT NULL DEFAULT 'follow',
  bet_ratio TEXT NOT NULL DEFAULT '1',
  bet_enabled INTEGER NOT NULL DEFAULT 0,
  created_at_raw TEXT NOT NULL DEFAULT '',
  updated_at_raw TEXT NOT NULL DEFAULT '',
  sync_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS random_bet_plans (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  config_json TEXT NOT NULL DEFAULT '{}',
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS ai_auto_bet_orders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL,
  lottery_type TEXT NOT NULL,
  issue TEXT NOT NULL,
  key_code TEXT NOT NULL,
  bet_env TEXT NOT NULL DEFAULT 'real',
  amount TEXT NOT NULL DEFAULT '',
  odds TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_lottery_draws_lookup ON lottery_draws(account_id, lottery_type, lottery_date, draw_time DESC);
CREATE INDEX IF NOT EXISTS idx_tg_users_bot_id ON tg_users(bot_id);
CREATE INDEX IF NOT EXISTS idx_random_bet_plans_account ON random_bet_plans(account_id);
CREATE INDEX IF NOT EXISTS idx_ai_auto_bet_orders_lookup ON ai_auto_bet_orders(account_id, lottery_type, issue, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_ai_auto_bet_orders_account_time ON ai_auto_bet_orders(account_id, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_lottery_draws_issue ON lottery_draws(account_id, lottery_type, issue);
CREATE INDEX IF NOT EXISTS idx_ai_auto_bet_orders_created ON ai_auto_bet_orders(created_at DESC);
-- The AI bet review reads an account's newest orders of one lottery type.
CREATE INDEX IF NOT EXISTS idx_ai_auto_bet_orders_review ON ai_auto_bet_orders(account_id, lottery_type, id);
)SQL";

// The identity of a draw for the numeric unique index: account, lottery type compared
// upper-cased and trimmed, a digit-only issue by its integer value, any other issue by its
// trimmed text. The clean-up and the index share these expressions.
// A digit-only issue past 64 bits has no integer value (SQLite's CAST saturates, so two such
// issues would meet at 9223372036854775807): its key is its digits without leading zeros.
#define VO28_DIGITS_ONLY(x) "(TRIM(" x ") <> '' AND TRIM(" x ") NOT GLOB '*[^0-9]*')"
// Trims spaces, then every leading zero: " 0042 " becomes "42", and "000" becomes the empty
// string.
#define VO28_STRIPPED(x) "LTRIM(TRIM(" x "), '0')"
// Compares by length first, then as text, which for equal-length digit strings follows numeric
// order: "9223372036854775808" has 19 digits but sorts above the limit and fails, and any 20-digit
// issue fails on length; leading zeros don't count since the stripped form is measured.
#define VO28_FITS_64(x)                                                                     \
  "(LENGTH(" VO28_STRIPPED(x) ") < 19 OR (LENGTH(" VO28_STRIPPED(x) ") = 19 AND " VO28_STRIPPED(x) \
  " <= '9223372036854775807'))"
// Worked keys: issues "0042" and " 42" with types "abc " and "ABC" both give (account, "ABC", 42,
// ''), so they count as one draw; "A12" gives integer 0 with text "A12"; a 20-digit issue
// saturates the integer and is told apart by its stripped digits in the fourth column.
#define VO28_NUM_KEY                                                                    \
  "account_id, UPPER(TRIM(lottery_type)), CAST(TRIM(issue) AS INTEGER), "              \
  "(CASE WHEN TRIM(issue) GLOB '*[^0-9]*' THEN TRIM(issue) WHEN NOT " VO28_FITS_64("issue") \
  " THEN " VO28_STRIPPED("issue") " ELSE '' END)"
// The numeric key's index as older versions made it (without the 64-bit test) is made again.
constexpr const char* kNumKeyMarker = "LTRIM";

// Two writings of one issue (leading zeros, letter case of the lottery type) made joins
// count a draw twice; every opening folds them into the newest row before the unique
// indexes are made. The deletes are skipped once their index exists: it already rules the
// duplicates out.
constexpr const char* kDeleteExactDuplicates =
    "DELETE FROM lottery_draws WHERE id NOT IN "
    "(SELECT MAX(id) FROM lottery_draws GROUP BY account_id, lottery_type, issue)";
// A unique index can't be created while duplicate rows exist, so this runs after the
// exact-duplicate delete.
constexpr const char* kCreateUnique =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_lottery_draws_unique ON lottery_draws(account_id, lottery_type, issue)";
// Keeps, for each numeric key, only the row with the highest id.
constexpr const char* kDeleteNumericDuplicates =
    "DELETE FROM lottery_draws WHERE id NOT IN (SELECT MAX(id) FROM lottery_draws GROUP BY " VO28_NUM_KEY ")";
// A digit-only issue differs from its integer's text only with a leading zero or a space at
// either end; those cheap tests come first so that the scan of a large table, which runs at
// every opening, stays on the covering unique index. An issue past 64 bits is left as it is.
constexpr const char* kRewriteIssues =
    "UPDATE lottery_draws SET issue = CAST(CAST(TRIM(issue) AS INTEGER) AS TEXT) WHERE id IN ("
    "SELECT id FROM lottery_draws WHERE (issue GLOB '0?*' OR issue GLOB ' *' OR issue GLOB '* ') "
    "AND " VO28_DIGITS_ONLY("issue") " AND " VO28_FITS_64("issue")
    " AND issue <> CAST(CAST(TRIM(issue) AS INTEGER) AS TEXT))";
// Its stored statement contains "LTRIM" through VO28_STRIPPED; dropOutdatedIndex relies on that
// text to tell it from the older index.
constexpr const char* kCreateUniqueNum =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_lottery_draws_unique_num ON lottery_draws(" VO28_NUM_KEY ")";
// SQLite uses an expression index only for queries that write the same expression, here
// CAST(TRIM(issue) AS INTEGER) beside the upper-cased, trimmed type.
constexpr const char* kCreateIssueNum =
    "CREATE INDEX IF NOT EXISTS idx_lottery_draws_issue_num ON lottery_draws("
    "account_id, UPPER(TRIM(lottery_type)), CAST(TRIM(issue) AS INTEGER))";

constexpr const char* kSchemaTail = R"SQL(
CREATE TABLE IF NOT EXISTS sim_bet_records (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL,
  username TEXT NOT NULL DEFAULT '',
  lottery_type TEXT NOT NULL,
  issue TEXT NOT NULL,
  bet_mode TEXT NOT NULL DEFAULT '',
  key_code TEXT NOT NULL,
  odds TEXT NOT NULL DEFAULT '',
  amount TEXT NOT NULL DEFAULT '',
  total_amount TEXT NOT NULL DEFAULT '',
  round_no INTEGER NOT NULL DEFAULT 1,
  hit_status TEXT NOT NULL DEFAULT '',
  profit TEXT NOT NULL DEFAULT '0',
  status TEXT NOT NULL DEFAULT '模拟投注',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  resolved_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_sim_bet_records_lookup ON sim_bet_records(account_id, lottery_type, issue, status, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_sim_bet_records_account_time ON sim_bet_records(account_id, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_sim_bet_records_created ON sim_bet_records(created_at DESC);
-- Only the pending records: a settlement pass finds them without reading the settled history.
CREATE INDEX IF NOT EXISTS idx_sim_bet_records_pending ON sim_bet_records(account_id, lottery_type, issue, hit_status)
  WHERE TRIM(hit_status) = '';
-- Issues as numbers: the home order tables read the orders of a few issues of every account.
CREATE INDEX IF NOT EXISTS idx_sim_bet_records_issue_num ON sim_bet_records(CAST(TRIM(issue) AS INTEGER));
CREATE INDEX IF NOT EXISTS idx_ai_auto_bet_orders_issue_num ON ai_auto_bet_orders(CAST(TRIM(issue) AS INTEGER));
-- The AI bet review reads an account's newest records of one lottery type.
CREATE INDEX IF NOT EXISTS idx_sim_bet_records_review ON sim_bet_records(account_id, lottery_type, id);
)SQL";

// Begins with an index on agent_members, so it must run after that table is created.
constexpr const char* kSchemaTail2 = R"SQL(
CREATE INDEX IF NOT EXISTS idx_agent_members_enabled ON agent_members(bet_enabled, login_id);
CREATE TABLE IF NOT EXISTS agent_accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  line TEXT NOT NULL DEFAULT '',
  account TEXT NOT NULL DEFAULT '',
  password TEXT NOT NULL DEFAULT '',
  browser_cookie TEXT NOT NULL DEFAULT '',
  session_json TEXT NOT NULL DEFAULT '',
  uid TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '',
  login_at TEXT NOT NULL DEFAULT '',
  last_sync_at TEXT NOT NULL DEFAULT '',
  member_count INTEGER NOT NULL DEFAULT 0,
  auto_sync INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_agent_accounts_line_account ON agent_accounts(line, account);
CREATE TABLE IF NOT EXISTS external_bet_orders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  platform_user_id INTEGER NOT NULL DEFAULT 0,
  account TEXT NOT NULL DEFAULT '',
  game_code TEXT NOT NULL DEFAULT '',
  issue TEXT NOT NULL DEFAULT '',
  local_issue TEXT NOT NULL DEFAULT '',
  order_no TEXT NOT NULL DEFAULT '',
  dedupe_key TEXT NOT NULL DEFAULT '',
  game_type TEXT NOT NULL DEFAULT '',
  play_type TEXT NOT NULL DEFAULT '',
  play_subtype TEXT NOT NULL DEFAULT '',
  play_path TEXT NOT NULL DEFAULT '',
  bet_amount TEXT NOT NULL DEFAULT '',
  play_item_rate TEXT NOT NULL DEFAULT '',
  created_at_raw TEXT NOT NULL DEFAULT '',
  saved_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE(source, dedupe_key)
);
CREATE INDEX IF NOT EXISTS idx_external_bet_orders_issue ON external_bet_orders(source, local_issue);
)SQL";

// Step yields true when a row comes back, so the result is whether an index of that name is listed
// in sqlite_master; the uncached statement is finalised when st leaves scope.
Result<bool> indexExists(Conn& c, const char* name) {
  auto st = c.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?");
  if (!st.ok()) return st.err;
  if (auto e = st.value.Bind({name})) return e;
  return st.value.Step();
}

// Drops index `name` when its stored statement lacks `marker` (made by an older version).
Error dropOutdatedIndex(Conn& c, const char* name, const char* marker) {
  // Returns a row only for an existing index whose stored text lacks the marker; a missing index
  // yields no row and nothing is dropped.
  auto st = c.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1 AND instr(sql, ?2) = 0");
  if (!st.ok()) return st.err;
  if (auto e = st.value.Bind({name, marker})) return e;
  auto old = st.value.Step();
  // Finished before the DROP, which SQLite refuses while a read statement on the schema is still
  // pending.
  st.value.Close();
  if (!old.ok()) return old.err;
  // No outdated index: nothing to drop.
  if (!old.value) return Error();
  return c.Exec(std::string("DROP INDEX ") + name);
}

}  // namespace

Error applySchema(const Context& ctx, DB& db) {
  // One lease for every step; the connection is held until applySchema returns.
  auto lease = db.Acquire(ctx);
  if (!lease.ok()) return lease.err;
  Conn& c = lease.value.conn();
  if (auto e = c.ExecScript(kSchemaHead)) return e;

  // The exact-duplicate delete scans the whole table, so it runs only while the index is missing;
  // once the index exists, no such duplicates can be inserted.
  auto has = indexExists(c, "idx_lottery_draws_unique");
  if (!has.ok()) return has.err;
  if (!has.value) {
    if (auto e = c.Exec(kDeleteExactDuplicates)) return e;
  }
  if (auto e = c.Exec(kCreateUnique)) return e;
  // Dropping first makes the check below find no index, so the numeric delete runs again before
  // the new index is built.
  if (auto e = dropOutdatedIndex(c, "idx_lottery_draws_unique_num", kNumKeyMarker)) return e;
  has = indexExists(c, "idx_lottery_draws_unique_num");
  if (!has.ok()) return has.err;
  if (!has.value) {
    if (auto e = c.Exec(kDeleteNumericDuplicates)) return e;
  }
  // Safe to run only after the numeric delete (or under its index): no two rows share a numeric
  // key, so rewriting "0042" to "42" can't collide with an existing "42" in the exact unique
  // index.
  if (auto e = c.Exec(kRewriteIssues)) return e;
  // Made after the rewrite, so both the index and its key read already-normalised issues.
  if (auto e = c.Exec(kCreateUniqueNum)) return e;
  if (auto e = c.Exec(kCreateIssueNum)) return e;

  if (auto e = c.ExecScript(kSchemaTail)) return e;
  // Passing "IF NOT EXISTS agent_members" as the name yields "CREATE TABLE IF NOT EXISTS
  // agent_members (...)" while sharing the column text with the rebuilding migration.
  if (auto e = c.Exec(agentMembersTableSQL("IF NOT EXISTS agent_members"))) return e;
  return c.ExecScript(kSchemaTail2);
}

std::string agentMembersTableSQL(std::string_view name) {
  // The name goes in unquoted, so it may carry clauses such as IF NOT EXISTS.
  return "CREATE TABLE " + std::string(name) + " (" + kAgentMembersColumns + ")";
}

Result<std::unique_ptr<DB>> Open(const Context& ctx, const std::string& path) {
  // The database holds the operator's data: a new file is private to the user (SQLite gives
  // its -wal and -shm files the same permissions).
  if (int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  // fail closes the DB before handing the error back, so every early return leaves nothing open.
  auto db = std::make_unique<DB>(path);
  auto fail = [&](Error e) -> Result<std::unique_ptr<DB>> {
    db->Close();
    return e;
  };
  {
    // The lease ends at the closing brace, so the check holds no connection during the later
    // steps.
    auto probe = db->Acquire(ctx);  // opens the file with its pragmas
    if (!probe.ok()) return fail(probe.err);
  }
  if (auto e = applySchema(ctx, *db)) return fail(e);
  if (auto e = applyMigrations(ctx, *db)) return fail(e);
  // Returns nothing, so nothing it does can make Open fail.
  applyFixups(ctx, *db);
  // Reached only after the schema and migrations succeed; Open returns without waiting for the
  // delayed task.
  startAnalyzeTask(ctx, *db);
  return db;
}

}  // namespace vo28::db
