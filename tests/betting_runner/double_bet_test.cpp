// Never bet twice: the confirm-bet step and the guards against every way an answer can be
// lost. The site must receive each issue's plane at most once, also across a simulated kill
// (a fresh engine on the same database file).

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <mutex>
#include <thread>

#include "api/answer_limit.h"
#include "betting_runner/runner_testing.h"
#include "db/open.h"

namespace vo28::betting::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Confirm = testkit::BetSiteModel::Confirm;

class DoubleBetTest : public RunnerTest {
 protected:
  // One confirm-bet of the main plane for the current issue, straight through the step.
  ConfirmBetOutput confirmNow(std::int64_t id, const std::string& base, const std::string& issue,
                              std::vector<api::ConfirmBetItem> items = {{"10", "DX1", "1.98"}},
                              std::optional<SteadyTime> closeAt = std::nullopt) {
    auto acc = accounts_->GetByID(ctx_, id);
    EXPECT_TRUE(acc.ok());
    ConfirmBetInput in;
    in.Account = acc.value;
    in.Options.Cookie = "token=" + acc.value.Token;
    in.Issue = issue;
    in.Plane = "main";
    in.Request.LotteryType = "JND282";
    in.Request.GT = "ga";
    in.Request.BetData = std::move(items);
    in.CloseAt = closeAt;
    auto client = api::NewSiteClient("", "", "", base);
    auto out = engine_->Confirm().confirmBetLogged(Context::Background(clock_), client, base, "自动投注: 随机投注", in);
    lastItems_ = in.Request.BetData;
    return out;
  }
  std::string ledgerState(std::int64_t id, const std::string& issue, const std::string& plane = "main") {
    return q("SELECT state FROM bet_send_records WHERE account_id = " + std::to_string(id) + " AND issue = '" + issue +
             "' AND plane = '" + plane + "'");
  }
  std::vector<api::ConfirmBetItem> lastItems_;
};

TEST_F(DoubleBetTest, OddsChangedIsSentOnceMoreWithPromptAndTheAcceptedOddsAreTakenOver) {
  auto id = addAccount("tok-a");
  model_->QueueConfirm(Confirm::OddsChanged);
  auto out = confirmNow(id, site_->URL(), "3300000", {{"10", "DX1", "1.980"}, {"5", "DX2", "1.97"}});
  EXPECT_EQ(out.Outcome, SendOutcome::Placed);
  auto forms = model_->ConfirmForms();
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[0]["prompt"], "false");
  EXPECT_EQ(forms[1]["prompt"], "true");
  EXPECT_NE(forms[0]["betNum"], forms[1]["betNum"]);
  EXPECT_EQ(host_.Count("赔率已改变(code=5)"), 1);
  EXPECT_EQ(ledgerState(id, "3300000"), "placed");

  // A second code 5 on the resend is handed back as it is: no third request.
  model_->QueueConfirm(Confirm::OddsChanged);
  model_->QueueConfirm(Confirm::OddsChanged);
  auto again = confirmNow(id, site_->URL(), "3300001");
  EXPECT_EQ(again.Outcome, SendOutcome::Refused);
  EXPECT_EQ(again.Result.Code, 5);
  EXPECT_EQ(model_->ConfirmRequests(), 4);
  EXPECT_EQ(ledgerState(id, "3300001"), "failed");
}

// The confirm form names no issue: a resend after a slow changed-odds answer that comes at or
// after the close would be booked into the next issue, which its own pass then bets again.
// Nothing leaves later than the margin for the way to the site before the close: the resend
// is not sent; the refusal stands and settles the claim.
TEST_F(DoubleBetTest, NoOddsResendAtOrAfterTheClose) {
  auto id = addAccount("tok-a");
  // The site's answer takes two seconds of the engine's clock.
  testkit::FaultSite slow([this](const testkit::RawRequest& r) {
    if (r.path == "/PlaceBet/Confirmbet") clock_.Advance(seconds(2));
    return model_->Handler()(r);
  });
  ASSERT_TRUE(slow.Ok());
  struct Case {
    const char* issue;
    milliseconds closeIn;
    int requests;  // confirm-bet requests the call sends
    SendOutcome outcome;
    const char* state;
  };
  const Case cases[] = {
      // the answer comes after the last moment to leave (the close less the margin)
      {"3300000", kLeaveMargin + milliseconds(1500), 1, SendOutcome::Refused, "failed"},
      {"3300001", kLeaveMargin + seconds(2), 1, SendOutcome::Refused, "failed"},  // exactly at it
      {"3300002", seconds(5), 2, SendOutcome::Placed, "placed"},                // before it: resent as ever
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.issue);
    const int before = model_->ConfirmRequests();
    model_->QueueConfirm(Confirm::OddsChanged);
    auto out = confirmNow(id, slow.URL(), c.issue, {{"10", "DX1", "1.98"}}, clock_.SteadyNow() + c.closeIn);
    EXPECT_EQ(out.Outcome, c.outcome);
    EXPECT_EQ(model_->ConfirmRequests() - before, c.requests);
    EXPECT_EQ(ledgerState(id, c.issue), c.state);
    EXPECT_EQ(engine_->Placed().Has(id, c.issue, "main"), c.outcome == SendOutcome::Placed);
  }
  EXPECT_EQ(model_->Orders().size(), 1u) << "only the resend before the close was taken";
  EXPECT_EQ(host_.Count("不再重试"), 2);
}

