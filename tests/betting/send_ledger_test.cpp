#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "betting/send_ledger.h"
#include "repo/repo_testing.h"

namespace vo28::betting {
namespace {

class SendLedgerTest : public vo28::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    ledger_ = std::make_unique<SendLedger>(db_.get());
  }
  bool claim(std::int64_t id, const std::string& lt, const std::string& issue, const std::string& plane,
             const std::string& part, const std::vector<api::ConfirmBetItem>& items) {
    auto r = ledger_->Claim(ctx_, SendKey{id, lt, issue, plane, part}, "1", items);
    EXPECT_FALSE(r.err) << r.err.message();
    return r.value;
  }
  void finish(std::int64_t id, const std::string& issue, const std::string& plane, const std::string& part,
              SendState st) {
    ASSERT_FALSE(ledger_->Finish(ctx_, SendKey{id, "JND282", issue, plane, part}, st, ""));
  }
  // "plane/part code cents odds state" per item, in claim order.
  std::string sent(std::int64_t id, const std::string& lt, const std::string& issue,
                   std::string_view exclude = "online") {
    auto r = ledger_->SentItems(ctx_, id, lt, issue, exclude);
    EXPECT_FALSE(r.err) << r.err.message();
    std::string out;
    for (const auto& it : r.value) {
      if (!out.empty()) out += "; ";
      if (it.Itemless) {
        out += it.Plane + "/" + it.Part + " (all) " + std::string(SendStateCode(it.State));
        continue;
      }
      out += it.Plane + "/" + it.Part + " " + it.KeyCode + " " + std::to_string(it.Amount) + " " + it.Odds + " " +
             std::string(SendStateCode(it.State));
    }
    return out;
  }
  std::unique_ptr<SendLedger> ledger_;
};

// The items go in with the claim itself: a claim still in "sending" (the program died before
// the answer) already tells what may have left, amounts exact to the cent, odds as sent.
TEST_F(SendLedgerTest, AClaimKeepsItsItemsFromTheStart) {
  ASSERT_TRUE(claim(7, "JND282", "03494204", "main", "t1",
                    {{" 10 ", " dx1 ", " 1.980 "}, {"0.29", "HZ14", "13.5"}, {"1e3", "DS3", "1.98"}}));
  EXPECT_EQ(sent(7, "jnd282 ", "3494204"),
            "main/t1 DX1 1000 1.980 sending; main/t1 HZ14 29 13.5 sending; main/t1 DS3 100000 1.98 sending");
  EXPECT_EQ(q("SELECT items_json FROM bet_send_records"),
            R"([{"cents":1000,"code":"DX1","odds":"1.980"},{"cents":29,"code":"HZ14","odds":"13.5"},)"
            R"({"cents":100000,"code":"DS3","odds":"1.98"}])");
}

