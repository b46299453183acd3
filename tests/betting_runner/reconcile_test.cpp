// Bets whose answer was lost, looked up again: after a kill between the send and the answer,
// when the program or a runner starts; and the matching of a lost answer's items against the
// site's lists, which must never invent an order.

#include <thread>

#include <gtest/gtest.h>

#include "betting_runner/runner_testing.h"
#include "db/open.h"
#include "kit/silent_proxy.h"

namespace vo28::betting::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Confirm = testkit::BetSiteModel::Confirm;

class ReconcileTest : public RunnerTest {
 protected:
  api::RequestOptions optsFor(const model::Account& a) {
    api::RequestOptions o;
    o.Cookie = "token=" + a.Token;
    return o;
  }
  // What a program killed between the send and the answer leaves: the claim written with its
  // items, the order sent (the site takes it when `reach`), no answer read, nothing settled.
  void sendAndDie(std::int64_t id, const std::string& issue, const std::string& plane,
                  std::vector<api::ConfirmBetItem> items, bool reach = true, const PlacedRecord* record = nullptr) {
    auto acc = accounts_->GetByID(ctx_, id);
    ASSERT_TRUE(acc.ok());
    SendLedger ledger(db_.get());
    auto claim = ledger.Claim(ctx_, SendKey{id, "JND282", issue, plane, ""}, "1", items, record);
    ASSERT_TRUE(claim.ok() && claim.value);
    if (!reach) return;
    api::ConfirmBetRequest req{"JND282", "1", false, "ga", std::move(items)};
    auto client = api::NewSiteClient("", "", "", site_->URL());
    (void)api::PlaceBetConfirmBet(client, Context::Background(clock_), site_->URL(), req, optsFor(acc.value));
  }
  // A program started again: a fresh engine on its own handle of the same database file.
  void restart() {
    dropEngine();
    auto db2 = db::Open(Context::Background(vt_), path_);
    ASSERT_TRUE(db2.ok()) << db2.err.message();
    db2_ = std::move(db2.value);
    accounts2_ = std::make_unique<repo::AccountRepository>(*db2_);
    makeEngine(db2_.get(), accounts2_.get());
    usePlanePlacer({"main"});
  }
  void TearDown() override {
    if (getenv("VO28_DUMP")) for (const auto& l : host_.Logs()) fprintf(stderr, "%s\n", l.c_str());
    dropEngine();
    if (db2_) db2_->Close();
    RunnerTest::TearDown();
  }
  ConfirmBetOutput confirmNow(std::int64_t id, const std::string& issue, const std::string& plane,
                              const std::string& part, std::vector<api::ConfirmBetItem> items,
                              std::optional<PlacedRecord> record = std::nullopt) {
    auto acc = accounts_->GetByID(ctx_, id);
    EXPECT_TRUE(acc.ok());
    ConfirmBetInput in;
    in.Account = acc.value;
    in.Options = optsFor(acc.value);
    in.Issue = issue;
    in.Plane = plane;
    in.Part = part;
    in.Request.LotteryType = "JND282";
    in.Request.GT = "ga";
    in.Request.BetData = std::move(items);
    in.Record = std::move(record);
    auto client = api::NewSiteClient("", "", "", site_->URL());
    return engine_->Confirm().confirmBetLogged(Context::Background(clock_), client, site_->URL(), "自动投注: 随机投注", in);
  }
  std::string claimState(std::int64_t id, const std::string& issue, const std::string& plane = "main",
                         const std::string& part = "") {
    return q("SELECT state || '|' || detail FROM bet_send_records WHERE account_id = " + std::to_string(id) +
             " AND issue = '" + issue + "' AND plane = '" + plane + "' AND part = '" + part + "'");
  }
  std::string stateOf(std::int64_t id, const std::string& issue, const std::string& plane, const std::string& part = "") {
    return q("SELECT state FROM bet_send_records WHERE account_id = " + std::to_string(id) + " AND issue = '" + issue +
             "' AND plane = '" + plane + "' AND part = '" + part + "'");
  }
  // A bet the site lists for the account of "tok-a" in issue 3300000, main plane.
  void siteOrder(std::vector<testkit::BetSiteModel::Item> items) {
    testkit::BetSiteModel::Order o;
    o.token = "tok-a";
    o.issue = "3300000";
    o.plane = "main";
    o.items = std::move(items);
    model_->AddOrder(o);
  }
  // Ten digits on each of the first two balls: more items than one page of the site's lists.
  static std::vector<api::ConfirmBetItem> twentyBallItems() {
    std::vector<api::ConfirmBetItem> items;
    for (int b = 1; b <= 2; ++b) {
      for (int d = 0; d <= 9; ++d) items.push_back({"10", "B" + std::to_string(b) + "QH" + std::to_string(d), "9.8"});
    }
    return items;
  }
  std::string orderLog(const std::string& issue) {
    return q("SELECT group_concat(key_code || ' ' || amount || ' ' || odds || ' ' || bet_env, ', ') FROM "
             "ai_auto_bet_orders WHERE issue = '" + issue + "'");
  }

  // An account betting plane single13 with a claim of 3300000 main that reached the site, on
  // an engine whose site clients wait long enough for what the site holds back.
  std::int64_t accountWithAnOpenClaim() {
    clientTimeout_ = milliseconds(30000);
    dropEngine();
    makeEngine();
    auto id = addAccount("tok-a");
    sendAndDie(id, "3300000", "main", {{"10", "DX1", "1.98"}});
    usePlanePlacer({"single13"});
    return id;
  }
  // Moves virtual time on in steps of 100 ms until `done` (at most `limit` steps) while engine
  // tasks wait for answers the site holds (`held` of them): after each step the other tasks
  // run until they wait for their next time. False when they did not.
  bool stepBeside(const std::function<int()>& held, const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit && !done(); ++i) {
      clock_.Advance(milliseconds(100));
      if (!waitFor([&] { return engine_->Sched().Busy() <= held(); })) return false;
    }
    return true;
  }

  std::unique_ptr<db::DB> db2_;
  std::unique_ptr<repo::AccountRepository> accounts2_;
};

