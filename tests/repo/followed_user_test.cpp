/*
 * Tests the follower and partner-user repositories on the RepoTest database. The tg helper sets
 * follow fields away from their defaults, so the tests can see that UpsertMany never writes them.
 * New rows get default follow settings, and synced rows keep what the batch updates set. Other
 * checks: 64-bit ids survive exactly, NULL or blank follow columns from an older table read as
 * defaults, one failing row rolls back the sync, and batch updates touch only listed ids.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repo/mv_user.h"
#include "repo/repo_testing.h"
#include "repo/tg_user.h"

namespace vo28::repo {
namespace {

class FollowedUserTest : public testing::RepoTest {};

// Balance defaults to "1"; defaults elsewhere are mode "follow", ratio "1", enabled 0.
model::TGUser tg(std::int64_t id, std::int64_t bot, std::string name, std::string balance = "1") {
  model::TGUser u;
  u.ID = id;
  u.BotID = bot;
  u.Username = std::move(name);
  u.USDTBalance = std::move(balance);
  u.BetMode = "reverse";  // follow settings in the record are never written by a sync
  u.BetRatio = "50";
  u.BetEnabled = 1;
  return u;
}

TEST_F(FollowedUserTest, SyncKeepsTheOperatorsFollowSettings) {
  TGUserRepository repo(*db_);
  // UpsertMany returns an error value that is false on success; two of the three users belong to
  // bot 9.
  ASSERT_FALSE(repo.UpsertMany(ctx_, {tg(1, 9, "a"), tg(2, 9, "b"), tg(3, 8, "c")}));
  auto list = repo.ListByBotID(ctx_, 9);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_EQ(list.value[0].ID, 2);  // largest id first, only bot 9
  // The record's "reverse", "50" and 1 were ignored: new rows take the defaults.
  EXPECT_EQ(list.value[0].BetMode, "follow");
  EXPECT_EQ(list.value[0].BetRatio, "1");
  EXPECT_EQ(list.value[0].BetEnabled, 0);
  // Each written row gets a sync time.
  EXPECT_FALSE(list.value[0].SyncAt.IsZero());

  ASSERT_FALSE(repo.UpdateBetModeByIDs(ctx_, {1}, "reverse"));
  ASSERT_FALSE(repo.UpdateBetRatioByIDs(ctx_, {1, 2}, "2.5"));
  ASSERT_FALSE(repo.UpdateBetEnabledByIDs(ctx_, {1}, 1));
  // Re-syncing id 1 changes its synced fields only.
  ASSERT_FALSE(repo.UpsertMany(ctx_, {tg(1, 9, "renamed", "99")}));
  auto one = repo.ListByBotID(ctx_, 9).value;
  ASSERT_EQ(one.size(), 2u);
  // Index 1 is id 1, since the list runs from the largest id; the name and balance changed and the
  // follow settings set above stayed.
  EXPECT_EQ(one[1].Username, "renamed");
  EXPECT_EQ(one[1].USDTBalance, "99");
  EXPECT_EQ(one[1].BetMode, "reverse");
  EXPECT_EQ(one[1].BetRatio, "2.5");
  EXPECT_EQ(one[1].BetEnabled, 1);
}

// 64-bit integers leave the database as they went in: chat ids of groups are large negative
// numbers, and no step may narrow or round them.
TEST_F(FollowedUserTest, SixtyFourBitIdsSurviveTheDatabase) {
  TGUserRepository repo(*db_);
  // The last case is the int64 maximum and minimum; the minimum is written as -9223372036854775807
  // - 1 because 9223372036854775808 does not fit a signed literal.
  struct Case {
    std::int64_t id, user, chat;
  } cases[] = {
      {1, 123456789, -1001234567890},
      {2, 9007199254740993, -9007199254740993},  // past a double's exact range
      {3, 4294967296, 2147483648},
      {9223372036854775807, 9223372036854775807, -9223372036854775807 - 1},
  };
  std::vector<model::TGUser> users;
  for (const auto& c : cases) {
    auto u = tg(c.id, 77, "u" + std::to_string(c.id));
    u.TGUserID = c.user;
    u.TGChatID = c.chat;
    users.push_back(u);
  }
  ASSERT_FALSE(repo.UpsertMany(ctx_, users));
  auto list = repo.ListByBotID(ctx_, 77);
  ASSERT_TRUE(list.ok()) << list.err.message();
  ASSERT_EQ(list.value.size(), std::size(cases));
  // Matched by id, so the test does not depend on list order.
  for (const auto& c : cases) {
    bool found = false;
    for (const auto& u : list.value) {
      if (u.ID != c.id) continue;
      found = true;
      EXPECT_EQ(u.TGUserID, c.user) << c.id;
      EXPECT_EQ(u.TGChatID, c.chat) << c.id;
    }
    EXPECT_TRUE(found) << c.id;
  }
  // The raw column text shows the value was stored exactly, not just returned exactly.
  EXPECT_EQ(q("SELECT tg_chat_id FROM tg_users WHERE id = 1"), "-1001234567890");
  // The column holds an integer, not a real or text that would have rounded or been parsed.
  EXPECT_EQ(q("SELECT typeof(tg_chat_id) FROM tg_users WHERE id = 2"), "integer");
}

TEST_F(FollowedUserTest, OlderRowsReadWithDefaults) {
  TGUserRepository repo(*db_);
  // Columns added to an older table are nullable; readers treat NULL and blanks as defaults.
  exec("CREATE TABLE t AS SELECT * FROM tg_users; DROP TABLE tg_users;"
       "CREATE TABLE tg_users (id INTEGER PRIMARY KEY, bot_id INTEGER NOT NULL, tg_user_id INTEGER NOT NULL DEFAULT 0,"
       " tg_chat_id INTEGER NOT NULL DEFAULT 0, username TEXT NOT NULL DEFAULT '', full_name TEXT NOT NULL DEFAULT '',"
       " usdt_balance TEXT NOT NULL DEFAULT '', commission_balance TEXT NOT NULL DEFAULT '',"
       " rebate_ratio TEXT NOT NULL DEFAULT '', blocked INTEGER NOT NULL DEFAULT 0,"
       " exclude_from_report INTEGER NOT NULL DEFAULT 0, created_at_raw TEXT NOT NULL DEFAULT '',"
       " updated_at_raw TEXT NOT NULL DEFAULT '', sync_at TEXT NOT NULL DEFAULT (datetime('now')),"
       " bet_mode TEXT, bet_ratio TEXT, bet_enabled INTEGER);"
       "INSERT INTO tg_users (id, bot_id, bet_mode, bet_ratio, bet_enabled) VALUES"
       " (1, 5, NULL, NULL, NULL), (2, 5, ' reverse ', '   ', 1);");
  auto list = repo.ListByBotID(ctx_, 5);
  ASSERT_TRUE(list.ok()) << list.err.message();
  ASSERT_EQ(list.value.size(), 2u);
  // Id 2 comes first: its padded mode is trimmed, and its blank ratio and the NULLs of id 1 read
  // as defaults.
  EXPECT_EQ(list.value[0].BetMode + "/" + list.value[0].BetRatio + "/" + std::to_string(list.value[0].BetEnabled),
            "reverse/1/1");
  EXPECT_EQ(list.value[1].BetMode + "/" + list.value[1].BetRatio + "/" + std::to_string(list.value[1].BetEnabled),
            "follow/1/0");
}

TEST_F(FollowedUserTest, AFailingUserKeepsTheWholeSyncOut) {
  TGUserRepository repo(*db_);
  // The trigger aborts only the fifth insert.
  exec("CREATE TRIGGER refuse_5 BEFORE INSERT ON tg_users WHEN NEW.id = 5 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto e = repo.UpsertMany(ctx_, {tg(1, 1, "a"), tg(2, 1, "b"), tg(3, 1, "c"), tg(4, 1, "d"), tg(5, 1, "e")});
  // A true error value means failure; its message is the trigger's text.
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "refused");
  // None of the four rows before the failure remains.
  EXPECT_EQ(q("SELECT count(*) FROM tg_users"), "0");
}

TEST_F(FollowedUserTest, BatchUpdatesTouchOnlyTheGivenIDs) {
  TGUserRepository repo(*db_);
  ASSERT_FALSE(repo.UpsertMany(ctx_, {tg(7, 1, "a"), tg(8, 1, "b"), tg(9, 1, "c"), tg(11, 1, "d")}));
  // Id 404 has no row and is passed over without error.
  ASSERT_FALSE(repo.UpdateBetRatioByIDs(ctx_, {7, 9, 11, 404}, "3"));
  // An empty id list is no error and changes nothing.
  ASSERT_FALSE(repo.UpdateBetRatioByIDs(ctx_, {}, "99"));
  // Id 8 keeps the default ratio "1".
  EXPECT_EQ(q("SELECT group_concat(id || ':' || bet_ratio) FROM (SELECT * FROM tg_users ORDER BY id)"),
            "7:3,8:1,9:3,11:3");
  // The value is bound, never spliced into the statement.
  ASSERT_FALSE(repo.UpdateBetModeByIDs(ctx_, {8}, "x'; DROP TABLE tg_users; --"));
  EXPECT_EQ(q("SELECT bet_mode FROM tg_users WHERE id = 8"), "x'; DROP TABLE tg_users; --");
}

TEST_F(FollowedUserTest, PartnerUsers) {
  MVUserRepository repo(*db_);
  auto user = [](std::int64_t id, std::string account) {
    model::MVUser u;
    u.UserID = id;
    u.Account = std::move(account);
    u.Balance = "10";
    return u;
  };
  // A user id of 0 is accepted as a key.
  ASSERT_FALSE(repo.UpsertMany(ctx_, {user(0, "zero"), user(3, "c"), user(5, "e"), user(4, "d")}));
  ASSERT_FALSE(repo.UpdateBetEnabledByIDs(ctx_, {0, 3, 5}, 1));
  ASSERT_FALSE(repo.UpdateBetModeByIDs(ctx_, {5}, "reverse"));
  // Re-syncing user 5 renames it and keeps its enabled flag and mode.
  ASSERT_FALSE(repo.UpsertMany(ctx_, {user(5, "renamed")}));

  auto all = repo.ListAll(ctx_);
  ASSERT_TRUE(all.ok());
  std::string order;
  for (const auto& u : all.value) order += std::to_string(u.UserID) + " ";
  // All users, by id from largest down, including 0.
  EXPECT_EQ(order, "5 4 3 0 ");
  auto enabled = repo.ListEnabled(ctx_);
  ASSERT_TRUE(enabled.ok());
  // Though 0 was in the enable call, only users 5 and 3 list as enabled.
  ASSERT_EQ(enabled.value.size(), 2u);
  EXPECT_EQ(enabled.value[0].Account, "renamed");
  EXPECT_EQ(enabled.value[0].BetMode, "reverse");
  EXPECT_EQ(enabled.value[1].UserID, 3);
}

}  // namespace
}  // namespace vo28::repo