// The close may come while a bet is on its way out (a busy machine between the step's check
// and the wire): the request is checked once more right before it is written, and one that
// can no longer leave before the close less the margin never reaches the site. The claim fails
// as never sent, the placed set lets the plane go, and the window is told of the miss; the
// resend after changed odds likewise.
TEST_F(DoubleBetTest, ABetWhoseCloseComesOnItsWayOutIsStoppedAtTheWire) {
  auto id = addAccount("tok-a");
  const std::string sid = std::to_string(id);
  struct Case {
    const char* issue;
    bool oddsChanged;  // the first answer says the odds changed; the resend is the one held up
    int requests;      // confirm-bet requests the site receives
  };
  const Case cases[] = {{"3300000", false, 0}, {"3300001", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.issue);
    const int before = model_->ConfirmRequests();
    {
      std::lock_guard lk(host_.mu);
      host_.missed.clear();
    }
    if (c.oddsChanged) model_->QueueConfirm(Confirm::OddsChanged);
    // The request line is logged right before the send: from there to the wire takes 2.5 s.
    const std::string held = c.oddsChanged ? "ConfirmBet 重试请求JSON" : "ConfirmBet 请求JSON";
    host_.onLog = [&](const std::string& line) {
      if (line.find(held) != std::string::npos) clock_.Advance(milliseconds(2500));
    };
    auto out = confirmNow(id, site_->URL(), c.issue, {{"10", "DX1", "1.98"}}, clock_.SteadyNow() + seconds(3));
    host_.onLog = nullptr;
    EXPECT_EQ(out.Outcome, SendOutcome::NotSent);
    EXPECT_TRUE(out.MissedClose);
    EXPECT_EQ(out.Err.message(), std::string("本期已封盘（期号=") + c.issue + "），不再发送");
    EXPECT_EQ(model_->ConfirmRequests() - before, c.requests);
    EXPECT_EQ(ledgerState(id, c.issue), "failed");
    EXPECT_FALSE(engine_->Placed().Has(id, c.issue, "main"));
    std::lock_guard lk(host_.mu);
    EXPECT_EQ(host_.missed, std::vector<std::string>{sid + " " + c.issue + " 已封盘，来不及发送"});
  }
  EXPECT_TRUE(model_->Orders().empty());
}

TEST(AcceptedOdds, TextsAreComparedAndOnlyAListOfTheSameLengthCounts) {
  std::vector<api::ConfirmBetItem> items = {{"10", "DX1", "1.980"}, {"10", "DX2", "1.97"}};
  EXPECT_EQ(applyAcceptedOdds(items, R"({"betList":[{"Odds":"1.98"},{"Odds":"1.97"}]})"), 1);
  EXPECT_EQ(items[0].Odds, "1.98");
  EXPECT_EQ(applyAcceptedOdds(items, R"({"betList":[{"Odds":"2.5"}]})"), 0);
  EXPECT_EQ(applyAcceptedOdds(items, R"({"betList":[{"Odds":" "},{"odds":2.01}]})"), 1);
  EXPECT_EQ(items[1].Odds, "2.01");
  EXPECT_EQ(applyAcceptedOdds(items, "not json"), 0);
}