// Killed between the send and the answer: the claim stays "sending" and the order never
// reached the order log. Started again, the runner's start finds the order in the unsettled
// list and writes it once; later starts (and the start-up look-up) write nothing more, and
// nothing is sent again.
TEST_F(ReconcileTest, AnOrderSentBeforeAKillIsLoggedOnceWhenStartedAgain) {
  host_.mode = TriggerMode::Realtime;
  auto id = addAccount("tok-a");
  sendAndDie(id, "3300000", "main", {{"10", "DX1", "1.98"}, {"5", "DS3", "1.98"}});
  ASSERT_EQ(model_->Count("tok-a", "3300000", "main"), 1);
  EXPECT_EQ(claimState(id, "3300000"), "sending|");

  restart();
  engine_->startBetRunner(id);
  run(seconds(5), milliseconds(500));
  EXPECT_EQ(claimState(id, "3300000"), "placed|found 2/2");
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real, DS3 5 1.98 real");
  EXPECT_EQ(host_.Count("投注结果核对: id=" + std::to_string(id) + " 期号=3300000 盘面=main 已在站点注单中找到 2/2 注"), 1);

  engine_->stopBetRunner(id);
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  restart();
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  engine_->startBetRunner(id);
  run(seconds(5), milliseconds(500));
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real, DS3 5 1.98 real");
  EXPECT_EQ(model_->ConfirmRequests(), 1);
  expectNoDoubleBet();
}

// The start-up look-up alone (no runner started) does the same, and a claim left "unknown"
// (the answer lost while the list could not be read) is found too.
TEST_F(ReconcileTest, TheStartUpLookUpLogsWhatWasSent) {
  auto id = addAccount("tok-a");
  sendAndDie(id, "3300000", "main", {{"10", "DX1", "1.98"}});
  model_->SetUnsettledBroken(true);
  model_->QueueConfirm(Confirm::TakeThenDrop);
  EXPECT_EQ(confirmNow(id, "3300000", "single13", "", {{"10", "B1QH5", "9.8"}}).Outcome, SendOutcome::Unknown);
  EXPECT_EQ(stateOf(id, "3300000", "single13"), "unknown");
  model_->SetUnsettledBroken(false);

  restart();
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "placed|found 1/1");
  EXPECT_EQ(claimState(id, "3300000", "single13"), "placed|found 1/1");
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real, B1QH5 10 9.8 real");
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real, B1QH5 10 9.8 real");
}

// A claim whose send never reached the site: while its issue is open it stays as it is; once
// drawn, and looked for in both lists, it becomes failed with one log line, and nothing is
// ever sent for it again. An order that was taken and is settled by then is found in the
// settled list.
TEST_F(ReconcileTest, NotFoundAfterTheDrawIsFailedAndNeverSentAgain) {
  auto id = addAccount("tok-a");
  sendAndDie(id, "3300000", "main", {{"10", "DX1", "1.98"}}, false);
  sendAndDie(id, "3300000", "single13", {{"10", "B1QH5", "9.8"}});
  restart();
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "sending|");
  EXPECT_EQ(host_.Count("期号=3300000 盘面=main 尚未开奖"), 1);
  EXPECT_EQ(claimState(id, "3300000", "single13"), "placed|found 1/1");

  clock_.Advance(seconds(60));  // 3300001 is open: 3300000 is drawn
  sendAndDie(id, "3300001", "single13", {{"10", "B2QH5", "9.8"}});
  clock_.Advance(seconds(60));  // and 3300001 too, its order settled
  restart();
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "failed|not found after draw");
  EXPECT_EQ(host_.Count("期号=3300000 盘面=main 已开奖，站点未结与已结注单中均未找到，按未下单处理，不再重发"), 1);
  EXPECT_EQ(claimState(id, "3300001", "single13"), "placed|found 1/1");
  EXPECT_EQ(orderLog("3300001"), "B2QH5 10 9.8 real");
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(host_.Count("均未找到"), 1);

  // The failed claim is never taken over by a new send.
  const int before = model_->ConfirmRequests();
  EXPECT_EQ(confirmNow(id, "3300000", "main", "", {{"10", "DX1", "1.98"}}).Outcome, SendOutcome::AlreadySent);
  EXPECT_EQ(model_->ConfirmRequests(), before);
}

// A lost answer of an order the site did not take, in an issue where the account holds other
// bets: "大" is found in "大单", a second top-up of the same code and amount finds the row of
// the first. Neither is this send's order: nothing is written, the claim stays unknown.
TEST_F(ReconcileTest, ALostAnswerIsNeverMatchedToAnotherBetsRow) {
  auto id = addAccount("tok-a");
  EXPECT_EQ(confirmNow(id, "3300000", "main", "a", {{"10", "ZH7", "1.98"}}).Outcome, SendOutcome::Placed);
  EXPECT_EQ(confirmNow(id, "3300000", "main", "b", {{"20", "DX1", "1.98"}}).Outcome, SendOutcome::Placed);
  model_->QueueConfirm(Confirm::DropUntaken);
  EXPECT_EQ(confirmNow(id, "3300000", "main", "c", {{"10", "DX1", "1.98"}}).Outcome, SendOutcome::Unknown);
  model_->QueueConfirm(Confirm::DropUntaken);
  EXPECT_EQ(confirmNow(id, "3300000", "main", "d", {{"20", "DX1", "1.98"}}).Outcome, SendOutcome::Unknown);
  EXPECT_EQ(stateOf(id, "3300000", "main", "c"), "unknown");
  EXPECT_EQ(stateOf(id, "3300000", "main", "d"), "unknown");
  EXPECT_EQ(orderLog("3300000"), "NULL");
  EXPECT_EQ(host_.Count("站点未结注单中未找到本次注单"), 2);
}

// The site pages its lists (15 rows a page, whatever is asked for): a claim of 20 items is
// found whole, every page of the list read.
TEST_F(ReconcileTest, TheLookUpReadsEveryPageOfTheList) {
  auto id = addAccount("tok-a");
  const auto items = twentyBallItems();
  sendAndDie(id, "3300000", "single13", items);
  restart();
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000", "single13"), "placed|found 20/20");
  EXPECT_EQ(q("SELECT COUNT(*) FROM ai_auto_bet_orders WHERE issue = '3300000'"), "20");
  EXPECT_GE(model_->PathCounts()["/BettingList/getUncheckBetList"], 2);

  // A site that answers every page with its first: what shows is logged, the list is not
  // read whole (its first page again is no new bets), so the rest stays open after the draw.
  model_->ignoreStartIndex = true;
  clock_.Advance(seconds(60));
  sendAndDie(id, "3300001", "single13", items);
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300001", "single13"), "sending|found 15/20");
  clock_.Advance(seconds(60));
  const int before = model_->PathCounts()["/BettingList/getBetChecked"];
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300001", "single13"), "sending|found 15/20");
  EXPECT_EQ(model_->PathCounts()["/BettingList/getBetChecked"] - before, 2);
  EXPECT_EQ(q("SELECT COUNT(*) FROM ai_auto_bet_orders WHERE issue = '3300001'"), "15");
}