TEST_F(SendLedgerTest, SentItemsCountsSendingUnknownAndPlacedClaimsOfThatSiteIssueOnly) {
  ASSERT_TRUE(claim(7, "JND282", "3494204", "main", "a", {{"10", "DX1", "1.98"}}));
  ASSERT_TRUE(claim(7, "JND282", "3494204", "main", "b", {{"20", "DX1", "1.98"}}));
  ASSERT_TRUE(claim(7, "JND282", "3494204", "main", "c", {{"30", "DX1", "1.98"}}));
  ASSERT_TRUE(claim(7, "JND282", "3494204", "main", "d", {{"40", "DX1", "1.98"}}));
  ASSERT_TRUE(claim(7, "JND282", "3494204", "online", "9", {{"50", "DX1", "1.98"}}));
  ASSERT_TRUE(claim(7, "JND282", "3494204", "", "", {{"60", "DX2", "1.98"}}));
  finish(7, "3494204", "main", "b", SendState::Unknown);
  finish(7, "3494204", "main", "c", SendState::Placed);
  finish(7, "3494204", "main", "d", SendState::Failed);
  // Neighbours: another issue, another account, another lottery type.
  ASSERT_TRUE(claim(7, "JND282", "3494205", "main", "a", {{"1", "DX1", "1.98"}}));
  ASSERT_TRUE(claim(8, "JND282", "3494204", "main", "a", {{"2", "DX1", "1.98"}}));
  ASSERT_TRUE(claim(7, "JND28WEB", "3494204", "main", "a", {{"3", "DX1", "1.98"}}));

  EXPECT_EQ(sent(7, "JND282", "003494204"),
            "main/a DX1 1000 1.98 sending; main/b DX1 2000 1.98 unknown; main/c DX1 3000 1.98 placed; "
            "/ DX2 6000 1.98 sending");
  EXPECT_EQ(sent(7, "JND282", "3494204", ""),
            "main/a DX1 1000 1.98 sending; main/b DX1 2000 1.98 unknown; main/c DX1 3000 1.98 placed; "
            "online/9 DX1 5000 1.98 sending; / DX2 6000 1.98 sending");
  EXPECT_EQ(sent(7, "JND282", "3494206"), "");
  EXPECT_EQ(sent(7, "JND282", " "), "");
}

// A failed claim taken over carries the items of the new send; a claim that is still held
// keeps the items that may have left.
TEST_F(SendLedgerTest, OnlyATakenOverClaimChangesItsItems) {
  ASSERT_TRUE(claim(7, "JND282", "1", "main", "", {{"10", "DX1", "1.98"}}));
  EXPECT_FALSE(claim(7, "JND282", "1", "main", "", {{"99", "DX2", "1.98"}}));
  EXPECT_EQ(sent(7, "JND282", "1"), "main/ DX1 1000 1.98 sending");
  finish(7, "1", "main", "", SendState::Failed);
  EXPECT_EQ(sent(7, "JND282", "1"), "");
  ASSERT_TRUE(claim(7, "JND282", "1", "main", "", {{"5.5", "DS4", "1.97"}}));
  EXPECT_EQ(sent(7, "JND282", "1"), "main/ DS4 550 1.97 sending");
}

TEST_F(SendLedgerTest, AnAmountThatIsNoDecimalWritesNoClaim) {
  for (const char* amount : {"", "abc", "1.2.3", "nan", "1e20"}) {
    auto r = ledger_->Claim(ctx_, SendKey{7, "JND282", "1", "main", ""}, "1", {{"10", "DX1", "1.98"}, {amount, "DX2", "1.98"}});
    EXPECT_TRUE(r.err) << amount;
    EXPECT_EQ(q("SELECT COUNT(*) FROM bet_send_records"), "0") << amount;
  }
}

// A claim written before items were kept stands for everything of its plane (what it sent is
// not known, so nothing of the issue may be topped up); a damaged item list is an error,
// never a silent zero.
TEST_F(SendLedgerTest, OlderClaimsCountAsEverythingSentAndDamagedOnesAreAnError) {
  exec("INSERT INTO bet_send_records(account_id, lottery_type, issue, plane, part, state) "
       "VALUES (7, 'JND282', '1', 'main', '', 'unknown')");
  ASSERT_TRUE(claim(7, "JND282", "1", "single13", "", {{"10", "B1QH5", "9.8"}}));
  EXPECT_EQ(sent(7, "JND282", "1"), "main/ (all) unknown; single13/ B1QH5 1000 9.8 sending");
  for (const char* bad : {"{", "{}", "[1]", "[{\"code\":\"DX1\",\"cents\":\"10\"}]", "[{\"cents\":10}]"}) {
    exec(std::string("UPDATE bet_send_records SET items_json = '") + bad + "' WHERE plane = 'main'");
    EXPECT_TRUE(ledger_->SentItems(ctx_, 7, "JND282", "1").err) << bad;
  }
}

