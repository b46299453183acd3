/*
 * Tests Open, which creates or upgrades the application database. A new file gets every table,
 * column and index. Older layouts built with RawExec are migrated, duplicate draws are merged and
 * their issues rewritten, and one-time fix-ups are marked in app_settings so a second Open changes
 * nothing. The OpenTest fixture gives each test a fresh app.db in a TempDir and a VirtualTime
 * clock, and q reads that file back as text. Later tests check that analyzeIfStale runs only when
 * its stored time is a day old, and that Open's delayed refresh fires after eight virtual seconds
 * unless Close comes first.
 */
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clock/clock.h"
#include "core/context.h"
#include "core/time_source.h"
#include "db/db_testing.h"
#include "db/open.h"

namespace vo28::db {
namespace {

using testing::RawExec;
using testing::RawQuery;
using testing::TempDir;

// A virtual clock keeps the delayed statistics refresh from ever firing in these tests.
class OpenTest : public ::testing::Test {
 protected:
  // Opens path_ with the fixture's clock. A failure is recorded as a test failure with the error
  // text, and callers still check the returned pointer before using it.
  std::unique_ptr<DB> open() {
    auto r = Open(Context::Background(vt_), path_);
    EXPECT_TRUE(r.ok()) << r.err.message();
    return std::move(r.value);
  }
  std::string q(const std::string& sql) { return RawQuery(path_, sql); }