// A claim found in part: what was found is logged, the rest stays open and is logged once it
// shows; once the issue is drawn and both lists were read whole, what never showed is
// settled as not placed, and nothing of the claim is logged twice.
TEST_F(ReconcileTest, AClaimFoundInPartKeepsTheRestOpenUntilTheDraw) {
  auto id = addAccount("tok-a");
  sendAndDie(id, "3300000", "main", {{"10", "DX1", "1.98"}, {"5", "DS3", "1.98"}, {"7", "DS4", "1.98"}}, false);
  siteOrder({{"DX1", "10", "1.98"}});
  restart();
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "sending|found 1/3");
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real");
  EXPECT_EQ(host_.Count("已在站点注单中找到 1/3 注，已记入订单日志；其余保持未知，不重发"), 1);

  siteOrder({{"DS3", "5", "1.98"}});
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "sending|found 2/3");
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real, DS3 5 1.98 real");

  clock_.Advance(seconds(60));  // 3300000 is drawn; DS4 never reached the site
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "placed|found 2/3");
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real, DS3 5 1.98 real");
  EXPECT_EQ(host_.Count("已开奖，站点注单中共找到 2/3 注，其余按未下单处理，不再重发"), 1);
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real, DS3 5 1.98 real");
  EXPECT_EQ(model_->ConfirmRequests(), 0);
}

// A claim kept with its placer's record (a follow top-up's columns, a ladder state the bet
// moves): each find writes its rows with those columns in the transaction that records the
// find; a find whose rows cannot be written leaves the claim and the setting as they were;
// the setting moves only over the value it was worked out from, so a newer value written
// between two finds is never undone.
TEST_F(ReconcileTest, EveryFindOfAClaimWritesItsRowsWithTheClaimsRecord) {
  auto id = addAccount("tok-a");
  exec("INSERT INTO app_settings (key, value, updated_at) VALUES ('ladder:t', 'old', datetime('now'))");
  const PlacedRecord rec{"JND282", "real", "follow", "alice", {{"ladder:t", std::string("old"), "new"}}};
  sendAndDie(id, "3300000", "main", {{"10", "DX1", "1.98"}, {"5", "DS3", "1.98"}}, false, &rec);
  auto rows = [&] {
    return q("SELECT COALESCE(group_concat(key_code || ' ' || amount || ' ' || bet_env || ' ' || follow_mode || ' ' || "
             "source_user, ', '), '') FROM ai_auto_bet_orders WHERE issue = '3300000'");
  };
  auto ladder = [&] { return q("SELECT value FROM app_settings WHERE key = 'ladder:t'"); };
  siteOrder({{"DX1", "10", "1.98"}});
  restart();
  exec("CREATE TRIGGER refuse BEFORE INSERT ON ai_auto_bet_orders BEGIN SELECT RAISE(ABORT, 'refused'); END");
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "sending|");
  EXPECT_EQ(rows(), "");
  EXPECT_EQ(ladder(), "old");
  exec("DROP TRIGGER refuse");

  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "sending|found 1/2");
  EXPECT_EQ(rows(), "DX1 10 real follow alice");
  EXPECT_EQ(ladder(), "new");

  exec("UPDATE app_settings SET value = 'newer' WHERE key = 'ladder:t'");
  siteOrder({{"DS3", "5", "1.98"}});
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "placed|found 2/2");
  EXPECT_EQ(rows(), "DX1 10 real follow alice, DS3 5 real follow alice");
  EXPECT_EQ(ladder(), "newer");
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(rows(), "DX1 10 real follow alice, DS3 5 real follow alice");
  EXPECT_EQ(model_->ConfirmRequests(), 0);
}

// The site answered that the odds changed and took the resend at its own odds; that answer
// was lost. The look-up finds the bet at the new odds and logs the odds the site holds.
TEST_F(ReconcileTest, AResendTakenAtTheSitesNewOddsIsFound) {
  auto id = addAccount("tok-a");
  model_->SetSiteOdds("DX1", "1.95");
  model_->QueueConfirm(Confirm::OddsChanged);
  model_->QueueConfirm(Confirm::TakeThenDrop);
  EXPECT_EQ(confirmNow(id, "3300000", "main", "", {{"10", "DX1", "1.98"}}).Outcome, SendOutcome::Unknown);
  EXPECT_EQ(claimState(id, "3300000"), "placed|found 1/1");
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.95 real");
  EXPECT_EQ(model_->ConfirmRequests(), 2);
}

// The site writes its issues with leading zeros and finds the bets only by that text: the
// look-up asks for the issue as the site wrote it.
TEST_F(ReconcileTest, TheIssueIsLookedUpAsTheSiteWritesIt) {
  model_->issueWidth = 9;
  auto id = addAccount("tok-a");
  sendAndDie(id, "003300000", "main", {{"10", "DX1", "1.98"}});
  restart();
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "placed|found 1/1");
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real");
  for (const auto& asked : model_->ListIssues()) EXPECT_EQ(asked, "003300000");
}

// A bet of the online-bet page whose answer was lost is settled by the look-ups, at the send
// and at start-up, but never written to the order log: the issue's automatic betting goes on.
TEST_F(ReconcileTest, AManualBetWhoseAnswerWasLostNeverReachesTheOrderLog) {
  auto id = addAccount("tok-a");
  model_->QueueConfirm(Confirm::TakeThenDrop);
  EXPECT_EQ(confirmNow(id, "3300000", "online", "m1", {{"10", "DX1", "1.98"}}).Outcome, SendOutcome::Unknown);
  EXPECT_EQ(claimState(id, "3300000", "online", "m1"), "placed|found 1/1");

  model_->SetUnsettledBroken(true);
  model_->QueueConfirm(Confirm::TakeThenDrop);
  EXPECT_EQ(confirmNow(id, "3300000", "online", "m2", {{"5", "DS3", "1.98"}}).Outcome, SendOutcome::Unknown);
  model_->SetUnsettledBroken(false);
  restart();
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000", "online", "m2"), "placed|found 1/1");
  EXPECT_EQ(orderLog("3300000"), "NULL");
  auto acc = accounts_->GetByID(ctx_, id);
  ASSERT_TRUE(acc.ok());
  auto placed = engine_->Guards().hasAutoBetOrderForIssuePlanesE(ctx_, id, "JND282", "3300000", {});
  ASSERT_FALSE(placed.err) << placed.err.message();
  EXPECT_FALSE(placed.value);
}