TEST_F(DoubleBetTest, DefiniteAnswersSettleTheClaim) {
  auto id = addAccount("tok-a");
  // A login page: the session is reported, nothing was taken, the plane may be tried again.
  model_->QueueConfirm(Confirm::LoginPage);
  auto lost = confirmNow(id, site_->URL(), "3300000");
  EXPECT_EQ(lost.Outcome, SendOutcome::SessionLost);
  ASSERT_EQ(host_.SessionLost().size(), 1u);
  EXPECT_EQ(host_.SessionLost()[0], "自动投注: 随机投注 返回会话失效");
  EXPECT_EQ(ledgerState(id, "3300000"), "failed");
  EXPECT_FALSE(engine_->Placed().Has(id, "3300000", "main"));
  // A refusal likewise; then the plane is sent again and taken.
  model_->QueueConfirm(Confirm::Refuse);
  EXPECT_EQ(confirmNow(id, site_->URL(), "3300000").Outcome, SendOutcome::Refused);
  EXPECT_EQ(confirmNow(id, site_->URL(), "3300000").Outcome, SendOutcome::Placed);
  EXPECT_EQ(model_->Count("tok-a", "3300000", "main"), 1);
  // Once placed, the plane is never sent again.
  auto dup = confirmNow(id, site_->URL(), "3300000");
  EXPECT_EQ(dup.Outcome, SendOutcome::AlreadySent);
  EXPECT_EQ(model_->Count("tok-a", "3300000", "main"), 1);
  // A success whose message speaks of a time-out is a placed bet, not a lost session.
  model_->QueueConfirm(Confirm::SuccessTimeoutWord);
  EXPECT_EQ(confirmNow(id, site_->URL(), "3300005").Outcome, SendOutcome::Placed);
  EXPECT_EQ(host_.SessionLost().size(), 1u);
}