  VirtualTime vt_;
  TempDir dir_;
  // Relies on dir_ being declared above it, because members are initialised in declaration order.
  // The file itself is made by the first Open or RawExec.
  std::string path_ = dir_.file("app.db");
};

// Column names of a table in cid order, joined by commas, so a whole layout is compared as one
// string. A missing table reads "NULL", because group_concat over no rows yields NULL.
std::string columns(const std::string& file, const std::string& table) {
  return RawQuery(file, "SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info('" + table +
                            "') ORDER BY cid)");
}

TEST_F(OpenTest, NewDatabaseHasEveryTableColumnAndIndex) {
  auto db = open();
  ASSERT_TRUE(db);
  // Order of columns in a new file. In a migrated file, added columns come after the old ones
  // instead, as the accounts order in OlderDatabaseIsMigratedAndRepaired shows.
  const std::map<std::string, std::string> want = {
      {"accounts",
       "id,username,password,url,lottery_type,pan,token,cf_bm,member_logout_id,quota_amount,unsettled_amount,"
       "query_result,query_at,connection_status,bet_env,stop_loss_real,stop_profit_real,stop_loss_sim,"
       "stop_profit_sim,created_at,bet_mode,bet_status,random_bet_config,proxy,browser_cookie,browser_ua"},
      {"lottery_draws", "id,account_id,lottery_type,lottery_date,issue,draw_time,open_result,dayweek,status,created_at"},
      {"app_settings", "key,value,updated_at"},
      {"tg_users",
       "id,bot_id,tg_user_id,tg_chat_id,username,full_name,usdt_balance,commission_balance,rebate_ratio,blocked,"
       "exclude_from_report,bet_mode,bet_ratio,bet_enabled,created_at_raw,updated_at_raw,sync_at"},
      {"mv_users",
       "user_id,account,nick_name,tg_account,balance,commission_balance,internal_user,status,bet_mode,bet_ratio,"
       "bet_enabled,created_at_raw,updated_at_raw,sync_at"},
      {"random_bet_plans", "id,account_id,name,config_json,enabled,created_at,updated_at"},
      {"ai_auto_bet_orders",
       "id,account_id,lottery_type,issue,key_code,bet_env,amount,odds,created_at,follow_mode,source_user,voided"},
      {"sim_bet_records",
       "id,account_id,username,lottery_type,issue,bet_mode,key_code,odds,amount,total_amount,round_no,hit_status,"
       "profit,status,created_at,resolved_at,follow_mode,source_user,voided"},
      {"agent_members",
       "id,owner_account_id,member_id,login_id,login_name,user_type,level_name,up_login_id,up_org_id,credit,"
       "left_credit,online,is_locked,agent_id,create_date,sync_at,bet_mode,bet_ratio,bet_enabled,follow_account_id"},
      {"agent_accounts",
       "id,line,account,password,browser_cookie,session_json,uid,status,login_at,last_sync_at,member_count,"
       "auto_sync,created_at"},
      {"external_bet_orders",
       "id,source,platform_user_id,account,game_code,issue,local_issue,order_no,dedupe_key,game_type,play_type,"
       "play_subtype,play_path,bet_amount,play_item_rate,created_at_raw,saved_at"},
      {"bet_send_records",
       "id,account_id,lottery_type,issue,plane,part,bet_num,state,detail,created_at,updated_at,items_json,site_issue,on_placed"},
      {"followed_source_orders", "account_id,source,dedupe_key,local_issue,saved_at"},
  };
  for (const auto& [table, cols] : want) EXPECT_EQ(columns(path_, table), cols) << table;
  // Thirteen tables: the eleven checked by the init-db program test, plus bet_send_records and
  // followed_source_orders. The LIKE leaves out SQLite's own tables such as sqlite_sequence.
  EXPECT_EQ(q("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), "13");
  // Only indexes named idx_ are listed, so SQLite's automatic indexes for UNIQUE constraints do
  // not enter. Sorting by name in the subquery keeps the joined string stable.
  EXPECT_EQ(q("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND name "
              "LIKE 'idx_%' ORDER BY name)"),
            "idx_agent_accounts_line_account,idx_agent_members_enabled,idx_agent_members_follow_acc,"
            "idx_agent_members_owner,idx_ai_auto_bet_orders_account_time,idx_ai_auto_bet_orders_created,"
            "idx_ai_auto_bet_orders_issue_num,idx_ai_auto_bet_orders_lookup,idx_ai_auto_bet_orders_review,"
            "idx_bet_send_records_key,idx_bet_send_records_open,idx_external_bet_orders_issue,idx_followed_source_orders_age,"
            "idx_lottery_draws_issue,"
            "idx_lottery_draws_issue_num,idx_lottery_draws_lookup,idx_lottery_draws_unique,"
            "idx_lottery_draws_unique_num,idx_random_bet_plans_account,idx_sim_bet_records_account_time,"
            "idx_sim_bet_records_created,idx_sim_bet_records_issue_num,idx_sim_bet_records_lookup,idx_sim_bet_records_pending,"
            "idx_sim_bet_records_review,idx_tg_users_bot_id");
  // Defaults of a bare row, and the ratio fix-up's marker.
  RawExec(path_, "INSERT INTO sim_bet_records (account_id, lottery_type, issue, key_code) VALUES (1, 'T', '1', 'K')");
  // resolved_at reads as an empty field rather than "NULL", so its default is an empty text.
  // round_no defaults to 1, profit to 0, and voided to 0.
  EXPECT_EQ(q("SELECT round_no, profit, status, resolved_at, voided FROM sim_bet_records"), "1|0|模拟投注||0");
  // Even a new file carries the marker, so the ratio fix-up is recorded as done from the start.
  EXPECT_EQ(q("SELECT value FROM app_settings WHERE key = 'bet_ratio_default_migrated_v1'"), "1");
  // Read over RawQuery's own connection: WAL mode is stored in the file, so it shows on any later
  // connection.
  EXPECT_EQ(q("PRAGMA journal_mode"), "wal");
}

// An older draws table without the unique indexes, holding the duplicates that they forbid.
constexpr const char* kOldDraws = R"SQL(
CREATE TABLE lottery_draws (
  id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL, lottery_type TEXT NOT NULL,
  lottery_date TEXT NOT NULL, issue TEXT NOT NULL, draw_time TEXT NOT NULL, open_result TEXT NOT NULL,
  dayweek TEXT, status INTEGER, created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE(account_id, lottery_type, lottery_date, issue));
)SQL";

// Each case builds its own file with the older draws table, whose UNIQUE on account, type, date
// and issue lets the same draw in under different writings. The file is opened once, and the rows
// left are listed by id.
TEST_F(OpenTest, DrawCleanUpKeepsTheNewestWritingOfEachIssue) {
  struct Row {
    int account;
    const char* type;
    const char* date;
    const char* issue;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::string want;  // id|lottery_type|issue of the rows left, by id
  };
  // Rows get ids 1, 2, 3 in case order, and the newest is the higher id. In the second case row 2
  // ('03494204', later date) wins over row 1 and is written back as '3494204'. ' 0012 ' becomes
  // '12', '0000' becomes '0', and 'A-01' is kept as written. Types match regardless of case and
  // surrounding spaces, but the survivor keeps its own writing ('JND282 '). '09223372036854775807'
  // is the int64 maximum and is rewritten; one more stays as is.
  const std::vector<Case> cases = {
      {"leading zeros", {{1, "JND282", "d1", "03494204"}, {1, "JND282", "d1", "3494204"}}, "2|JND282|3494204"},
      {"newer with zeros wins and is rewritten", {{1, "JND282", "d1", "3494204"}, {1, "JND282", "d2", "03494204"}},
       "2|JND282|3494204"},
      {"letter case of the type", {{1, "jnd282", "d1", "3494204"}, {1, "JND282", "d1", "3494204"}}, "2|JND282|3494204"},
      {"same issue under two dates", {{1, "JND282", "d1", "77"}, {1, "JND282", "d2", "77"}}, "2|JND282|77"},
      {"lone issue with zeros and spaces", {{1, "JND282", "d1", " 0012 "}}, "1|JND282|12"},
      {"all zeros", {{1, "JND282", "d1", "0000"}}, "1|JND282|0"},
      {"same non-digit issue", {{1, "JND282", "d1", "A-01"}, {1, "JND282", "d2", "A-01"}}, "2|JND282|A-01"},
      {"non-digit issue under types differing in case and spaces",
       {{1, "jnd282", "d1", "A 01"}, {1, "JND282 ", "d1", "A 01"}}, "2|JND282 |A 01"},
      {"other accounts and types stay", {{1, "JND282", "d1", "5"}, {2, "JND282", "d1", "5"}, {1, "JND28WEB", "d1", "5"}},
       "1|JND282|5\n2|JND282|5\n3|JND28WEB|5"},
      // Past 64 bits there is no integer to write: the issue stays as it is, and two of them
      // stay two draws.
      {"issues past 64 bits with a leading zero stay",
       {{1, "JND282", "d1", "012345678901234567890123"}, {1, "JND282", "d1", "012345678901234567890124"}},
       "1|JND282|012345678901234567890123\n2|JND282|012345678901234567890124"},
      {"issues past 64 bits without a leading zero stay two",
       {{1, "JND282", "d1", "12345678901234567890123"}, {1, "JND282", "d1", "12345678901234567890124"}},
       "1|JND282|12345678901234567890123\n2|JND282|12345678901234567890124"},
      {"one long issue written with and without zeros",
       {{1, "JND282", "d1", "0012345678901234567890123"}, {1, "JND282", "d2", "12345678901234567890123"}},
       "2|JND282|12345678901234567890123"},
      {"largest 64-bit issue is rewritten, the next one stays",
       {{1, "JND282", "d1", "09223372036854775807"}, {1, "JND282", "d1", "09223372036854775808"}},
       "1|JND282|9223372036854775807\n2|JND282|09223372036854775808"},
  };
  for (const auto& c : cases) {
    // A fresh TempDir per case keeps the files apart, and each one is removed at the end of its
    // iteration.
    TempDir dir;
    std::string file = dir.file("app.db");
    // Each row is appended as an INSERT after the CREATE TABLE, so RawExec runs the whole fixture
    // as one script.
    std::string sql = kOldDraws;
    for (const auto& r : c.rows) {
      sql += "INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) VALUES (" +
             std::to_string(r.account) + ", '" + r.type + "', '" + r.date + "', '" + r.issue + "', 't', '1,2,3');";
    }
    RawExec(file, sql);
    auto db = Open(Context::Background(vt_), file);
    ASSERT_TRUE(db.ok()) << c.name << ": " << db.err.message();
    // Close ends this connection before RawQuery reads the file over a new one.
    db.value->Close();
    EXPECT_EQ(RawQuery(file, "SELECT id, lottery_type, issue FROM lottery_draws ORDER BY id"), c.want) << c.name;
  }
}

// A database whose numeric issue index was made before issues past 64 bits had a key of their
// own: the index is made again, and two such issues can both be stored.
TEST_F(OpenTest, AnOlderNumericIssueIndexIsMadeAgain) {
  TempDir dir;
  std::string file = dir.file("app.db");
  // The older index keys an issue by CAST(TRIM(issue) AS INTEGER), plus its text only when that
  // text has a non-digit. A digit-only issue past 64 bits therefore has no key of its own beyond
  // the cast.
  RawExec(file, std::string(kOldDraws) +
                    "CREATE UNIQUE INDEX idx_lottery_draws_unique_num ON lottery_draws(account_id, "
                    "UPPER(TRIM(lottery_type)), CAST(TRIM(issue) AS INTEGER), "
                    "(CASE WHEN TRIM(issue) GLOB '*[^0-9]*' THEN TRIM(issue) ELSE '' END));"
                    "INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) "
                    "VALUES (1, 'JND282', 'd1', '12345678901234567890123', 't', '1,2,3');");
  for (int round = 0; round < 2; ++round) {  // the second opening finds the new index and keeps it
    auto db = Open(Context::Background(vt_), file);
    ASSERT_TRUE(db.ok()) << db.err.message();
    db.value->Close();
  }
  // The rebuilt definition is told apart by LTRIM in its stored SQL: the older one has TRIM but no
  // LTRIM.
  EXPECT_NE(RawQuery(file, "SELECT sql FROM sqlite_master WHERE name = 'idx_lottery_draws_unique_num'").find("LTRIM"),
            std::string::npos);
  // This issue differs from the stored one only in its last digit. The insert succeeding, and the
  // count reading 2, show that the rebuilt index gives it a separate key.
  RawExec(file,
          "INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) "
          "VALUES (1, 'JND282', 'd1', '12345678901234567890124', 't', '1,2,3');");
  EXPECT_EQ(RawQuery(file, "SELECT count(*) FROM lottery_draws"), "2");
}

// Send records made before claims kept their items: the column is added and the old claims
// keep '' (their items are unknown), so they still count for what they claim.
TEST_F(OpenTest, OlderSendRecordsGainAnEmptyItemsColumn) {
  TempDir dir;
  std::string file = dir.file("app.db");
  // The older table lacks items_json, site_issue and on_placed. Its single row in state 'unknown'
  // stands for a claim made before items were kept.
  RawExec(file,
          "CREATE TABLE bet_send_records (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL, "
          "lottery_type TEXT NOT NULL, issue TEXT NOT NULL, plane TEXT NOT NULL DEFAULT '', part TEXT NOT NULL "
          "DEFAULT '', bet_num TEXT NOT NULL DEFAULT '', state TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '', "
          "created_at TEXT NOT NULL DEFAULT (datetime('now')), updated_at TEXT NOT NULL DEFAULT (datetime('now')));"
          "INSERT INTO bet_send_records(account_id, lottery_type, issue, plane, state) "
          "VALUES (7, 'JND282', '3494204', 'main', 'unknown');");
  for (int round = 0; round < 2; ++round) {  // the second opening finds the column and keeps it
    auto db = Open(Context::Background(vt_), file);
    ASSERT_TRUE(db.ok()) << db.err.message();
    db.value->Close();
  }
  // The brackets tell '' from NULL: an empty text shows as [], while NULL would make the whole
  // concatenation NULL and print "NULL".
  EXPECT_EQ(RawQuery(file, "SELECT account_id, issue, plane, state, '[' || items_json || ']' FROM bet_send_records"),
            "7|3494204|main|unknown|[]");
}

// Rows of the eleven listed tables, each ordered by its first column, then every schema entry's
// type, name and SQL. Two equal dumps mean a reopen changed neither data nor layout.
std::string dump(const std::string& file) {
  std::string out;
  for (const char* t : {"accounts", "lottery_draws", "app_settings", "tg_users", "mv_users", "random_bet_plans",
                        "ai_auto_bet_orders", "sim_bet_records", "agent_members", "agent_accounts",
                        "external_bet_orders"}) {
    out += std::string(t) + ":\n" + RawQuery(file, std::string("SELECT * FROM ") + t + " ORDER BY 1") + "\n";
  }
  out += RawQuery(file, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
  return out;
}

// An older database: no owner per agent member, fewer account and order columns, follow
// settings that may be missing, ratios from the time they were percentages.
constexpr const char* kOldSchema = R"SQL(
CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL, password TEXT NOT NULL,
  url TEXT NOT NULL, token TEXT, cf_bm TEXT, created_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE random_bet_plans (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL,
  name TEXT NOT NULL DEFAULT '', config_json TEXT NOT NULL DEFAULT '{}', enabled INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (datetime('now')), updated_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE tg_users (id INTEGER PRIMARY KEY, bot_id INTEGER NOT NULL, tg_user_id INTEGER NOT NULL DEFAULT 0,
  tg_chat_id INTEGER NOT NULL DEFAULT 0, username TEXT NOT NULL DEFAULT '', full_name TEXT NOT NULL DEFAULT '',
  usdt_balance TEXT NOT NULL DEFAULT '', commission_balance TEXT NOT NULL DEFAULT '',
  rebate_ratio TEXT NOT NULL DEFAULT '', blocked INTEGER NOT NULL DEFAULT 0,
  exclude_from_report INTEGER NOT NULL DEFAULT 0, created_at_raw TEXT NOT NULL DEFAULT '',
  updated_at_raw TEXT NOT NULL DEFAULT '', sync_at TEXT NOT NULL DEFAULT (datetime('now')),
  bet_mode TEXT, bet_ratio TEXT);
CREATE TABLE mv_users (user_id INTEGER PRIMARY KEY, account TEXT NOT NULL DEFAULT '');
CREATE TABLE ai_auto_bet_orders (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL,
  lottery_type TEXT NOT NULL, issue TEXT NOT NULL, key_code TEXT NOT NULL, amount TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE agent_members (id INTEGER PRIMARY KEY AUTOINCREMENT, member_id TEXT NOT NULL UNIQUE,
  login_id TEXT NOT NULL DEFAULT '', login_name TEXT NOT NULL DEFAULT '', user_type TEXT NOT NULL DEFAULT '',
  level_name TEXT NOT NULL DEFAULT '', up_login_id TEXT NOT NULL DEFAULT '', up_org_id TEXT NOT NULL DEFAULT '',
  credit TEXT NOT NULL DEFAULT '', left_credit TEXT NOT NULL DEFAULT '', online INTEGER NOT NULL DEFAULT 0,
  is_locked INTEGER NOT NULL DEFAULT 0, agent_id TEXT NOT NULL DEFAULT '', create_date TEXT NOT NULL DEFAULT '',
  sync_at TEXT, bet_mode TEXT, bet_ratio TEXT, bet_enabled INTEGER);

INSERT INTO accounts (id, username, password, url) VALUES (1, 'a', 'p', 'u'), (2, 'b', 'p', 'u'), (3, 'c', 'p', 'u');
INSERT INTO random_bet_plans (account_id, config_json) VALUES (1, '{"plan":1}'), (1, '{"plan":2}'), (2, '{"plan":3}');
INSERT INTO tg_users (id, bot_id, bet_mode, bet_ratio) VALUES (1, 9, NULL, '100'), (2, 9, ' ', ' 100 '), (3, 9, 'reverse', '2.5');
INSERT INTO mv_users (user_id, account) VALUES (10, 'm');
INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, amount) VALUES (1, 'JND282', '5', 'DX1', '10');
INSERT INTO agent_members (member_id, login_id, credit, sync_at, bet_mode, bet_ratio, bet_enabled)
  VALUES ('m1', 'l1', '100', '2024-01-01 00:00:00', 'reverse', '3', 1), ('m2', 'l2', '5', NULL, NULL, NULL, NULL);
)SQL";

TEST_F(OpenTest, OlderDatabaseIsMigratedAndRepaired) {
  // In this layout, tg_users and agent_members store ratios such as '100' and ' 100 ' from when
  // they were percentages. Account 1 has two plans, account 2 has one, and account 3 has none.
  RawExec(path_, kOldSchema);
  // Account 2 already has a plan of its own; accounts 1 and 3 have none.
  RawExec(path_, "ALTER TABLE accounts ADD COLUMN random_bet_config TEXT; ALTER TABLE accounts ADD COLUMN bet_mode TEXT;"
                 "UPDATE accounts SET random_bet_config = ' {} ', bet_mode = ' tg_follow ' WHERE id = 1;"
                 "UPDATE accounts SET random_bet_config = '{\"own\":1}', bet_mode = 'TG_FOLLOW' WHERE id = 2;"
                 "UPDATE accounts SET bet_mode = 'tg_reverse' WHERE id = 3;");
  // Migration and repairs happen in this Open. Close releases the file before q reads it.
  auto db = open();
  ASSERT_TRUE(db);
  db->Close();

  // Account 1's blank ' {} ' config is replaced by its first plan's JSON, account 2 keeps its own
  // config, and account 3, having no plan, keeps NULL. ' tg_follow ' and 'tg_reverse' become
  // tg_bet while 'TG_FOLLOW' is left as written, and every account gets bet_env real.
  EXPECT_EQ(q("SELECT id, bet_mode, bet_env, random_bet_config FROM accounts ORDER BY id"),
            "1|tg_bet|real|{\"plan\":1}\n2|TG_FOLLOW|real|{\"own\":1}\n3|tg_bet|real|NULL");
  // Columns added by migration follow the seven old ones, unlike the order of a new file.
  EXPECT_EQ(columns(path_, "accounts"),
            "id,username,password,url,token,cf_bm,created_at,random_bet_config,bet_mode,query_result,query_at,pan,"
            "quota_amount,unsettled_amount,lottery_type,connection_status,member_logout_id,bet_status,bet_env,"
            "stop_loss_real,stop_profit_real,stop_loss_sim,stop_profit_sim,proxy,browser_cookie,browser_ua");
  // A NULL or blank mode becomes follow, and '100' (even with spaces) becomes 1 while 2.5 stays.
  // bet_enabled is added without a value, so it reads NULL.
  EXPECT_EQ(q("SELECT id, bet_mode, bet_ratio, bet_enabled FROM tg_users ORDER BY id"),
            "1|follow|1|NULL\n2|follow|1|NULL\n3|reverse|2.5|NULL");
  EXPECT_EQ(q("SELECT user_id, bet_mode, bet_ratio FROM mv_users"), "10|follow|1");
  // Added order columns: follow_mode and source_user read as empty text and voided as 0, while
  // bet_env and odds stay NULL.
  EXPECT_EQ(q("SELECT follow_mode, source_user, voided, bet_env, odds FROM ai_auto_bet_orders"), "||0|NULL|NULL");
  // Members gain owner 0 and follow account 0. m1's reverse, 3 and 1 stay as set. m2's NULL mode,
  // ratio and enabled become follow, 1 and 0, and its NULL sync_at becomes empty text.
  EXPECT_EQ(q("SELECT owner_account_id, member_id, login_id, credit, sync_at, bet_mode, bet_ratio, bet_enabled, "
              "follow_account_id FROM agent_members ORDER BY id"),
            "0|m1|l1|100|2024-01-01 00:00:00|reverse|3|1|0\n0|m2|l2|5||follow|1|0|0");
  EXPECT_EQ(columns(path_, "agent_members"),
            "id,owner_account_id,member_id,login_id,login_name,user_type,level_name,up_login_id,up_org_id,credit,"
            "left_credit,online,is_locked,agent_id,create_date,sync_at,bet_mode,bet_ratio,bet_enabled,"
            "follow_account_id");
  // The same member under another owner is allowed now, twice under one owner is not.
  RawExec(path_, "INSERT INTO agent_members (owner_account_id, member_id) VALUES (7, 'm1')");
  // m1 already exists under owner 0, so the first insert passing shows the old UNIQUE on member_id
  // alone is gone. The second insert fails inside RawQuery, whose error text carries SQLite's
  // UNIQUE constraint message.
  EXPECT_NE(q("INSERT INTO agent_members (owner_account_id, member_id) VALUES (7, 'm1')").find("UNIQUE"),
            std::string::npos);
  EXPECT_EQ(q("SELECT count(*) FROM sqlite_master WHERE name IN ('idx_agent_members_enabled', "
              "'idx_agent_members_owner', 'idx_agent_members_follow_acc')"),
            "3");
  EXPECT_EQ(q("SELECT value FROM app_settings WHERE key = 'bet_ratio_default_migrated_v1'"), "1");

  // The ratio fix-up ran once: a ratio of 100 set afterwards stays.
  RawExec(path_, "UPDATE tg_users SET bet_ratio = '100' WHERE id = 3");
  auto again = open();
  ASSERT_TRUE(again);
  again->Close();
  EXPECT_EQ(q("SELECT bet_ratio FROM tg_users WHERE id = 3"), "100");
}

// Before take-ups were kept per betting account, the source log's first issue held for every
// account: the orders of the last day carry that issue over to the accounts following their
// platform, once, so an upgrade never lets an order just followed count again.
TEST_F(OpenTest, SourceOrdersOfTheLastDayCarryOverAsTakeUps) {
  RawExec(path_, kOldSchema);
  // saved_at values are the current time shifted by 8 hours, the offset of the stored times. The
  // first two orders are an hour old and the third far older, which decides which fall within the
  // last day.
  RawExec(path_, R"SQL(
    ALTER TABLE accounts ADD COLUMN bet_mode TEXT;
    UPDATE accounts SET bet_mode = CASE id WHEN 1 THEN 'mv_bet' WHEN 2 THEN ' tg_bet ' ELSE 'random_bet' END;
    CREATE TABLE external_bet_orders (id INTEGER PRIMARY KEY AUTOINCREMENT, source TEXT NOT NULL,
      platform_user_id INTEGER NOT NULL DEFAULT 0, account TEXT NOT NULL DEFAULT '', game_code TEXT NOT NULL DEFAULT '',
      issue TEXT NOT NULL DEFAULT '', local_issue TEXT NOT NULL DEFAULT '', order_no TEXT NOT NULL DEFAULT '',
      dedupe_key TEXT NOT NULL DEFAULT '', game_type TEXT NOT NULL DEFAULT '', play_type TEXT NOT NULL DEFAULT '',
      play_subtype TEXT NOT NULL DEFAULT '', play_path TEXT NOT NULL DEFAULT '', bet_amount TEXT NOT NULL DEFAULT '',
      play_item_rate TEXT NOT NULL DEFAULT '', created_at_raw TEXT NOT NULL DEFAULT '',
      saved_at TEXT NOT NULL DEFAULT (datetime('now')), UNIQUE(source, dedupe_key));
    INSERT INTO external_bet_orders (source, local_issue, dedupe_key, saved_at) VALUES
      ('mv', '500', 'no:1', datetime('now', '+8 hours', '-1 hour')),
      ('tg', '501', 'no:2', datetime('now', '+8 hours', '-1 hour')),
      ('mv', '400', 'no:3', '2000-01-01 00:00:00');
  )SQL");
  auto db = open();
  ASSERT_TRUE(db);
  db->Close();
  // Account 1 (mv_bet) takes mv order no:1, and account 2 (' tg_bet ', matched after trimming)
  // takes tg order no:2. The order from 2000 is outside the day, and account 3's random_bet
  // follows no platform.
  EXPECT_EQ(q("SELECT account_id, source, dedupe_key, local_issue FROM followed_source_orders ORDER BY account_id"),
            "1|mv|no:1|500\n2|tg|no:2|501");
  // Once only: a later order is the accounts' own business.
  RawExec(path_, "INSERT INTO external_bet_orders (source, local_issue, dedupe_key, saved_at) "
                 "VALUES ('mv', '502', 'no:4', datetime('now', '+8 hours'))");
  auto again = open();
  ASSERT_TRUE(again);
  again->Close();
  // A repeated carry-over would have added no:4 for account 1, making three rows.
  EXPECT_EQ(q("SELECT COUNT(*) FROM followed_source_orders"), "2");
}

TEST_F(OpenTest, ReopeningChangesNothing) {
  RawExec(path_, kOldSchema);
  // '0009' and 'X' give the draw clean-up something to rewrite on the first Open: '0009' becomes
  // '9' and 'X' stays as written. The second Open must then find nothing left to do.
  RawExec(path_, std::string(kOldDraws) +
                     "INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) "
                     "VALUES (1, 'JND282', 'd', '0009', 't', ''), (1, 'JND282', 'd', 'X', 't', '');");
  auto first = open();
  ASSERT_TRUE(first);
  first->Close();
  // Taken after every migration of the first Open, so any difference afterwards comes from the
  // second Open alone.
  const std::string before = dump(path_);
  auto second = open();
  ASSERT_TRUE(second);
  second->Close();
  EXPECT_EQ(dump(path_), before);
}

TEST_F(OpenTest, FileThatIsNotADatabaseFailsToOpen) {
  {
    std::ofstream f(path_, std::ios::binary);
    f << std::string(4096, 'x');
  }
  auto r = Open(Context::Background(vt_), path_);
  ASSERT_FALSE(r.ok());
  // SQLite's error for a file that is not a database must reach the caller's message.
  EXPECT_NE(r.err.message().find("not a database"), std::string::npos) << r.err.message();
}

TEST_F(OpenTest, NewFileIsPrivateToTheUser) {
  auto db = open();
  ASSERT_TRUE(db);
  // Only the group and others bits are checked; the owner's bits are left open.
  auto perms = std::filesystem::status(path_).permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

TEST_F(OpenTest, AnalyzeRunsOnlyWhenTheLastRunIsADayOld) {
  auto db = open();
  ASSERT_TRUE(db);
  // A fixed instant at 12:00 system time, so every case's age is measured from the same point.
  const WallTime now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 10} + std::chrono::hours(12);
  // FormatDateTime's text has a space at index 10 between date and time. Replacing it with 'T' and
  // adding +08:00 makes an RFC 3339 time.
  auto rfc = [](WallTime t) {  // Beijing time with its offset
    std::string s = clock::FormatDateTime(clock::Time::FromSys(t));
    s[10] = 'T';
    return s + "+08:00";
  };
  struct Case {
    const char* name;
    // nullopt means no db_analyzed_at row exists before the call.
    std::optional<std::string> stored;
    bool runs;
  };
  // A readable RFC 3339 time 23 hours old stops the run, even when padded with spaces. A missing
  // value, unreadable text, the stored form without 'T' and offset, or a time 25 hours old all let
  // it run.
  const std::vector<Case> cases = {
      {"never ran", std::nullopt, true},
      {"unreadable", "yesterday", true},
      {"stored form, not RFC 3339", "2026-03-10 11:00:00", true},
      {"23 hours old", rfc(now - std::chrono::hours(23)), false},
      {"23 hours old with spaces", " " + rfc(now - std::chrono::hours(23)) + " ", false},
      {"25 hours old", rfc(now - std::chrono::hours(25)), true},
  };
  auto ctx = Context::Background(vt_);
  for (const auto& c : cases) {
    // Each case starts with no stored value, so one case's write cannot decide the next.
    RawExec(path_, "DELETE FROM app_settings WHERE key = 'db_analyzed_at'");
    if (c.stored) {
      RawExec(path_, "INSERT INTO app_settings (key, value) VALUES ('db_analyzed_at', '" + *c.stored + "')");
    }
    // Called directly with the fixed now rather than the virtual clock. A positive duration in the
    // result means the refresh ran.
    auto r = analyzeIfStale(ctx, *db, now);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.err.message();
    EXPECT_EQ(r.value > std::chrono::nanoseconds(0), c.runs) << c.name;
    std::string stored = q("SELECT value FROM app_settings WHERE key = 'db_analyzed_at'");
    // After a run the stored value is now, cut to whole seconds. After a skip the old text, spaces
    // included, is left as it was.
    if (c.runs) {
      auto at = clock::ParseDBTime(stored);
      EXPECT_EQ(at, clock::Time::FromSys(std::chrono::floor<std::chrono::seconds>(now))) << c.name << ": " << stored;
    } else {
      EXPECT_EQ(stored, *c.stored) << c.name;
    }
  }
}

TEST_F(OpenTest, StatisticsRefreshRunsEightSecondsAfterOpening) {
  auto db = open();
  ASSERT_TRUE(db);
  // Waits until Open's maintenance task is asleep on the virtual clock, so the advances below
  // reach it.
  ASSERT_TRUE(vt_.WaitForSleepers(1));
  vt_.Advance(std::chrono::seconds(7));
  // At seven seconds the refresh has not fired, so no time is stored yet.
  EXPECT_EQ(q("SELECT count(*) FROM app_settings WHERE key = 'db_analyzed_at'"), "0");
  vt_.Advance(std::chrono::seconds(1));
  // The eighth second wakes the task, and WaitMaintenance blocks until it finishes, so the reads
  // below see its writes.
  db->WaitMaintenance();
  EXPECT_EQ(q("SELECT count(*) FROM app_settings WHERE key = 'db_analyzed_at'"), "1");
  // sqlite_stat1 is created by ANALYZE, so its presence shows the refresh did real work.
  EXPECT_EQ(q("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"), "1");
}

TEST_F(OpenTest, CloseBeforeTheRefreshSkipsIt) {
  auto db = open();
  ASSERT_TRUE(db);
  db->Close();  // returns at once although the refresh still waits on the clock
  // No time stored: the pending refresh was dropped rather than run during Close.
  EXPECT_EQ(q("SELECT count(*) FROM app_settings WHERE key = 'db_analyzed_at'"), "0");
}

}  // namespace
}  // namespace vo28::db