// A listed bet that another claim of the issue accounts for is never taken: here an automatic
// claim whose send never reached the site, and a later manual bet of the same code and amount
// that did. The manual bet's row stays out of the order log.
TEST_F(ReconcileTest, ABetOfAnotherClaimOfTheIssueIsNeverTaken) {
  auto id = addAccount("tok-a");
  sendAndDie(id, "3300000", "main", {{"10", "DX1", "1.98"}}, false);
  model_->SetUnsettledBroken(true);
  model_->QueueConfirm(Confirm::TakeThenDrop);
  EXPECT_EQ(confirmNow(id, "3300000", "online", "m1", {{"10", "DX1", "1.98"}}).Outcome, SendOutcome::Unknown);
  model_->SetUnsettledBroken(false);
  restart();
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(orderLog("3300000"), "NULL");
  EXPECT_EQ(claimState(id, "3300000"), "sending|");
  clock_.Advance(seconds(60));
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "failed|not found after draw");
  EXPECT_EQ(orderLog("3300000"), "NULL");
}

// A send of this program still waiting for its answer owns what the site lists for it: the
// look-up of an older claim of the same code and amount, whose send never reached the site,
// leaves that bet alone. Once the answer is lost, the two open claims could both stand for
// the one bet the site holds: it goes to the older, and the order log holds it once.
TEST_F(ReconcileTest, ABetOfASendStillInFlightIsNeverTaken) {
  auto id = addAccount("tok-a");
  sendAndDie(id, "3300000", "main", {{"10", "DX1", "1.98"}}, false);
  model_->hang = milliseconds(3000);
  model_->QueueConfirm(Confirm::TakeThenHang);
  std::thread inFlight([&] { (void)confirmNow(id, "3300000", "main", "b", {{"10", "DX1", "1.98"}}); });
  ASSERT_TRUE(waitFor([&] { return model_->Orders().size() == 1; }));
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "sending|");
  EXPECT_EQ(orderLog("3300000"), "NULL");
  inFlight.join();
  EXPECT_EQ(stateOf(id, "3300000", "main", "b"), "unknown");
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real");
  clock_.Advance(seconds(60));
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "placed|found 1/1");
  EXPECT_EQ(claimState(id, "3300000", "main", "b"), "failed|not found after draw");
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real");
  EXPECT_EQ(model_->ConfirmRequests(), 1);
}

// Claims stored before items were kept are settled by the issue alone: placed when the site
// holds a bet of the issue that no other claim accounts for, failed once the issue is drawn
// and both lists hold none; neither stays open for good.
TEST_F(ReconcileTest, AnItemlessClaimIsSettledByTheIssue) {
  auto id = addAccount("tok-a");
  auto legacyClaim = [&](const std::string& issue) {
    exec("INSERT INTO bet_send_records(account_id, lottery_type, issue, plane, part, state) VALUES (" +
         std::to_string(id) + ", 'JND282', '" + issue + "', '', '', 'unknown')");
  };
  legacyClaim("3300000");
  legacyClaim("3299999");
  siteOrder({{"DX1", "10", "1.98"}});
  restart();
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000", ""), "placed|found by issue");
  EXPECT_EQ(claimState(id, "3299999", ""), "failed|not found after draw");
  EXPECT_EQ(orderLog("3300000"), "NULL");
  EXPECT_EQ(host_.Count("发送记录无注单明细，站点本期有未归属的注单，按已下单处理"), 1);
}

// One account's look-up waits on a proxy that never answers: another account's look-up runs
// meanwhile and settles its claim; the dead one only ends with its own context.
TEST_F(ReconcileTest, ADeadProxyHoldsOnlyItsOwnAccountsLookUp) {
  auto dead = addAccount("tok-a");
  auto live = addAccount("tok-b");
  sendAndDie(dead, "3300000", "main", {{"10", "DX1", "1.98"}});
  sendAndDie(live, "3300000", "main", {{"5", "DS3", "1.98"}});
  testkit::SilentProxy silent;
  auto deadClient = api::NewSiteClient(silent.HTTPURL(), "", "", site_->URL());
  deadClient.httpClient->timeout = seconds(60);
  auto liveClient = api::NewSiteClient("", "", "", site_->URL());
  auto accDead = accounts_->GetByID(ctx_, dead).value;
  auto accLive = accounts_->GetByID(ctx_, live).value;
  auto [deadCtx, cancelDead] = WithCancel(Context::Background(clock_));
  std::thread deadLookUp([&, deadCtx] {
    engine_->Confirm().ReconcileOpenClaims(deadCtx, deadClient, site_->URL(), accDead, optsFor(accDead), "");
  });
  ASSERT_TRUE(silent.WaitConnections(1));
  std::atomic<bool> liveDone{false};
  std::thread liveLookUp([&] {
    engine_->Confirm().ReconcileOpenClaims(Context::Background(clock_), liveClient, site_->URL(), accLive,
                                           optsFor(accLive), "");
    liveDone = true;
  });
  EXPECT_TRUE(waitFor([&] { return liveDone.load(); }));
  EXPECT_EQ(claimState(live, "3300000"), "placed|found 1/1");
  EXPECT_EQ(claimState(dead, "3300000"), "sending|");
  cancelDead();
  deadLookUp.join();
  liveLookUp.join();
  EXPECT_EQ(claimState(dead, "3300000"), "sending|");
}