// A bet that misses its issue is named for the window: refused by the site as closed, or not
// sent because the close had passed; any other refusal is not a miss; a bet taken reports so.
TEST_F(DoubleBetTest, AMissedCloseIsReportedToTheWindowAndATakenBetToo) {
  auto id = addAccount("tok-a");
  const std::string sid = std::to_string(id);
  struct Case {
    std::optional<Confirm> answer;
    bool pastClose;
    const char* issue;
    SendOutcome outcome;
    std::vector<std::string> missed, taken;
  };
  const std::vector<Case> cases = {
      {Confirm::RefuseClosed, false, "3300000", SendOutcome::Refused, {sid + " 3300000 站点回复「已经关盘」"}, {}},
      {Confirm::Refuse, false, "3300001", SendOutcome::Refused, {}, {}},
      {std::nullopt, true, "3300002", SendOutcome::NotSent, {sid + " 3300002 已封盘，来不及发送"}, {}},
      {std::nullopt, false, "3300003", SendOutcome::Placed, {}, {sid + " 3300003"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.issue);
    {
      std::lock_guard lk(host_.mu);
      host_.missed.clear();
      host_.taken.clear();
    }
    if (c.answer) model_->QueueConfirm(*c.answer);
    ConfirmBetOutput out;
    if (c.pastClose) {
      auto acc = accounts_->GetByID(ctx_, id);
      ASSERT_TRUE(acc.ok());
      ConfirmBetInput in;
      in.Account = acc.value;
      in.Issue = c.issue;
      in.Plane = "main";
      in.Request.LotteryType = "JND282";
      in.Request.BetData = {{"10", "DX1", "1.98"}};
      in.CloseAt = clock_.SteadyNow();
      auto client = api::NewSiteClient("", "", "", site_->URL());
      out = engine_->Confirm().confirmBetLogged(Context::Background(clock_), client, site_->URL(), "自动投注: 随机投注", in);
    } else {
      out = confirmNow(id, site_->URL(), c.issue);
    }
    EXPECT_EQ(out.Outcome, c.outcome);
    std::lock_guard lk(host_.mu);
    EXPECT_EQ(host_.missed, c.missed);
    EXPECT_EQ(host_.taken, c.taken);
  }
}

TEST_F(DoubleBetTest, ARequestThatNeverLeftIsAFailureThatMayBeRetried) {
  auto id = addAccount("tok-a");
  int closedPort = 0;
  {
    testkit::FaultSite gone([](const testkit::RawRequest&) { return testkit::RawAction::JSON("{}"); });
    closedPort = gone.Port();
  }
  auto out = confirmNow(id, "http://127.0.0.1:" + std::to_string(closedPort), "3300000");
  EXPECT_EQ(out.Outcome, SendOutcome::NotSent);
  EXPECT_EQ(ledgerState(id, "3300000"), "failed");
  EXPECT_EQ(confirmNow(id, site_->URL(), "3300000").Outcome, SendOutcome::Placed);
}

// Every lost answer after the site took the order: the outcome is unknown, the plane counts as
// placed, nothing is resent on any later pass of the issue, and the site's unsettled list
// brings the items into the order log.
TEST_F(DoubleBetTest, LostAnswersAreNeverResent) {
  host_.mode = TriggerMode::Realtime;
  model_->hang = milliseconds(4000);  // past the client's 1.5 s
  auto id = addAccount("tok-a");
  auto placer = usePlanePlacer({"main"});
  const Confirm faults[] = {Confirm::TakeThenDrop, Confirm::TakeThenReset, Confirm::TakeThenHang,
                            Confirm::TakeThen5xx, Confirm::TakeThenGarbage};
  engine_->startBetRunner(id);
  run(seconds(30), milliseconds(500));  // the first issue is bet normally
  int k = 1;
  for (auto f : faults) {
    model_->QueueConfirm(f);  // for the next issue
    run(seconds(60), milliseconds(500));
    auto issue = std::to_string(3300000 + k);
    SCOPED_TRACE(issue);
    EXPECT_EQ(model_->Count("tok-a", issue, "main"), 1);
    EXPECT_EQ(ledgerState(id, issue), "placed");  // found in the unsettled list
    EXPECT_EQ(q("SELECT COUNT(*) FROM ai_auto_bet_orders WHERE issue = '" + issue + "'"), "1");
    ++k;
  }
  EXPECT_EQ(host_.Count("已在站点未结注单中找到 1/1 注"), 5);
  EXPECT_EQ(model_->ConfirmRequests(), 6);
  auto outcomes = placer->Outcomes();
  ASSERT_EQ(outcomes.size(), 6u);
  EXPECT_EQ(outcomes[0], SendOutcome::Placed);
  for (std::size_t i = 1; i < outcomes.size(); ++i) EXPECT_EQ(outcomes[i], SendOutcome::Unknown);
  expectNoDoubleBet();
}

TEST_F(DoubleBetTest, AnUnknownOutcomeThatCannotBeLookedUpAsksTheOperator) {
  host_.mode = TriggerMode::Realtime;
  auto id = addAccount("tok-a");
  usePlanePlacer({"main", "single13"});
  model_->SetUnsettledBroken(true);
  model_->QueueConfirm(Confirm::TakeThen5xx);
  engine_->startBetRunner(id);
  run(seconds(20), milliseconds(500));
  EXPECT_EQ(model_->Count("tok-a", "3300000", "main"), 1);
  EXPECT_EQ(model_->Count("tok-a", "3300000", "single13"), 1);
  EXPECT_EQ(ledgerState(id, "3300000"), "unknown");
  EXPECT_EQ(host_.Count("投注结果未知 id=" + std::to_string(id)), 1);
  EXPECT_EQ(host_.Count("请到站点核对未结注单"), 1);
  // Only the plane that was taken for sure is in the order log.
  EXPECT_EQ(q("SELECT group_concat(key_code) FROM ai_auto_bet_orders"), "B1QH5");
  expectNoDoubleBet();
}

TEST_F(DoubleBetTest, AFreshEngineOnTheSameDatabaseNeverSendsWhatAKilledOneSent) {
  host_.mode = TriggerMode::Realtime;
  model_->hang = milliseconds(3000);
  auto id = addAccount("tok-a");
  // The first program sends and dies before the answer: its send hangs in the background
  // while a second engine on its own database handle takes over the account.
  model_->QueueConfirm(Confirm::TakeThenHang);
  std::thread first([&] { (void)confirmNow(id, site_->URL(), "3300000"); });
  ASSERT_TRUE(waitFor([&] { return model_->Count("tok-a", "3300000", "main") == 1; }));
  auto killed = std::move(engine_);
  auto killedSteps = std::move(steps_);
  auto db2 = db::Open(Context::Background(vt_), path_);
  ASSERT_TRUE(db2.ok()) << db2.err.message();
  repo::AccountRepository accounts2(*db2.value);
  makeEngine(db2.value.get(), &accounts2);
  usePlanePlacer({"main"});
  engine_->startBetRunner(id);
  run(seconds(5), milliseconds(500));
  EXPECT_EQ(model_->Count("tok-a", "3300000", "main"), 1);
  EXPECT_EQ(model_->ConfirmRequests(), 1);
  first.join();
  dropEngine();
  killed.reset();
  killedSteps.reset();

  // A claim left "sending" by a crash, with nothing in the order log, blocks the plane too.
  exec("INSERT INTO bet_send_records(account_id, lottery_type, issue, plane, part, state) "
       "VALUES(" + std::to_string(id) + ", 'JND282', '3300000', 'single13', '', 'sending')");
  makeEngine(db2.value.get(), &accounts2);
  usePlanePlacer({"main", "single13"});
  engine_->startBetRunner(id);
  run(seconds(5), milliseconds(500));
  EXPECT_EQ(model_->Count("tok-a", "3300000", "single13"), 0);
  EXPECT_EQ(model_->ConfirmRequests(), 1);
  dropEngine();
  db2.value->Close();
  expectNoDoubleBet();
}

TEST_F(DoubleBetTest, ShutdownLetsTheSendInFlightFinishAndStartsNoNewOne) {
  host_.mode = TriggerMode::Realtime;
  model_->hang = milliseconds(800);
  auto id = addAccount("tok-a");
  usePlanePlacer({"main"});
  model_->QueueConfirm(Confirm::TakeThenHang);
  engine_->startBetRunner(id);
  settle();
  clock_.Advance(seconds(1));
  ASSERT_TRUE(waitFor([&] { return model_->ConfirmRequests() == 1; }));
  engine_->Shutdown(milliseconds(10000));
  // The send ended and its records were written before the shutdown returned.
  EXPECT_EQ(ledgerState(id, "3300000"), "placed");
  EXPECT_EQ(q("SELECT COUNT(*) FROM ai_auto_bet_orders"), "1");
  EXPECT_EQ(engine_->LiveTasks(), 0);
  auto out = confirmNow(id, site_->URL(), "3300009");
  EXPECT_EQ(out.Outcome, SendOutcome::NotSent);
  EXPECT_EQ(model_->ConfirmRequests(), 1);
}

TEST_F(DoubleBetTest, GuardsMatchIssuesAsNumbersAndCountEverySource) {
  auto id = addAccount("tok-a");
  auto acc = accounts_->GetByID(ctx_, id).value;
  auto& g = engine_->Guards();
  exec("INSERT INTO ai_auto_bet_orders(account_id, lottery_type, issue, key_code, amount, odds) VALUES(" +
       std::to_string(id) + ", 'JND282', '03494204', 'DX1', '10', '1.98')");
  EXPECT_TRUE(g.hasAutoBetOrderForIssuePlanesE(ctx_, id, "JND282", "3494204", {}).value);
  auto both = g.hasAutoBetOrderForIssuePlanesE(ctx_, id, "JND282", "3494204", {"main", "single13"});
  EXPECT_FALSE(both.value);
  engine_->Placed().Mark(id, "3494204", "single13");
  EXPECT_TRUE(g.hasAutoBetOrderForIssuePlanesE(ctx_, id, "JND282", "3494204", {"main", "single13"}).value);
  // A simulated account looks at its simulated records per plane.
  acc.BetEnv = "SIM";
  exec("INSERT INTO sim_bet_records(account_id, lottery_type, issue, key_code) VALUES(" + std::to_string(id) +
       ", 'JND282', '3494300', 'LHH_L')");
  EXPECT_TRUE(g.betIssuePlacedE(ctx_, "JND282", "3494300", "single13", acc).value);
  EXPECT_FALSE(g.betIssuePlacedE(ctx_, "JND282", "3494300", "main", acc).value);
  // A failed query counts as placed and hands its error back.
  exec("ALTER TABLE ai_auto_bet_orders RENAME TO orders_gone");
  auto failed = g.hasAutoBetOrderForIssuePlanesE(ctx_, id, "JND282", "3494999", {});
  EXPECT_TRUE(failed.value);
  EXPECT_TRUE(failed.err);
  EXPECT_EQ(host_.Count("去重查询失败"), 1);
}

// A member site whose confirm-bet answers are scripted one by one (a plain success when none
// is left); its list of unsettled bets is empty, so an unknown outcome stays unknown.
class ScriptedSite {
 public:
  void Queue(testkit::RawAction a) {
    std::lock_guard lk(mu_);
    answers_.push_back(std::move(a));
  }
  int Confirms() {
    std::lock_guard lk(mu_);
    return confirms_;
  }
  std::string URL() { return site_.URL(); }

 private:
  testkit::RawAction handle(const testkit::RawRequest& r) {
    std::lock_guard lk(mu_);
    if (r.path == "/BettingList/getUncheckBetList") return testkit::RawAction::JSON(R"({"betList":[],"totalCount":0})");
    if (r.path != "/PlaceBet/Confirmbet") return testkit::RawAction::HTML("not found", 404);
    ++confirms_;
    if (answers_.empty()) return testkit::RawAction::JSON(R"({"succeed":1,"msg":"投注成功"})");
    auto a = answers_.front();
    answers_.pop_front();
    return a;
  }
  std::mutex mu_;
  std::deque<testkit::RawAction> answers_;
  int confirms_ = 0;
  testkit::FaultSite site_{[this](const testkit::RawRequest& r) { return handle(r); }};
};

// An answer with a server status is no refusal, whatever its body says: the order may have
// been taken. It is unknown, counts as placed and is never sent again, not even as the resend
// of a changed odds answer.
TEST_F(DoubleBetTest, ServerErrorsAreUnknownWhateverTheirBodySays) {
  auto id = addAccount("tok-a");
  ScriptedSite site;
  struct Case {
    const char* issue;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"3300000", 500, R"({"succeed":0,"msg":"投注未成功：系统繁忙"})"},
      {"3300001", 502, R"({"succeed":5,"msg":"赔率已变动，请确认"})"},
      {"3300002", 503, R"({"succeed":0,"code":5,"msg":"赔率已变动"})"},
  };
  int sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.issue);
    site.Queue(testkit::RawAction::JSON(c.body, c.status));
    auto out = confirmNow(id, site.URL(), c.issue);
    EXPECT_EQ(out.Outcome, SendOutcome::Unknown);
    EXPECT_EQ(site.Confirms(), ++sent) << "sent once, never resent";
    EXPECT_EQ(ledgerState(id, c.issue), "unknown");
    EXPECT_TRUE(engine_->Placed().Has(id, c.issue, "main"));
    EXPECT_EQ(confirmNow(id, site.URL(), c.issue).Outcome, SendOutcome::AlreadySent);
    EXPECT_EQ(site.Confirms(), sent);
  }
}