// Once a claim is settled, every other writer leaves it as it is: a late answer writes no
// order rows for a claim a look-up settled, a second look-up writes none again, and nothing
// sets a placed claim failed or a claim failed after its draw placed.
TEST_F(SendLedgerTest, ASettledClaimStaysAsItWasSettledWhoeverWritesLater) {
  const std::vector<api::ConfirmBetItem> items{{"10", "DX1", "1.98"}, {"2.5", "HZ14", "13.5"}};
  auto json = [&](const SendKey& k) {
    auto c = ledger_->IssueClaims(ctx_, k.AccountID, k.LotteryType, k.Issue);
    EXPECT_FALSE(c.err) << c.err.message();
    for (const auto& x : c.value) {
      if (x.Key.Plane == k.Plane && x.Key.Part == k.Part) return x.ItemsJSON;
    }
    // A claim failed after its draw is no longer listed: its stored items as written.
    return q("SELECT items_json FROM bet_send_records WHERE issue = '" + k.Issue + "'");
  };
  auto found = [&] {
    std::vector<LedgerItem> v;
    for (const auto& it : items) v.push_back(LedgerItem{it, true, false, false});
    return v;
  };
  auto lookUpPlaced = [&](const SendKey& k) {
    const std::string old = json(k);
    return ledger_->SettleWithOrders(
        ctx_, [&](db::Tx& tx) { return SendLedger::RecordLookUp(tx, k, old, found(), SendState::Placed, ""); }, k,
        "JND282", k.Issue, items);
  };
  auto lookUpFailed = [&](const SendKey& k) {
    std::vector<LedgerItem> v;
    for (const auto& it : items) v.push_back(LedgerItem{it, false, true, false});
    return ledger_->RecordLookUp(ctx_, k, json(k), v, SendState::Failed, SendLedger::kNotFoundAfterDraw);
  };
  struct Writer {
    const char* name;
    std::function<Result<bool>(const SendKey&)> write;
  };
  const Writer writers[] = {
      {"late answer: placed", [&](const SendKey& k) { return ledger_->SettlePlaced(ctx_, k, "", "JND282", k.Issue, items); }},
      {"late answer: refused",
       [&](const SendKey& k) { return Result<bool>(ledger_->Finish(ctx_, k, SendState::Failed, "refused")); }},
      {"late answer: lost",
       [&](const SendKey& k) { return Result<bool>(ledger_->Finish(ctx_, k, SendState::Unknown, "timeout")); }},
      {"another look-up: placed", lookUpPlaced},
      {"another look-up: failed", lookUpFailed},
      {"settle open: failed", [&](const SendKey& k) { return ledger_->SettleOpen(ctx_, k, SendState::Failed, "x"); }},
  };
  int issue = 100;
  for (SendState settled : {SendState::Placed, SendState::Failed}) {
    for (const auto& w : writers) {
      SCOPED_TRACE(std::string(SendStateCode(settled)) + " / " + w.name);
      const SendKey k{7, "JND282", std::to_string(++issue), "main", ""};
      ASSERT_TRUE(ledger_->Claim(ctx_, k, "1", items).value);
      ASSERT_FALSE(ledger_->Finish(ctx_, k, SendState::Unknown, "timeout"));
      auto first = settled == SendState::Placed ? lookUpPlaced(k) : lookUpFailed(k);
      ASSERT_FALSE(first.err) << first.err.message();
      ASSERT_TRUE(first.value);
      const std::string rows = "SELECT COUNT(*) FROM ai_auto_bet_orders WHERE issue = '" + k.Issue + "'";
      const std::string before = q(rows);
      EXPECT_EQ(before, settled == SendState::Placed ? "2" : "0");

      auto r = w.write(k);
      EXPECT_FALSE(r.err) << r.err.message();
      EXPECT_FALSE(r.value);
      EXPECT_EQ(ledger_->StateOf(ctx_, k), settled);
      EXPECT_EQ(q(rows), before);
    }
  }
}

}  // namespace
}  // namespace vo28::betting