// The answer is lost after the issue was drawn: the send's own look-up reads the unsettled
// list, where the bet no longer is, and the runner's first look-up after the draw cannot read
// the lists. The runner looks again, without a restart, until the settled list shows the bet:
// placed, its row written once at the odds the site took it at, said once; then no more
// look-ups.
TEST_F(ReconcileTest, TheRunnerLooksALostAnswerUpAgainUntilItIsSettled) {
  auto id = addAccount("tok-a");
  usePlanePlacer({"main"});
  model_->SetSiteOdds("DX1", "1.95");
  model_->QueueConfirm(Confirm::OddsChanged);
  model_->QueueConfirm(Confirm::TakeThenDrop);
  // 3300000 is drawn before the answer is lost, and the settled list cannot be read for now.
  model_->OnNextTake([this] {
    model_->SetSettledBroken(true);
    clock_.Advance(seconds(20));
  });
  engine_->startBetRunner(id);
  auto lists = [&] {
    auto p = model_->PathCounts();
    return p["/BettingList/getUncheckBetList"] + p["/BettingList/getBetChecked"];
  };
  for (int i = 0; i < 900 && lists() < 3; ++i) run(milliseconds(100));
  ASSERT_EQ(issueNow(), "3300001");
  EXPECT_EQ(host_.Count("站点未结注单中未找到本次注单"), 1);
  const int before = lists();
  run(seconds(5), milliseconds(250));
  EXPECT_GT(lists(), before) << "looked up again after the draw";
  EXPECT_EQ(stateOf(id, "3300000", "main"), "unknown");
  EXPECT_EQ(orderLog("3300000"), "NULL");
  EXPECT_EQ(host_.Count("已核实"), 0);

  model_->SetSettledBroken(false);
  run(seconds(65), milliseconds(250));
  EXPECT_EQ(claimState(id, "3300000"), "placed|found 1/1");
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.95 real");
  EXPECT_EQ(host_.Count("投注结果未知的注单已核实 id=" + std::to_string(id) +
                        " 期号=3300000 盘面=main：站点注单中找到 1/1 注，按已下单处理，已记入订单日志"),
            1);
  const int settled = lists();
  run(seconds(120), milliseconds(500));
  EXPECT_EQ(lists(), settled) << "a settled claim is not looked up again";
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.95 real");
  EXPECT_EQ(model_->Count("tok-a", "3300000", "main"), 1);
  EXPECT_GE(model_->Orders().size(), 3u) << "the issues after it were bet as usual";
  expectNoDoubleBet();
}

// The unsettled list read, the issue drawn, the settled list unreadable: the lists were not
// read, so the claim stays open and nothing is logged; once the settled list answers the bet
// is found there and logged once.
TEST_F(ReconcileTest, AnUnreadSettledListNeverCountsAsRead) {
  auto id = addAccount("tok-a");
  sendAndDie(id, "3300000", "main", {{"10", "DX1", "1.98"}});
  clock_.Advance(seconds(60));  // 3300000 is drawn: the site lists the bet as settled
  model_->SetSettledBroken(true);
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "sending|");
  EXPECT_EQ(orderLog("3300000"), "NULL");
  EXPECT_EQ(host_.Count("均未找到"), 0);
  EXPECT_EQ(host_.Count("期号=3300000 盘面=main 已开奖，站点注单未能读完（已结注单读取失败），保持未知，不重发"), 1);

  model_->SetSettledBroken(false);
  for (int i = 0; i < 2; ++i) engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "placed|found 1/1");
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real");
}

// A look-up after the draw while this program's send of the claim still waits for its answer
// (the site holds the request and lists nothing yet) leaves the claim to that answer: the late
// answer settles it placed and its row is written once.
TEST_F(ReconcileTest, AClaimWhoseSendIsInFlightIsLeftToItsAnswer) {
  auto id = addAccount("tok-a");
  model_->QueueConfirm(Confirm::HoldThenTake);
  ConfirmBetOutput out;
  std::thread inFlight([&] {
    out = confirmNow(id, "3300000", "main", "", {{"10", "DX1", "1.98"}}, PlacedRecord{"JND282", "real", "", "", {}});
  });
  struct Join {
    testkit::BetSiteModel& m;
    std::thread& t;
    ~Join() {
      m.ReleaseHeld();
      if (t.joinable()) t.join();
    }
  } join{*model_, inFlight};
  ASSERT_TRUE(waitFor([&] { return model_->ConfirmRequests() == 1; }));
  clock_.Advance(seconds(60));  // 3300000 is drawn while the answer is held
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000"), "sending|");
  EXPECT_EQ(orderLog("3300000"), "NULL");

  model_->ReleaseHeld();
  inFlight.join();
  EXPECT_EQ(out.Outcome, SendOutcome::Placed);
  EXPECT_EQ(claimState(id, "3300000"), "placed|");
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real");
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real");
}

// A page that comes back empty before the site's total was reached does not end the list:
// after the draw a claim of 20 items with 15 shown stays open, found 15/20, never settled as
// if the other five were missing.
TEST_F(ReconcileTest, AnEmptyPageBeforeTheTotalIsNotTheWholeList) {
  auto id = addAccount("tok-a");
  const auto items = twentyBallItems();
  sendAndDie(id, "3300000", "single13", items);
  clock_.Advance(seconds(60));  // drawn
  model_->emptyPagesAfterFirst = true;
  for (int i = 0; i < 2; ++i) engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(claimState(id, "3300000", "single13"), "sending|found 15/20");
  EXPECT_EQ(q("SELECT COUNT(*) FROM ai_auto_bet_orders WHERE issue = '3300000'"), "15");
}


// The answer was lost, the send's own look-up could not read the lists, and then the runner
// stopped (the operator's stop, a pause). The account's claim watch goes on without it: once
// the issue is drawn the claim is found, settled placed and its row written once, without a
// restart; then the watch ends.
TEST_F(ReconcileTest, ALostAnswerIsSettledWhileItsRunnerIsStopped) {
  auto id = addAccount("tok-a");
  usePlanePlacer({"main"});
  model_->SetUnsettledBroken(true);
  model_->QueueConfirm(Confirm::TakeThenDrop);
  engine_->startBetRunner(id);
  for (int i = 0; i < 900 && model_->Orders().empty(); ++i) run(milliseconds(100));
  ASSERT_EQ(model_->Orders().size(), 1u);
  const std::string issue = model_->Orders()[0].issue;
  run(milliseconds(500));
  ASSERT_EQ(stateOf(id, issue, "main"), "unknown");
  EXPECT_EQ(host_.Count("未结注单读取失败"), 1);
  engine_->stopBetRunner(id);
  exec("UPDATE accounts SET bet_status = 'paused' WHERE id = " + std::to_string(id));
  ASSERT_FALSE(engine_->betRunnerAlive(id));
  model_->SetUnsettledBroken(false);

  run(seconds(10 * 60), milliseconds(1000));
  EXPECT_EQ(claimState(id, issue), "placed|found 1/1");
  EXPECT_EQ(orderLog(issue), "DX1 10 1.98 real");
  EXPECT_EQ(host_.Count("投注结果未知的注单已核实 id=" + std::to_string(id) + " 期号=" + issue +
                        " 盘面=main：站点注单中找到 1/1 注，按已下单处理，已记入订单日志"),
            1);
  EXPECT_EQ(model_->ConfirmRequests(), 1);
  EXPECT_EQ(engine_->ClaimWatches(), 0) << "an ended watch is removed";
}