// An answer cut at the size cap is unknown, whatever it began with: a refusal or a success
// padded past the cap is never read, never taken for a refusal and never sent again.
TEST_F(DoubleBetTest, AnAnswerPastTheSizeCapIsUnknownAndNeverResent) {
  auto id = addAccount("tok-a");
  ScriptedSite site;
  const std::string pad(api::kMaxAnswerBytes, ' ');
  const struct {
    const char* issue;
    std::string body;
  } cases[] = {
      {"3300000", R"({"succeed":0,"msg":"投注未成功"})" + pad},
      {"3300001", R"({"succeed":1,"msg":"投注成功"})" + pad},
  };
  int sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.issue);
    site.Queue(testkit::RawAction::JSON(c.body));
    auto out = confirmNow(id, site.URL(), c.issue);
    EXPECT_EQ(out.Outcome, SendOutcome::Unknown);
    EXPECT_NE(out.Err.message().find("answer larger than 8 MB"), std::string::npos) << out.Err.message();
    EXPECT_EQ(site.Confirms(), ++sent);
    EXPECT_EQ(ledgerState(id, c.issue), "unknown");
    EXPECT_EQ(confirmNow(id, site.URL(), c.issue).Outcome, SendOutcome::AlreadySent);
    EXPECT_EQ(site.Confirms(), sent) << "never resent";
  }
}

