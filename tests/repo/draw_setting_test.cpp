/*
 * Tests the draw and settings repositories on the migrated database that RepoTest opens. The draw
 * tests cover four behaviours: how issue numbers are normalized, how UpsertMany folds a repeated
 * issue into one row without blanking stored fields, the newest-first listing, and that a failing
 * batch leaves no row of its own. The settings tests cover four more: a missing key reads like an
 * empty one, Set replaces in place, the listed secret keys are stored protected, and a secret
 * becomes an unreadable-error once the key file changes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/protect.h"
#include "repo/app_setting.h"
#include "repo/lottery_draw.h"
#include "repo/repo_testing.h"

namespace vo28::repo {
namespace {

// The cases show trimming of spaces, tabs and newlines, and loss of leading zeros down to one "0",
// only for all-digit text; " 0 12 " and "12a" keep their zero and letter.
TEST(NormalizeDrawIssueTest, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" 03494204 ", "3494204"}, {"0000", "0"},   {"3494204", "3494204"}, {"", ""},
      {"   ", ""},               {"12a", "12a"}, {" 0 12 ", "0 12"},     {"\t007\n", "7"},
  };
  // The brackets make surrounding whitespace visible when a case fails.
  for (const auto& [in, want] : cases) EXPECT_EQ(normalizeDrawIssue(in), want) << "[" << in << "]";
}

class DrawRepoTest : public testing::RepoTest {
 protected:
  // Fixed draw time and weekday, so a test varies only issue, result and status (default 1).
  LotteryDraw draw(std::string issue, std::string result, long long status = 1) {
    return LotteryDraw{std::move(issue), "2026-03-10 12:00:00", std::move(result), "星期二", status};
  }
};

TEST_F(DrawRepoTest, UpsertKeepsOneRowPerIssueAndNeverBlanksStoredFields) {
  LotteryDrawRepository repo(*db_);
  // The count is the number of draws written, here one.
  auto n = repo.UpsertMany(ctx_, 1, "JND282", "2026-03-10", {draw("03494204", "1,2,3", 1)});
  ASSERT_TRUE(n.ok()) << n.err.message();
  EXPECT_EQ(n.value, 1);
  // The same issue without zeros, blank fields and a new date: one row, fields kept,
  // date and status taken over.
  n = repo.UpsertMany(ctx_, 1, " jnd282 ", "2026-03-11", {LotteryDraw{"3494204", " ", "", "", 2}});
  ASSERT_TRUE(n.ok()) << n.err.message();
  // The second write's " jnd282 " met the stored row, so writes trim and upper-case the type. The
  // stored type, time, result and weekday survive the blank values; date and status come from the
  // later call.
  EXPECT_EQ(q("SELECT lottery_type, lottery_date, issue, draw_time, open_result, dayweek, status FROM lottery_draws"),
            "JND282|2026-03-11|3494204|2026-03-10 12:00:00|1,2,3|星期二|2");

  auto old_date = repo.ListByAccountDate(ctx_, 1, "JND282", "2026-03-10");
  ASSERT_TRUE(old_date.ok());
  EXPECT_TRUE(old_date.value.empty());
  // Reads compare the type as given: lower case finds nothing.
  auto other_case = repo.ListByAccountDate(ctx_, 1, "jnd282", "2026-03-11");
  ASSERT_TRUE(other_case.ok());
  EXPECT_TRUE(other_case.value.empty());
  auto got = repo.ListByAccountDate(ctx_, 1, "JND282", "2026-03-11");
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got.value.size(), 1u);
  // The issue reads back without its leading zero.
  EXPECT_EQ(got.value[0], (LotteryDraw{"3494204", "2026-03-10 12:00:00", "1,2,3", "星期二", 2}));
}

TEST_F(DrawRepoTest, ListIsNewestFirstAndReadsNullStatusAsZero) {
  LotteryDrawRepository repo(*db_);
  std::vector<LotteryDraw> day = {
      {"100", "2026-03-10 12:00:00", "1,2,3", "", 1},
      {"102", "2026-03-10 12:07:00", "", "", 0},
      {"101", "2026-03-10 12:03:30", "4,5,6", "", 1},
  };
  ASSERT_TRUE(repo.UpsertMany(ctx_, 3, "JND282", "2026-03-10", day).ok());
  // A NULL status can only come from outside the repository, so it is set by hand here.
  exec("UPDATE lottery_draws SET status = NULL WHERE issue = '100'");
  auto got = repo.ListByAccountDate(ctx_, 3, "JND282", "2026-03-10");
  ASSERT_TRUE(got.ok());
  std::string order;
  for (const auto& d : got.value) order += d.Issue + ":" + std::to_string(d.Status) + " ";
  // Draw time and issue both descend in this order, and the NULL status reads as 0.
  EXPECT_EQ(order, "102:0 101:1 100:0 ");
}

TEST_F(DrawRepoTest, AFailingDrawKeepsNothingOfTheBatch) {
  LotteryDrawRepository repo(*db_);
  // A row written by other code under a type with a space meets the numeric unique index.
  exec("INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) "
       "VALUES (1, 'JND282 ', 'd', '7', 't', '')");
  // Issue "7" collides with the row above and fails the batch at its second draw.
  auto n = repo.UpsertMany(ctx_, 1, "JND282", "d", {draw("6", "1,1,1"), draw("7", "2,2,2"), draw("8", "")});
  ASSERT_FALSE(n.ok());
  EXPECT_NE(n.err.message().find("UNIQUE"), std::string::npos) << n.err.message();
  // The count still reports the one draw written before the failure, yet the table keeps only the
  // earlier row, so that write was rolled back.
  EXPECT_EQ(n.value, 1);
  EXPECT_EQ(q("SELECT group_concat(issue) FROM lottery_draws"), "7");

  // An empty batch is no error and reports 0.
  auto empty = repo.UpsertMany(ctx_, 1, "JND282", "d", {});
  EXPECT_TRUE(empty.ok());
  EXPECT_EQ(empty.value, 0);
}

class SettingRepoTest : public testing::RepoTest {};

TEST_F(SettingRepoTest, MissingAndEmptyReadTheSameAndSetReplaces) {
  AppSettingRepository repo(*db_);
  auto v = repo.Get(ctx_, "never_written");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value, "");
  // Set returns an error value that is false on success; an empty value reads back empty.
  ASSERT_FALSE(repo.Set(ctx_, "k", ""));
  EXPECT_EQ(repo.Get(ctx_, "k").value, "");

  ASSERT_FALSE(repo.Set(ctx_, "k", " first "));
  // Backdating updated_at lets the check below prove that the second Set refreshed it.
  exec("UPDATE app_settings SET updated_at = '2000-01-01 00:00:00' WHERE key = 'k'");
  ASSERT_FALSE(repo.Set(ctx_, "k", " second "));
  EXPECT_EQ(repo.Get(ctx_, "k").value, " second ");
  // One row per key, and values keep their surrounding spaces.
  EXPECT_EQ(q("SELECT count(*), updated_at > '2000-01-01 00:00:00' FROM app_settings WHERE key = 'k'"), "1|1");
}

TEST_F(SettingRepoTest, SecretsAreProtectedAtRest) {
  AppSettingRepository repo(*db_);
  // Each of these keys is protected on write and unprotected on read.
  for (const char* key : {"tg_api_key", "mv_api_key", "ai_api_key", "agent_session"}) {
    const std::string secret = std::string("sk-secret-") + key;
    ASSERT_FALSE(repo.Set(ctx_, key, secret));
    std::string raw = q(std::string("SELECT value FROM app_settings WHERE key = '") + key + "'");
    EXPECT_TRUE(platform::IsProtected(raw)) << key;
    EXPECT_EQ(raw.find("sk-secret"), std::string::npos) << key;
    EXPECT_EQ(repo.Get(ctx_, key).value, secret) << key;
  }
  // A value stored before protection reads as it stands; an ordinary key is stored plain.
  exec("UPDATE app_settings SET value = 'plain-old-key' WHERE key = 'ai_api_key'");
  // Unprotected text under a secret key is returned unchanged.
  EXPECT_EQ(repo.Get(ctx_, "ai_api_key").value, "plain-old-key");
  ASSERT_FALSE(repo.Set(ctx_, "ai_model", "m1"));
  EXPECT_EQ(q("SELECT value FROM app_settings WHERE key = 'ai_model'"), "m1");
  // An empty secret stays empty.
  ASSERT_FALSE(repo.Set(ctx_, "tg_api_key", ""));
  EXPECT_EQ(q("SELECT value FROM app_settings WHERE key = 'tg_api_key'"), "");
}

// A secret written under another key is an error its readers can tell apart (they go on
// without it); a new value replaces it, and ordinary keys read as ever.
TEST_F(SettingRepoTest, ASecretUnderAnotherKeyIsUnreadableUntilReplaced) {
  AppSettingRepository repo(*db_);
  ASSERT_FALSE(repo.Set(ctx_, "ai_api_key", "sk-old"));
  ASSERT_FALSE(repo.Set(ctx_, "ai_url", "https://ai.example"));
  // Pointing at another key file makes the stored secret undecodable.
  platform::SetKeyFileForTesting(dir_.path() / "other.key");
  auto got = repo.Get(ctx_, "ai_api_key");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(platform::IsUnreadable(got.err)) << got.err.message();
  // The failed read yields an empty value, and its message does not carry the old secret.
  EXPECT_EQ(got.value, "");
  EXPECT_EQ(got.err.message().find("sk-old"), std::string::npos);
  EXPECT_EQ(repo.Get(ctx_, "ai_url").value, "https://ai.example");
  // A fresh Set protects with the current key and so reads back.
  ASSERT_FALSE(repo.Set(ctx_, "ai_api_key", "sk-new"));
  got = repo.Get(ctx_, "ai_api_key");
  ASSERT_TRUE(got.ok()) << got.err.message();
  EXPECT_EQ(got.value, "sk-new");
}

}  // namespace
}  // namespace vo28::repo