// A look-up whose list answers take long (held by the site) never holds a bet: the runner
// bets its issue meanwhile, and the look-up settles the claim once the lists answer.
TEST_F(ReconcileTest, ASlowLookUpNeverHoldsABet) {
  auto id = accountWithAnOpenClaim();
  model_->HoldLists(true);
  struct Release {
    testkit::BetSiteModel& m;
    ~Release() { m.HoldLists(false); }
  } release{*model_};
  engine_->startBetRunner(id);
  ASSERT_TRUE(stepBeside([&] { return model_->ListsHeld(); },
                         [&] { return model_->Count("tok-a", "3300000", "single13") == 1; }, 600));
  EXPECT_EQ(model_->Count("tok-a", "3300000", "single13"), 1) << "the bet went while the look-up waited";
  EXPECT_EQ(model_->ListsHeld(), 1);
  EXPECT_TRUE(host_.missed.empty());
  EXPECT_EQ(claimState(id, "3300000"), "sending|");

  model_->HoldLists(false);
  run(seconds(2));
  EXPECT_EQ(claimState(id, "3300000"), "placed|found 1/1");
  EXPECT_EQ(orderLog("3300000"), "B1QH5 10 9.8 real, DX1 10 1.98 real");
  expectNoDoubleBet();
}

// A runner held by a late answer never holds the look-up: while its send waits, the claim
// watch looks another claim of the account up after its draw and settles it.
TEST_F(ReconcileTest, ARunnerHeldByALateAnswerNeverHoldsTheLookUp) {
  auto id = accountWithAnOpenClaim();
  model_->SetUnsettledBroken(true);  // the start's look-up finds nothing to read
  model_->QueueConfirm(Confirm::HoldThenTake);
  struct Release {
    testkit::BetSiteModel& m;
    ~Release() { m.ReleaseHeld(); }
  } release{*model_};
  engine_->startBetRunner(id);
  run(seconds(44));  // the send window of 3300000 opens at 44.7 s
  auto sendHeld = [&] { return model_->ConfirmRequests() - 1; };
  ASSERT_TRUE(stepBeside(sendHeld, [&] { return model_->ConfirmRequests() == 2; }, 100));
  ASSERT_EQ(model_->ConfirmRequests(), 2);
  ASSERT_EQ(claimState(id, "3300000"), "sending|");
  model_->SetUnsettledBroken(false);
  // On past the draw of 3300000 while the runner's send waits for its answer.
  ASSERT_TRUE(stepBeside(sendHeld, [&] { return siteSeconds() >= 75; }, 400));
  EXPECT_TRUE(waitFor([&] { return claimState(id, "3300000") == "placed|found 1/1"; }));
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real");
  EXPECT_EQ(stateOf(id, "3300000", "single13"), "sending") << "the runner's send still waits";

  model_->ReleaseHeld();
  run(seconds(2));
  EXPECT_EQ(stateOf(id, "3300000", "single13"), "placed");
  EXPECT_EQ(model_->ConfirmRequests(), 2);
}

// Two look-ups of one account's claims overlap (a start's and the watch's): the second waits
// for the account's turn and takes it as soon as the first ends, not only at its own bound.
TEST_F(ReconcileTest, TheEndOfALookUpLetsTheNextOfItsAccountGoOn) {
  auto id = addAccount("tok-a");
  sendAndDie(id, "3300000", "main", {{"10", "DX1", "1.98"}});
  sendAndDie(id, "3300000", "single13", {{"10", "B1QH5", "9.8"}});
  auto acc = accounts_->GetByID(ctx_, id).value;
  testkit::SilentProxy silent;
  auto deadClient = api::NewSiteClient(silent.HTTPURL(), "", "", site_->URL());
  deadClient.httpClient->timeout = seconds(60);
  auto liveClient = api::NewSiteClient("", "", "", site_->URL());
  auto [firstCtx, endFirst] = WithCancel(Context::Background(clock_));
  auto [secondCtx, endSecond] = WithCancel(Context::Background(clock_));
  std::thread first([&, firstCtx] {
    engine_->Confirm().ReconcileOpenClaims(firstCtx, deadClient, site_->URL(), acc, optsFor(acc), "");
  });
  ASSERT_TRUE(silent.WaitConnections(1));
  std::atomic<bool> secondDone{false};
  std::thread second([&, secondCtx] {
    engine_->Confirm().ReconcileOpenClaims(secondCtx, liveClient, site_->URL(), acc, optsFor(acc), "");
    secondDone = true;
  });
  struct Join {
    CancelFunc& a;
    CancelFunc& b;
    std::thread& x;
    std::thread& y;
    ~Join() {
      a();
      b();
      if (x.joinable()) x.join();
      if (y.joinable()) y.join();
    }
  } join{endFirst, endSecond, first, second};
  ASSERT_TRUE(waitFor([&] { return engine_->Confirm().LookUpsWaiting(id) == 1; }));
  endFirst();
  first.join();
  EXPECT_TRUE(waitFor([&] { return secondDone.load(); })) << "the second look-up never got its turn";
  EXPECT_EQ(claimState(id, "3300000"), "placed|found 1/1");
  EXPECT_EQ(claimState(id, "3300000", "single13"), "placed|found 1/1");
}

