/*
 * Tests how auto-bet order rows are written and how stored draws are read back through the steps
 * object. saveAIAutoBetOrdersMeta is checked for the form of each column, skipping items with
 * blank codes, storing nothing when any insert fails, and the host sync and refresh counters it
 * bumps. loadPrevDrawForIssue and loadRecentAIDrawsOrdered are checked for comparing issues as
 * numbers, keeping accounts and lottery types apart, and dropping results that do not parse.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "betting/betting_testing.h"
#include "repo/lottery_draw.h"

namespace vo28::betting {
namespace {

using testing::StepsTest;

class OrderLogTest : public StepsTest {};

// Fields padded with spaces are trimmed and codes upper-cased. The issue keeps its leading zeros
// and amounts stay as written ("2.50"). The item with a blank code writes no row, and created_at
// is 19 characters long.
TEST_F(OrderLogTest, WritesEveryColumnAndSkipsBlankCodes) {
  std::vector<api::ConfirmBetItem> items = {
      {" 10 ", " dx1 ", " 1.98 "},
      {"5", "  ", "2"},
      {"2.50", "b1qh7", "9.8"},
  };
  auto e = steps_->saveAIAutoBetOrdersMeta(ctx_, 7, " JND282 ", " 0003301234 ", " sim ", " Mixed ", " u1,u2 ", items);
  ASSERT_FALSE(e) << e.message();
  EXPECT_EQ(q("SELECT account_id, lottery_type, issue, key_code, bet_env, amount, odds, follow_mode, source_user, "
              "voided, length(created_at) FROM ai_auto_bet_orders ORDER BY id"),
            "7|JND282|0003301234|DX1|sim|10|1.98|Mixed|u1,u2|0|19\n"
            "7|JND282|0003301234|B1QH7|sim|2.50|9.8|Mixed|u1,u2|0|19");
  // One call with two rows bumps each counter once, so the refreshes run per call, not per row.
  EXPECT_EQ(host_.orderSyncs, 1);
  EXPECT_EQ(host_.statRefreshes, 1);
  EXPECT_EQ(host_.followRefreshes, 1);

  // A blank environment is a real bet.
  ASSERT_FALSE(steps_->saveAIAutoBetOrdersMeta(ctx_, 7, "JND282", "1", "", "", "", {{"1", "DX2", "2"}}));
  // A blank environment is stored as "real", while a blank follow mode and source user are stored
  // empty.
  EXPECT_EQ(q("SELECT bet_env, follow_mode, source_user FROM ai_auto_bet_orders WHERE key_code = 'DX2'"), "real||");
}

TEST_F(OrderLogTest, BlankItemsStoreNothingButRefreshAndNoItemsDoNothing) {
  // An empty item list returns before any sync; a list whose codes are all blank stores no row but
  // still runs all three refreshes.
  ASSERT_FALSE(steps_->saveAIAutoBetOrdersMeta(ctx_, 7, "JND282", "1", "real", "", "", {}));
  EXPECT_EQ(host_.orderSyncs, 0);
  ASSERT_FALSE(steps_->saveAIAutoBetOrdersMeta(ctx_, 7, "JND282", "1", "real", "", "", {{"5", " ", "2"}}));
  EXPECT_EQ(q("SELECT COUNT(*) FROM ai_auto_bet_orders"), "0");
  EXPECT_EQ(host_.orderSyncs, 1);
  EXPECT_EQ(host_.statRefreshes, 1);
  EXPECT_EQ(host_.followRefreshes, 1);
}

TEST_F(OrderLogTest, AFailedInsertStoresNothingOfTheCall) {
  // The trigger matches 'BAD' although the item's code is "bad", so codes are upper-cased before
  // the insert.
  exec("CREATE TRIGGER refuse_bad BEFORE INSERT ON ai_auto_bet_orders WHEN NEW.key_code = 'BAD' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto e = steps_->saveAIAutoBetOrdersMeta(ctx_, 7, "JND282", "1", "real", "", "",
                                           {{"1", "DX1", "2"}, {"1", "bad", "2"}, {"1", "DX2", "2"}});
  ASSERT_TRUE(e);
  EXPECT_NE(e.message().find("refused"), std::string::npos);
  // DX1 went in before the refused row, yet no row is left and no sync ran, so the rows of one
  // call are stored together or not at all.
  EXPECT_EQ(q("SELECT COUNT(*) FROM ai_auto_bet_orders"), "0");
  EXPECT_EQ(host_.orderSyncs, 0);
}

TEST_F(OrderLogTest, WithoutDatabaseNothingHappens) {
  // With no database, saving returns no error and does nothing, the previous draw is empty, and
  // only the recent-draws loader reports an error.
  BetSteps none(nullptr, nullptr, nullptr, host_, clock_);
  EXPECT_FALSE(none.saveAIAutoBetOrdersMeta(ctx_, 1, "JND282", "1", "real", "", "", {{"1", "DX1", "2"}}));
  EXPECT_EQ(host_.orderSyncs, 0);
  EXPECT_FALSE(none.loadPrevDrawForIssue(ctx_, 1, "JND282", "5"));
  auto r = none.loadRecentAIDrawsOrdered(ctx_, 1, "JND282", 5);
  EXPECT_EQ(r.err.message(), "DB未初始化");
}

TEST(FollowModeLabelTest, Labels) {
  // Labels are matched after trimming and ignoring case; empty and unknown modes give an empty
  // label.
  EXPECT_EQ(followModeLabel("follow"), "跟投");
  EXPECT_EQ(followModeLabel(" REVERSE"), "反投");
  EXPECT_EQ(followModeLabel(" MIXED "), "跟投+反投");
  EXPECT_EQ(followModeLabel(""), "");
  EXPECT_EQ(followModeLabel("other"), "");
}

class DrawLoaderTest : public StepsTest {
 protected:
  // Upserts the draws for one account and lottery type under a fixed date, with the result string
  // in the third field.
  void store(std::int64_t account, const std::string& type, std::vector<std::pair<std::string, std::string>> draws) {
    repo::LotteryDrawRepository repo(*db_);
    std::vector<repo::LotteryDraw> v;
    for (auto& [issue, result] : draws) v.push_back({issue, "", result, "", 1});
    auto r = repo.UpsertMany(ctx_, account, type, "2026-03-10", v);
    ASSERT_TRUE(r.ok()) << r.err.message();
  }
};

TEST_F(DrawLoaderTest, PreviousDrawIsTheLatestStoredBeforeTheIssueByNumber) {
  // Issue 1000 has no result, and 1002 is missing. The rows for account 2 and for JND28WEB must
  // not leak into account 1's JND282 look-ups.
  store(1, "JND282", {{"998", "1,1,1"}, {"999", "2,2,2"}, {"1000", ""}, {"1001", "4,4,4"}, {"1003", "5,5,5"}});
  store(2, "JND282", {{"1001", "9,9,9"}});
  store(1, "JND28WEB", {{"1001", "8,8,8"}});
  struct Case {
    const char* issue;
    std::optional<aiDraw> want;
  };
  const std::vector<Case> cases = {
      {"1002", aiDraw{4, 4, 4}},     // the one just below
      {"001003", aiDraw{4, 4, 4}},   // 1002 missing: 1001; never 1003 itself
      {"1001", aiDraw{2, 2, 2}},     // 1000 has no result yet: 999, compared as numbers
      {"1000", aiDraw{2, 2, 2}},
      {"998", std::nullopt},         // nothing below
      {"99999", aiDraw{5, 5, 5}},
      {"abc", std::nullopt},         // normalises to 0
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // " jnd282 " finds the JND282 rows, so the lottery type is trimmed and upper-cased before the
    // look-up.
    EXPECT_EQ(steps_->loadPrevDrawForIssue(ctx_, 1, " jnd282 ", c.issue), c.want) << c.issue;
  }
  EXPECT_EQ(steps_->loadPrevDrawForIssue(ctx_, 1, "JND28WEB", "1002"), (aiDraw{8, 8, 8}));
}

TEST_F(DrawLoaderTest, RecentDrawsAreOldestFirstAndDropUnreadableResults) {
  std::vector<std::pair<std::string, std::string>> draws;
  for (int i = 1; i <= 60; ++i) {
    // Issues 981 to 1040. The newest 40 are 1001 to 1040, and i = 30, 45 and 50 fall among them,
    // leaving 37 readable draws.
    std::string issue = std::to_string(980 + i);  // 981 .. 1040: crosses 999 → 1000
    std::string result = std::to_string(i % 10) + "," + std::to_string(i % 7) + "," + std::to_string(i % 3);
    if (i == 50 || i == 45 || i == 30) result = "x,y";  // three unreadable among the newest 40
    draws.emplace_back(issue, result);
  }
  store(1, "JND282", draws);
  auto r = steps_->loadRecentAIDrawsOrdered(ctx_, 1, "JND282", 40);
  ASSERT_TRUE(r.ok()) << r.err.message();
  ASSERT_EQ(r.value.size(), 37u);
  // Oldest first: issue 1001 (i = 21) .. issue 1040 (i = 60).
  EXPECT_EQ(r.value.front(), (aiDraw{21 % 10, 21 % 7, 21 % 3}));
  // The last draw is i = 60: 60 % 10 = 0, 60 % 7 = 4 and 60 % 3 = 0.
  EXPECT_EQ(r.value.back(), (aiDraw{0, 60 % 7, 0}));
}

}  // namespace
}  // namespace vo28::betting
