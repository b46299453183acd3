#include <gtest/gtest.h>

#include "follow/source_log.h"
#include "follow_db_testing.h"

namespace vo28::follow {
namespace {

ExternalBetRow order(const char* no, const char* amount, const char* path = "path/a") {
  ExternalBetRow r;
  r.OrderNo = no;
  r.GameType = " 时时彩 ";
  r.PlayType = "两面";
  r.PlaySubtype = "大";
  r.PlayPath = path;
  r.BetAmount = amount;
  r.PlayItemRate = "1.98";
  r.CreatedAtRaw = "2026-12-14 10:00:00";
  return r;
}

class SourceLogTest : public vo28::testing::RepoTest {
 protected:
  testing::RecordingHost host_;
};

TEST_F(SourceLogTest, EachOrderIsStoredOnce) {
  std::vector<ExternalBetRow> rows = {order("9001", "10"), order(" 9002 ", "20")};
  auto first = saveExternalBetOrders(ctx_, db_.get(), &host_, "mv", 1, 55, " acc ", " vo28 ", " 0777 ", "03494204", rows);
  EXPECT_EQ(first.inserted, 2);
  EXPECT_EQ(first.counts_here, (std::vector<bool>{true, true}));
  EXPECT_EQ(host_.refreshes(), 1);
  EXPECT_EQ(host_.lines(), (std::vector<std::string>{"跟反报表: 已记录 岚峪投注 源注单 2 条（用户=55 期号=0777）"}));
  EXPECT_EQ(q("SELECT source, platform_user_id, account, game_code, issue, local_issue, order_no, dedupe_key, "
              "game_type, bet_amount, play_item_rate, created_at_raw FROM external_bet_orders ORDER BY id"),
            "mv|55|acc|vo28|0777|3494204|9001|no:9001|时时彩|10|1.98|2026-12-14 10:00:00\n"
            "mv|55|acc|vo28|0777|3494204|9002|no:9002|时时彩|20|1.98|2026-12-14 10:00:00");

  // The same batch again: nothing new, nothing logged, no refresh.
  auto second = saveExternalBetOrders(ctx_, db_.get(), &host_, "mv", 1, 55, "acc", "vo28", "0777", "3494204", rows);
  EXPECT_EQ(second.inserted, 0);
  EXPECT_EQ(host_.lines().size(), 1u);
  EXPECT_EQ(host_.refreshes(), 1);

  // Another user's order with the same number is the same order to the log.
  saveExternalBetOrders(ctx_, db_.get(), &host_, "mv", 1, 56, "other", "vo28", "0777", "3494204", {order("9001", "99")});
  EXPECT_EQ(q("SELECT COUNT(*), MIN(platform_user_id) FROM external_bet_orders WHERE order_no = '9001'"), "1|55");
  // The other platform keeps its own numbers.
  EXPECT_EQ(saveExternalBetOrders(ctx_, db_.get(), &host_, "tg", 1, 56, "other", "", "", "3494204", {order("9001", "1")})
                .inserted,
            1);
}

TEST_F(SourceLogTest, OrdersWithoutNumbersUseTheirContent) {
  ExternalBetRow a = order("0", "10", "path/a"), b = order(" ", "10", "path/b");
  EXPECT_EQ(externalBetDedupeKey(7, "0088", a.OrderNo, a), "k:7|88|时时彩|两面|大|10|2026-12-14 10:00:00|path/a");
  auto out = saveExternalBetOrders(ctx_, db_.get(), &host_, "tg", 1, 7, "u", "", "0088", "88", {a, b, a});
  EXPECT_EQ(out.inserted, 2);
  EXPECT_EQ(q("SELECT COUNT(*) FROM external_bet_orders"), "2");
  EXPECT_EQ(host_.lines().back(), "跟反报表: 已记录 TG投注 源注单 2 条（用户=7 期号=0088）");
}

TEST_F(SourceLogTest, OneFailingRowLeavesTheOthers) {
  exec("CREATE TRIGGER refuse BEFORE INSERT ON external_bet_orders WHEN NEW.bet_amount = 'boom' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  std::vector<ExternalBetRow> rows;
  for (int i = 0; i < 10; ++i) rows.push_back(order(std::to_string(100 + i).c_str(), i == 4 ? "boom" : "5"));
  auto out = saveExternalBetOrders(ctx_, db_.get(), &host_, "mv", 1, 1, "a", "vo28", "9", "9", rows);
  EXPECT_EQ(out.inserted, 9);
  EXPECT_EQ(q("SELECT COUNT(*) FROM external_bet_orders"), "9");
  auto lines = host_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("跟反报表: 源注单入库失败 err=", 0), 0u);
  EXPECT_EQ(lines[1], "跟反报表: 已记录 岚峪投注 源注单 9 条（用户=1 期号=9）");
}

// An order young enough to look current in the next issue was already taken up for the
// issue it was first seen in; it must not count toward the next one.
TEST_F(SourceLogTest, AnOrderCountsForTheIssueItWasFirstSeenIn) {
  auto first = saveExternalBetOrders(ctx_, db_.get(), &host_, "mv", 1, 1, "a", "vo28", "", "100", {order("1", "5")});
  EXPECT_EQ(first.counts_here, (std::vector<bool>{true}));
  auto same = saveExternalBetOrders(ctx_, db_.get(), &host_, "mv", 1, 1, "a", "vo28", "", "0100", {order("1", "5")});
  EXPECT_EQ(same.counts_here, (std::vector<bool>{true}));
  auto next = saveExternalBetOrders(ctx_, db_.get(), &host_, "mv", 1, 1, "a", "vo28", "", "101",
                                    {order("1", "5"), order("2", "7")});
  EXPECT_EQ(next.counts_here, (std::vector<bool>{false, true}));
  EXPECT_EQ(q("SELECT order_no, local_issue FROM external_bet_orders ORDER BY id"), "1|100\n2|101");
}

// Each betting account takes an order up on its own: a second account that sees the order
// only after its own issue changed still follows it once; the first account never again.
TEST_F(SourceLogTest, EachAccountTakesAnOrderUpOnItsOwn) {
  auto a100 = saveExternalBetOrders(ctx_, db_.get(), &host_, "mv", 1, 9, "u", "vo28", "", "100", {order("1", "5")});
  EXPECT_EQ(a100.counts_here, (std::vector<bool>{true}));
  auto b101 = saveExternalBetOrders(ctx_, db_.get(), &host_, "mv", 2, 9, "u", "vo28", "", "101", {order("1", "5")});
  EXPECT_EQ(b101.counts_here, (std::vector<bool>{true}));
  auto a101 = saveExternalBetOrders(ctx_, db_.get(), &host_, "mv", 1, 9, "u", "vo28", "", "101", {order("1", "5")});
  EXPECT_EQ(a101.counts_here, (std::vector<bool>{false}));
  auto b102 = saveExternalBetOrders(ctx_, db_.get(), &host_, "mv", 2, 9, "u", "vo28", "", "102", {order("1", "5")});
  EXPECT_EQ(b102.counts_here, (std::vector<bool>{false}));
  // The log itself holds the order once, under the issue it was first seen in.
  EXPECT_EQ(q("SELECT local_issue FROM external_bet_orders"), "100");
  EXPECT_EQ(q("SELECT account_id, local_issue FROM followed_source_orders ORDER BY account_id"), "1|100\n2|101");
  // The other platform is another order.
  EXPECT_EQ(saveExternalBetOrders(ctx_, db_.get(), &host_, "tg", 1, 9, "u", "", "", "101", {order("1", "5")}).counts_here,
            (std::vector<bool>{true}));
}

// An account's take-ups older than a day go at its next save; other accounts' stay.
TEST_F(SourceLogTest, OldTakeUpsOfTheAccountGo) {
  exec("INSERT INTO followed_source_orders (account_id, source, dedupe_key, local_issue, saved_at) VALUES "
       "(1, 'mv', 'no:old', '1', '2000-01-01 00:00:00'), (2, 'mv', 'no:old', '1', '2000-01-01 00:00:00')");
  saveExternalBetOrders(ctx_, db_.get(), &host_, "mv", 1, 9, "u", "vo28", "", "100", {order("1", "5")});
  EXPECT_EQ(q("SELECT account_id, dedupe_key FROM followed_source_orders ORDER BY account_id, dedupe_key"),
            "1|no:1\n2|no:old");
}

// An order without a number keeps its key while the pass's platform issue moves on, so it is
// not a new order to the log nor to the account.
TEST_F(SourceLogTest, AnOrderWithoutNumberKeepsItsKeyAcrossPlatformIssues) {
  ExternalBetRow r = order("", "10");
  r.Issue = "0500";
  EXPECT_EQ(externalBetDedupeKey(7, "501", r.OrderNo, r), externalBetDedupeKey(7, "500", r.OrderNo, r));
  auto first = saveExternalBetOrders(ctx_, db_.get(), &host_, "mv", 1, 7, "u", "vo28", "500", "500", {r});
  auto later = saveExternalBetOrders(ctx_, db_.get(), &host_, "mv", 1, 7, "u", "vo28", "501", "501", {r});
  EXPECT_EQ(later.inserted, 0);
  EXPECT_EQ(later.counts_here, (std::vector<bool>{false}));
  EXPECT_EQ(first.keys, later.keys);
}

TEST(FollowSourceLabel, Names) {
  EXPECT_EQ(followSourceLabel(" tg "), "TG投注");
  EXPECT_EQ(followSourceLabel("mv"), "岚峪投注");
  EXPECT_EQ(followSourceLabel(""), "全部");
  EXPECT_EQ(followSourceLabel("TG"), "全部");
}

}  // namespace
}  // namespace vo28::follow