// A claim that opens while the watch reads its account's claims (a manual bet sent meanwhile)
// is watched from the next step on, not only after another claim; a settled claim leaves the
// watch, and with nothing left the watch says so.
TEST_F(ReconcileTest, AClaimOpenedWhileTheWatchReadsIsWatched) {
  auto id = addAccount("tok-a");
  sendAndDie(id, "3300000", "main", {{"10", "DX1", "1.98"}}, false);
  bool sentMeanwhile = false;
  ClaimWatch watch(id);
  ClaimWatch::Env env{engine_->Ledger(), engine_->Confirm(), clock_, host_, accounts_.get(), milliseconds(1500),
                      nullptr, [&](const Context& c, std::int64_t a) {
                        auto r = engine_->Ledger().OpenClaims(c, a);
                        if (!std::exchange(sentMeanwhile, true)) {
                          sendAndDie(id, "3300000", "online", {{"5", "DS3", "1.98"}});
                        }
                        return r;
                      }};
  const auto ctx = Context::Background(clock_);
  watch.LookAllNow();
  EXPECT_TRUE(watch.Step(env, ctx));
  EXPECT_EQ(claimState(id, "3300000"), "sending|");
  EXPECT_EQ(claimState(id, "3300000", "online"), "sending|");

  clock_.Advance(seconds(60));  // 3300000 is drawn
  EXPECT_FALSE(watch.Step(env, ctx)) << "both claims settled: nothing left to watch";
  EXPECT_EQ(claimState(id, "3300000"), "failed|not found after draw");
  EXPECT_EQ(claimState(id, "3300000", "online"), "placed|found 1/1");
  EXPECT_EQ(orderLog("3300000"), "NULL");
}

// A claim older than the site's lists reach is said once, whoever looks (the start, a
// runner's start, a look-up of all accounts), and stays as it is: counted as placed, never
// dropped in silence, never sent again.
TEST_F(ReconcileTest, AClaimTooOldForTheSitesListsIsSaidOnce) {
  auto id = addAccount("tok-a");
  exec("INSERT INTO bet_send_records(account_id, lottery_type, issue, plane, part, state, items_json, created_at) "
       "VALUES (" + std::to_string(id) + ", 'JND282', '3290000', 'main', '', 'unknown', "
       "'[{\"code\":\"DX1\",\"cents\":1000,\"odds\":\"1.98\"}]', datetime('now', '-25 hours'))");
  const std::string line = "投注结果核对: id=" + std::to_string(id) +
                           " 期号=3290000 盘面=main：发送已超过 24 小时，站点注单列表已查不到，无法再核对";
  engine_->WatchOpenClaims(Context::Background(clock_));
  run(seconds(3));
  EXPECT_EQ(host_.Count(line), 1);
  engine_->WatchClaims(id, true);
  run(seconds(3));
  engine_->ReconcileOpenClaims(Context::Background(clock_));
  EXPECT_EQ(host_.Count(line), 1);
  EXPECT_EQ(claimState(id, "3290000"), "unknown|");
  EXPECT_EQ(model_->PathCounts()["/BettingList/getUncheckBetList"], 0);
  EXPECT_EQ(engine_->ClaimWatches(), 0);
}

// A claim that grows older than the lists reach while it is watched is said once and no longer
// looked up: the watch reads its claims again within the hour, whether or not one opened.
TEST_F(ReconcileTest, AClaimThatAgesPastTheListsWhileWatchedIsSaidAndLeftAlone) {
  auto id = addAccount("tok-a");
  sendAndDie(id, "3300000", "main", {{"10", "DX1", "1.98"}}, false);
  model_->SetUnsettledBroken(true);  // every look-up leaves it open
  engine_->WatchClaims(id, true);
  run(seconds(3));
  ASSERT_EQ(engine_->ClaimWatches(), 1);
  exec("UPDATE bet_send_records SET created_at = datetime('now', '-25 hours') WHERE account_id = " +
       std::to_string(id));
  run(seconds(61 * 60), seconds(10));
  const std::string line = "投注结果核对: id=" + std::to_string(id) +
                           " 期号=3300000 盘面=main：发送已超过 24 小时，站点注单列表已查不到，无法再核对";
  EXPECT_EQ(host_.Count(line), 1);
  EXPECT_EQ(claimState(id, "3300000"), "sending|");
  EXPECT_EQ(engine_->ClaimWatches(), 0);
  const auto asked = model_->PathCounts()["/BettingList/getUncheckBetList"];
  run(seconds(5 * 60), seconds(10));
  EXPECT_EQ(model_->PathCounts()["/BettingList/getUncheckBetList"], asked);
}

// The start's look-up runs accounts side by side: an account whose proxy never answers holds
// only its own watch, and the other account's claim is settled meanwhile.
TEST_F(ReconcileTest, TheStartsLookUpHoldsNoAccountBehindADeadProxy) {
  clientTimeout_ = milliseconds(30000);
  dropEngine();
  makeEngine();
  testkit::SilentProxy silent;
  auto dead = addAccount("tok-a");
  auto live = addAccount("tok-b");
  ASSERT_FALSE(accounts_->UpdateProxy(ctx_, dead, silent.HTTPURL()));
  sendAndDie(dead, "3300000", "main", {{"10", "DX1", "1.98"}});
  sendAndDie(live, "3300000", "main", {{"5", "DS3", "1.98"}});
  // Started off the test's thread, as the window starts it off its own.
  std::thread start([&] { engine_->WatchOpenClaims(Context::Background(clock_)); });
  struct Join {
    std::thread& t;
    ~Join() { t.join(); }
  } join{start};
  ASSERT_TRUE(silent.WaitConnections(1));
  EXPECT_TRUE(waitFor([&] { return claimState(live, "3300000") == "placed|found 1/1"; }));
  EXPECT_EQ(claimState(dead, "3300000"), "sending|");
  EXPECT_EQ(engine_->ClaimWatches(), 1);
  dropEngine();  // the dead account's watch ends with the engine, its request cut
}