// The resend after a changed-odds refusal may be taken too: a lost answer to it is unknown,
// the first refusal does not make it a failure that a later pass would send again.
TEST_F(DoubleBetTest, ALostAnswerToTheOddsResendIsUnknown) {
  auto id = addAccount("tok-a");
  model_->SetUnsettledBroken(true);
  int issue = 3300000;
  for (auto lost : {Confirm::TakeThenDrop, Confirm::TakeThenReset, Confirm::TakeThen5xx, Confirm::TakeThenGarbage}) {
    const std::string is = std::to_string(issue++);
    SCOPED_TRACE(is);
    const int before = model_->ConfirmRequests();
    model_->QueueConfirm(Confirm::OddsChanged);
    model_->QueueConfirm(lost);
    auto out = confirmNow(id, site_->URL(), is);
    EXPECT_EQ(out.Outcome, SendOutcome::Unknown);
    EXPECT_EQ(model_->ConfirmRequests(), before + 2);
    EXPECT_EQ(ledgerState(id, is), "unknown");
    EXPECT_EQ(confirmNow(id, site_->URL(), is).Outcome, SendOutcome::AlreadySent);
    EXPECT_EQ(model_->ConfirmRequests(), before + 2);
  }
}

TEST_F(DoubleBetTest, ARefusalOfAnIssueWrittenWithLeadingZerosSettlesItsClaim) {
  auto id = addAccount("tok-a");
  model_->QueueConfirm(Confirm::Refuse);
  EXPECT_EQ(confirmNow(id, site_->URL(), "003300000").Outcome, SendOutcome::Refused);
  EXPECT_EQ(q("SELECT issue || '|' || state FROM bet_send_records"), "3300000|failed");
  EXPECT_FALSE(engine_->Placed().Has(id, "3300000", "main"));
  // Refused, so it may be sent again, in either form of the issue.
  EXPECT_EQ(confirmNow(id, site_->URL(), "3300000").Outcome, SendOutcome::Placed);
  EXPECT_EQ(model_->ConfirmRequests(), 2);
}