// A watch running for a drawn claim (its lists never read whole) has no draw to wait for and
// asks the current issue again only in a minute. A claim that opens meanwhile and whose answer
// is lost past its draw is looked up right after that draw all the same: settled within
// seconds, its row written once, nothing sent again.
TEST_F(ReconcileTest, AClaimTheWatchTakesUpIsLookedUpRightAfterItsDraw) {
  auto id = addAccount("tok-a");
  model_->emptyPagesAfterFirst = true;
  sendAndDie(id, "3300000", "single13", twentyBallItems());
  run(seconds(95));
  engine_->WatchClaims(id, true);
  run(seconds(10));  // 105 s: 3300001 closes at 110 s and is drawn at 120 s
  ASSERT_EQ(claimState(id, "3300000", "single13"), "sending|found 15/20");
  ASSERT_EQ(engine_->ClaimWatches(), 1);
  // Taken at 105 s; the draw passes while the answer is held, and it never comes.
  model_->hang = milliseconds(2000);
  model_->QueueConfirm(Confirm::TakeThenHang);
  model_->OnNextTake([this] { clock_.Advance(seconds(16)); });
  auto out = confirmNow(id, "3300001", "main", "", {{"10", "DX1", "1.98"}}, PlacedRecord{"JND282", "real", "", "", {}});
  ASSERT_EQ(out.Outcome, SendOutcome::Unknown);
  ASSERT_EQ(issueNow(), "3300002");
  EXPECT_EQ(stateOf(id, "3300001", "main"), "unknown") << "the send's own look-up reads the unsettled list alone";

  run(seconds(4));
  EXPECT_EQ(claimState(id, "3300001"), "placed|found 1/1");
  EXPECT_EQ(orderLog("3300001"), "DX1 10 1.98 real");
  run(seconds(120), milliseconds(1000));
  EXPECT_EQ(orderLog("3300001"), "DX1 10 1.98 real");
  EXPECT_EQ(model_->Count("tok-a", "3300001", "main"), 1);
  EXPECT_EQ(model_->ConfirmRequests(), 2) << "the first claim's send and this one";
}

// A bet the site took whose order row could not be written leaves its claim open, and a watch
// takes it up at once: once the row can be written it is, once, without a start.
TEST_F(ReconcileTest, APlacedBetWhoseRowWasNotWrittenIsWatched) {
  auto id = addAccount("tok-a");
  exec("CREATE TRIGGER refuse BEFORE INSERT ON ai_auto_bet_orders BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto out = confirmNow(id, "3300000", "main", "", {{"10", "DX1", "1.98"}}, PlacedRecord{"JND282", "real", "", "", {}});
  exec("DROP TRIGGER refuse");
  ASSERT_EQ(out.Outcome, SendOutcome::Placed);
  ASSERT_TRUE(out.RecordErr);
  EXPECT_EQ(orderLog("3300000"), "NULL");

  run(seconds(65), milliseconds(500));
  EXPECT_EQ(claimState(id, "3300000"), "placed|found 1/1");
  EXPECT_EQ(orderLog("3300000"), "DX1 10 1.98 real");
  EXPECT_EQ(model_->ConfirmRequests(), 1);
}

// While the site fails, the watch keeps its pace: after a draw whose look-up could not read
// the lists, 2 s, 10 s, then once a minute; a current-issue question that went unanswered, again
// after 10 s. Neither stops looking, and neither asks at every step.
TEST_F(ReconcileTest, TheWatchKeepsItsPaceWhileTheSiteFails) {
  struct Case {
    const char* what;
    std::function<void()> fail;
    std::string path;
    seconds wait, span;  // counted from `wait` after the watch starts, for `span`
    int atLeast, atMost;
  };
  const Case cases[] = {
      {"look-ups after a draw", [this] { model_->SetSettledBroken(true); }, "/BettingList/getBetChecked", seconds(60),
       seconds(300), 4, 9},
      {"unanswered questions", [this] { model_->SetInstallOverride([] { return std::optional<std::string>("<html>"); }); },
       "/PlaceBet/GetCurrentInstall", seconds(0), seconds(60), 4, 8},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    renewEngine();
    model_->SetSettledBroken(false);
    model_->SetInstallOverride(nullptr);
    auto id = addAccount("tok-" + std::to_string(++n));
    sendAndDie(id, issueNow(), "main", {{"10", "DX1", "1.98"}}, false);
    c.fail();
    engine_->WatchClaims(id, true);
    run(c.wait, milliseconds(500));
    const int before = model_->PathCounts()[c.path];
    run(c.span, milliseconds(500));
    const int asked = model_->PathCounts()[c.path] - before;
    EXPECT_GE(asked, c.atLeast);
    EXPECT_LE(asked, c.atMost);
  }
}

// A runner's start asks the watch to look every claim up at once; a send that leaves another
// claim open before the watch's next step does not take that back.
TEST_F(ReconcileTest, AStartsLookUpOutlivesAClaimLeftOpenBeforeTheNextStep) {
  auto id = addAccount("tok-a");
  sendAndDie(id, "3300000", "main", {{"10", "DX1", "1.98"}}, false);
  engine_->WatchClaims(id, true);
  run(seconds(3));
  ASSERT_EQ(claimState(id, "3300000"), "sending|");
  siteOrder({{"DX1", "10", "1.98"}});  // the site lists it after all
  engine_->WatchClaims(id, true);      // a runner's start
  model_->QueueConfirm(Confirm::TakeThenDrop);
  auto out = confirmNow(id, "3300000", "single13", "", {{"10", "B1QH5", "9.8"}});
  ASSERT_EQ(out.Outcome, SendOutcome::Unknown);
  run(seconds(2));
  EXPECT_EQ(claimState(id, "3300000"), "placed|found 1/1");
}

// A claim that opens while the watch's last look-up runs keeps the watch: it is looked up
// after its draw, although the send that opened it found the watch still there.
TEST_F(ReconcileTest, AClaimOpenedDuringTheLastLookUpKeepsTheWatch) {
  clientTimeout_ = milliseconds(30000);
  dropEngine();
  makeEngine();
  auto id = addAccount("tok-a");
  sendAndDie(id, "3300000", "main", {{"10", "DX1", "1.98"}});
  run(seconds(61));
  model_->HoldLists(true);
  struct Release {
    testkit::BetSiteModel& m;
    ~Release() { m.HoldLists(false); }
  } release{*model_};
  engine_->WatchClaims(id, true);
  ASSERT_TRUE(waitFor([&] { return model_->ListsHeld() == 1; }));
  sendAndDie(id, "3300001", "main", {{"5", "DS3", "1.98"}}, false);
  model_->HoldLists(false);
  ASSERT_TRUE(waitFor([&] { return claimState(id, "3300000") == "placed|found 1/1"; }));

  run(seconds(65), milliseconds(500));
  EXPECT_EQ(claimState(id, "3300001"), "failed|not found after draw");
  EXPECT_EQ(engine_->ClaimWatches(), 0);
}
}  // namespace
}  // namespace vo28::betting::testing