TEST_F(DoubleBetTest, AClaimThatCannotBeWrittenStopsTheSend) {
  auto id = addAccount("tok-a");
  exec("CREATE TRIGGER no_claims BEFORE INSERT ON bet_send_records BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto out = confirmNow(id, site_->URL(), "3300000");
  EXPECT_EQ(out.Outcome, SendOutcome::NotSent);
  EXPECT_NE(out.Err.message().find("disk full"), std::string::npos) << out.Err.message();
  EXPECT_EQ(model_->ConfirmRequests(), 0);
  EXPECT_FALSE(engine_->Placed().Has(id, "3300000", "main"));
}

// After a restart the placed set and the order log know nothing of a send whose answer never
// came; its claim alone must stop every guard.
TEST_F(DoubleBetTest, EachGuardCountsAClaimLeftSendingOrUnknown) {
  auto id = addAccount("tok-a");
  auto acc = accounts_->GetByID(ctx_, id).value;
  auto& g = engine_->Guards();
  int issue = 3300000;
  for (const char* state : {"sending", "unknown"}) {
    for (const char* plane : {"main", ""}) {
      const std::string is = std::to_string(issue++);
      SCOPED_TRACE(std::string(state) + " plane=" + plane);
      EXPECT_FALSE(g.betIssuePlacedE(ctx_, "JND282", is, plane, acc).value);
      exec("INSERT INTO bet_send_records(account_id, lottery_type, issue, plane, part, state) VALUES(" +
           std::to_string(id) + ", 'JND282', '" + is + "', '" + plane + "', '', '" + state + "')");
      const std::vector<std::string> planes = *plane ? std::vector<std::string>{plane} : std::vector<std::string>{};
      EXPECT_TRUE(g.hasAutoBetOrderForIssuePlanesE(ctx_, id, "JND282", "0" + is, planes).value);
      EXPECT_TRUE(g.betIssuePlacedE(ctx_, "jnd282", is, plane, acc).value);
      EXPECT_TRUE(g.requiredPlanesPlacedE(ctx_, "JND282", is, planes, acc).value);
    }
  }
  EXPECT_EQ(engine_->Placed().Size(), 0u);
  EXPECT_EQ(q("SELECT COUNT(*) FROM ai_auto_bet_orders"), "0");
}

// A manual bet of the online-bet page is not in the order log and is no part of the automatic
// betting: its claim stops neither a whole-issue placer nor a plane.
TEST_F(DoubleBetTest, ManualBetClaimsDoNotCountAsTheIssuePlaced) {
  auto id = addAccount("tok-a");
  auto acc = accounts_->GetByID(ctx_, id).value;
  auto& g = engine_->Guards();
  for (const char* state : {"placed", "unknown", "sending"}) {
    exec(std::string("INSERT INTO bet_send_records(account_id, lottery_type, issue, plane, part, state) VALUES(") +
         std::to_string(id) + ", 'JND282', '3300000', 'online', '" + state + "', '" + state + "')");
  }
  EXPECT_FALSE(g.betIssuePlacedE(ctx_, "JND282", "3300000", "", acc).value);
  EXPECT_FALSE(g.hasAutoBetOrderForIssuePlanesE(ctx_, id, "JND282", "3300000", {}).value);
  EXPECT_FALSE(g.hasAutoBetOrderForIssuePlanesE(ctx_, id, "JND282", "3300000", {"main", "single13"}).value);
}

// The runner's own guard: an issue the order log already holds is never handed to the placer
// (whole-issue and per-plane placers alike); a manual bet of the issue does not hold it back.
TEST_F(DoubleBetTest, AnIssueInTheOrderLogNeverReachesThePlacer) {
  host_.mode = TriggerMode::Realtime;
  auto logged = addAccount("tok-a", "random_bet");
  auto loggedAI = addAccount("tok-b", "ai_strategy");
  auto manual = addAccount("tok-c", "ai_strategy");
  auto planes = usePlanePlacer({"main"}, "random_bet");
  auto whole = usePlanePlacer({}, "ai_strategy");
  std::atomic<int> wholeCalls{0}, manualCalls{0};
  whole->hook = [&](PlaceCall& c) { ++(c.Account.ID == manual ? manualCalls : wholeCalls); };
  for (auto id : {logged, loggedAI}) {
    exec("INSERT INTO ai_auto_bet_orders(account_id, lottery_type, issue, key_code, amount, odds) VALUES(" +
         std::to_string(id) + ", 'JND282', '03300000', 'DX1', '10', '1.98')");
  }
  exec("INSERT INTO bet_send_records(account_id, lottery_type, issue, plane, part, state) VALUES(" +
       std::to_string(manual) + ", 'JND282', '3300000', 'online', '1', 'placed')");
  for (auto id : {logged, loggedAI, manual}) engine_->startBetRunner(id);
  run(seconds(20), milliseconds(500));
  EXPECT_EQ(issueNow(), "3300000");
  EXPECT_EQ(planes->calls.load(), 0);
  EXPECT_EQ(wholeCalls.load(), 0);
  EXPECT_GE(manualCalls.load(), 1);
  EXPECT_EQ(model_->ConfirmRequests(), 0);
}

TEST(PlacedSetMarks, OldMarksStayUntilAnotherKeyIsMarked) {
  VirtualTime t;
  PlacedSet set(t);
  set.Mark(12, "03494204", "single13");
  EXPECT_TRUE(set.Has(12, "3494204", "single13"));
  EXPECT_FALSE(set.Has(12, "3494204", ""));
  t.Advance(std::chrono::hours(7));
  EXPECT_TRUE(set.Has(12, "3494204", "single13"));
  set.Mark(13, "1", "");
  EXPECT_FALSE(set.Has(12, "3494204", "single13"));
  set.Mark(0, "1", "");
  EXPECT_EQ(set.Size(), 1u);
}

TEST(PlacedSetMarks, AKeyMarkedAgainAgesFromItsLastMarking) {
  VirtualTime t;
  PlacedSet set(t);
  set.Mark(14, "2", "a");
  set.Mark(16, "4", "");
  t.Advance(std::chrono::hours(4));
  set.Mark(14, "2", "a");
  set.Clear(16, "4", "");
  set.Mark(16, "4", "");
  t.Advance(std::chrono::hours(3));
  set.Mark(15, "3", "");
  // Seven hours after their first marking, three after their last: both stay.
  EXPECT_TRUE(set.Has(14, "2", "a"));
  EXPECT_TRUE(set.Has(16, "4", ""));
  t.Advance(std::chrono::hours(4));
  set.Mark(17, "5", "");
  EXPECT_FALSE(set.Has(14, "2", "a"));
  EXPECT_FALSE(set.Has(16, "4", ""));
  EXPECT_TRUE(set.Has(15, "3", ""));
  EXPECT_EQ(set.Size(), 2u);
}

// A bet marks its plane several times and a failed one is cleared: the key is stored once, and
// what decides is always its last marking or clearing, whatever earlier markings age out.
TEST(PlacedSetMarks, MarkingsAndClearsOfOneKeyAgeByTheLastOfThem) {
  VirtualTime t;
  PlacedSet set(t);
  const auto h = [](int n) { return std::chrono::hours(n); };
  // Marked three times, cleared, marked again an hour later.
  for (int i = 0; i < 3; ++i) set.Mark(21, "7", "main");
  set.Clear(21, "7", "main");
  EXPECT_FALSE(set.Has(21, "7", "main"));
  EXPECT_EQ(set.Size(), 0u);
  t.Advance(h(1));
  set.Mark(21, "7", "main");
  // Cleared for good.
  set.Mark(22, "7", "main");
  set.Clear(22, "7", "main");
  set.Clear(22, "7", "main");
  EXPECT_EQ(set.Size(), 1u);
  // The first markings are over 6 hours old, the last is 5.5 hours old.
  t.Advance(h(5) + std::chrono::minutes(30));
  set.Mark(23, "8", "");
  EXPECT_TRUE(set.Has(21, "7", "main"));
  EXPECT_FALSE(set.Has(22, "7", "main"));
  EXPECT_EQ(set.Size(), 2u);
  // A key cleared and marked again while its earlier markings wait to age out.
  set.Clear(23, "8", "");
  set.Mark(23, "8", "");
  t.Advance(h(1));
  set.Mark(24, "9", "");
  EXPECT_FALSE(set.Has(21, "7", "main"));
  EXPECT_TRUE(set.Has(23, "8", ""));
  EXPECT_EQ(set.Size(), 2u);
  t.Advance(h(6) + std::chrono::minutes(1));
  set.Mark(25, "10", "");
  for (auto [id, issue] : {std::pair{21, "7"}, {22, "7"}, {23, "8"}, {24, "9"}}) {
    EXPECT_FALSE(set.Has(id, issue, id <= 22 ? "main" : "")) << id;
  }
  EXPECT_TRUE(set.Has(25, "10", ""));
  EXPECT_EQ(set.Size(), 1u);
}

}  // namespace
}  // namespace vo28::betting::testing
