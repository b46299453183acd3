// The main road end to end: a stored, connected random_bet account with a plan is started and
// bets on the loopback member site on a virtual clock, against a real database, without a
// window; the same account simulated sends nothing and writes settled simulated records.

#include <gtest/gtest.h>

#include "betting_runner/runner_testing.h"
#include "plans/codes.h"
#include "plans/martingale.h"
#include "plans/placer/random_placer.h"
#include "plans/plan_store.h"
#include "records/sim_records.h"

namespace vo28::plans {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class SimHost final : public records::Host {
 public:
  void logf(std::string_view) override {}
  void requestCurrentIssueRefresh() override {}
};

class RandomPlacerTest : public betting::testing::RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    // The place-bet page (game type) beside the model's betting answers.
    site_->Stop();
    site_ = std::make_unique<testkit::FaultSite>([this](const testkit::RawRequest& r) {
      if (r.path == "/PlaceBet/Index") {
        pageRequests_++;
        return testkit::RawAction::HTML("<script>var hk6GameType = 'jd28';</script>");
      }
      return model_->Handler()(r);
    });
    ASSERT_TRUE(site_->Ok());
    sim_ = std::make_unique<records::SimRecords>(db_.get(), simHost_);
    engine_->Steps().SettleSimRecords = [this](const Context& ctx, std::int64_t id, std::string_view lt) {
      return sim_->settleSimBetRecords(ctx, id, lt);
    };
    InstallRandomPlans(*engine_, *steps_, *sim_, *db_, *settings_);
    // The same placer with a seeded source, so that the picks are reproducible.
    placer_ = std::make_shared<RandomPlacer>(*engine_, *steps_, *sim_, *db_, *settings_, rnd_);
    engine_->RegisterPlacer("random_bet", placer_);
  }
  void TearDown() override {
    if (getenv("VO28_DUMP")) for (const auto& l : host_.Logs()) fprintf(stderr, "%s\n", l.c_str());
    dropEngine();
    RunnerTest::TearDown();
  }

  std::int64_t account(const std::string& token, const std::string& plan, const std::string& env = "real") {
    auto id = addAccount(token, "random_bet", env);
    EXPECT_EQ(plan.find('\''), std::string::npos);
    exec("UPDATE accounts SET random_bet_config = '" + plan + "' WHERE id = " + std::to_string(id));
    for (const char* plane : {"main", "single13"}) {
      betting::OddsMap odds;
      for (const auto& c : plane == std::string("main") ? randomBetAllMainCodes() : single13CodeOrder()) {
        odds[c] = api::PlaceBetOddsRow{c, "", plane == std::string("main") ? "1.98" : "9.8"};
      }
      EXPECT_FALSE(settings_->Set(ctx_, betting::oddsSettingStorageKey(id, "JND282", plane, "A"),
                                  betting::persistedOddsJSON(odds)));
    }
    return id;
  }
  std::string col(const std::string& sql) { return q(sql); }

  SeededRandom rnd_{2026};
  SimHost simHost_;
  std::unique_ptr<records::SimRecords> sim_;
  std::shared_ptr<RandomPlacer> placer_;
  std::atomic<int> pageRequests_{0};
};

// Martingale on ball 1 with a fixed digit that never comes (every draw shows 1 on ball 1).
constexpr const char* kLadderPlan =
    R"({"useMain":false,"useSingle13":true,"amountMin":"10","amountMax":"100","amountInteger":true,)"
    R"("martingaleAmounts":["10*2*4"],"betMode":"martingale","martingalePickCount":1,)"
    R"("mainPool":[],"singlePool":["B1QH5"],"singleBalls":[1],)"
    R"("twoSideMin":0,"twoSideMax":0,"lhhMin":0,"lhhMax":0,"specialMin":0,"specialMax":0,"comboMin":0,"comboMax":0,)"
    R"("sumMin":0,"sumMax":0,"digitsPosMin":0,"digitsPosMax":0,"singleTwoSideMin":0,"singleTwoSideMax":0})";

TEST_F(RandomPlacerTest, RealAccountBetsEachPlaneOncePerIssueAndTheLadderFollowsTheDraws) {
  auto id = account("tok-r", kLadderPlan);
  engine_->startBetRunner(id);
  run(milliseconds(4 * 60 * 1000));
  auto orders = model_->Orders();
  ASSERT_EQ(orders.size(), 4u);
  expectNoDoubleBet();
  std::vector<std::string> amounts;
  for (const auto& o : orders) {
    EXPECT_EQ(o.plane, "single13");
    ASSERT_EQ(o.items.size(), 1u);
    EXPECT_EQ(o.items[0].KeyCode, "B1QH5");
    amounts.push_back(o.items[0].Amount);
  }
  // The first issue starts the fresh ladder, the second notes the first's result, then the
  // misses climb.
  EXPECT_EQ(amounts, (std::vector<std::string>{"10", "10", "20", "40"}));
  EXPECT_EQ(col("SELECT group_concat(amount, ',') FROM (SELECT amount FROM ai_auto_bet_orders WHERE account_id = " +
                std::to_string(id) + " ORDER BY id)"),
            "10,10,20,40");
  EXPECT_EQ(col("SELECT COUNT(DISTINCT issue) FROM ai_auto_bet_orders WHERE bet_env = 'real' AND key_code = 'B1QH5'"), "4");
  auto state = loadMartingaleState(ctx_, *settings_, id, "martingale");
  EXPECT_EQ(state.Levels.at(1), 2);
  EXPECT_EQ(state.Seen, std::to_string(std::stoll(orders[2].issue)));
  for (const auto& f : model_->ConfirmForms()) EXPECT_EQ(f.at("gt"), "JD28");
  EXPECT_GE(host_.Count("自动投注: 倍投判定"), 2);
}

TEST_F(RandomPlacerTest, RandomPlanBetsBothPlanesAndTheSecondCountsTheFirst) {
  auto plan = MarshalRandomPlanConfig(model::DefaultRandomPlanConfig(randomBetAllMainCodes(), single13CodeOrder()));
  ASSERT_TRUE(plan.ok());
  auto id = account("tok-b", plan.value);
  engine_->startBetRunner(id);
  run(milliseconds(2 * 60 * 1000));
  auto orders = model_->Orders();
  ASSERT_EQ(orders.size(), 4u) << "two issues, two planes each";
  expectNoDoubleBet();
  EXPECT_EQ(orders[0].plane, "main") << "the main plane first";
  EXPECT_EQ(orders[1].plane, "single13");
  EXPECT_EQ(host_.Count("本期同时下注 2 个盘面（主势盘 + 单球1-3）"), 2);
  EXPECT_EQ(col("SELECT COUNT(*) FROM ai_auto_bet_orders WHERE account_id = " + std::to_string(id)),
            std::to_string(orders[0].items.size() + orders[1].items.size() + orders[2].items.size() +
                           orders[3].items.size()));
}

TEST_F(RandomPlacerTest, UnknownOutcomeKeepsThePlaneAndTheLadder) {
  auto id = account("tok-u", kLadderPlan);
  const std::string key = martingaleStateKey(id, "martingale");
  model_->QueueConfirm(testkit::BetSiteModel::Confirm::Normal);
  model_->QueueConfirm(testkit::BetSiteModel::Confirm::Normal);
  model_->QueueConfirm(testkit::BetSiteModel::Confirm::TakeThen5xx);
  engine_->startBetRunner(id);
  // Issue 3's answer is lost while the site's unsettled list cannot be read.
  model_->SetUnsettledBroken(true);
  std::string stateBefore;
  for (int i = 0; i < 3 * 600 && model_->Orders().size() < 3; ++i) {
    stateBefore = col("SELECT value FROM app_settings WHERE key = '" + key + "'");
    run(milliseconds(100));
  }
  auto orders = model_->Orders();
  ASSERT_EQ(orders.size(), 3u);
  // While the outcome is unknown the plane counts as placed but the ladder does not move on a
  // guess, and nothing of the issue is in the order log.
  EXPECT_EQ(host_.Count("按已下单处理，倍投状态不推进"), 1);
  EXPECT_EQ(col("SELECT value FROM app_settings WHERE key = '" + key + "'"), stateBefore);
  const std::string issue3 = "SELECT COUNT(*) FROM ai_auto_bet_orders WHERE account_id = " + std::to_string(id) +
                             " AND issue = '" + orders[2].issue + "'";
  EXPECT_EQ(col(issue3), "0");

  // The runner is started again and its look-up finds the bet on the site: placed, not a
  // guess. Its order is logged and the ladder moves, so issue 4 climbs to 40.
  model_->SetUnsettledBroken(false);
  engine_->stopBetRunner(id);
  engine_->startBetRunner(id);
  run(milliseconds(4 * 60 * 1000) - milliseconds(static_cast<long long>(siteSeconds() * 1000)));
  orders = model_->Orders();
  ASSERT_EQ(orders.size(), 4u) << "the issue with the lost answer is not sent again";
  expectNoDoubleBet();
  std::vector<std::string> amounts;
  for (const auto& o : orders) amounts.push_back(o.items.at(0).Amount);
  EXPECT_EQ(amounts, (std::vector<std::string>{"10", "10", "20", "40"}));
  EXPECT_EQ(col(issue3), "1") << "the lost answer's order found on the site's unsettled list";
  EXPECT_EQ(loadMartingaleState(ctx_, *settings_, id, "martingale").Levels.at(1), 2);
}

// The ladder moves only from the state it was worked out from: a bet found after a later one
// moved the ladder undoes nothing.
TEST_F(RandomPlacerTest, ALateFindLeavesANewerLadder) {
  auto id = account("tok-late", kLadderPlan);
  const std::string key = martingaleStateKey(id, "martingale");
  model_->QueueConfirm(testkit::BetSiteModel::Confirm::TakeThen5xx);
  model_->SetUnsettledBroken(true);
  engine_->startBetRunner(id);
  for (int i = 0; i < 600 && model_->Orders().empty(); ++i) run(milliseconds(100));
  ASSERT_EQ(model_->Orders().size(), 1u);
  engine_->stopBetRunner(id);
  settle();
  // Meanwhile a newer state was stored (as a later placed issue would).
  ASSERT_FALSE(settings_->Set(ctx_, key, R"({"level":0,"levels":{"1":1},"seen":"9999999"})"));
  const std::string newer = col("SELECT value FROM app_settings WHERE key = '" + key + "'");
  model_->SetUnsettledBroken(false);
  auto acc = accounts_->GetByID(ctx_, id).value;
  api::Client client = host_.siteClient(acc);
  api::RequestOptions opts;
  opts.Cookie = "token=" + acc.Token;
  engine_->Confirm().ReconcileOpenClaims(ctx_, client, site_->URL(), acc, opts, "");
  EXPECT_EQ(col("SELECT state FROM bet_send_records WHERE account_id = " + std::to_string(id)), "placed");
  EXPECT_EQ(col("SELECT COUNT(*) FROM ai_auto_bet_orders WHERE account_id = " + std::to_string(id)), "1");
  EXPECT_EQ(col("SELECT value FROM app_settings WHERE key = '" + key + "'"), newer);
}

TEST_F(RandomPlacerTest, SimulatedAccountSendsNothingAndSettlesItsRecords) {
  auto id = account("tok-s", kLadderPlan, "SIM");
  engine_->startBetRunner(id);
  run(milliseconds(4 * 60 * 1000 + 5000));  // into issue 5: the draw of issue 4 is stored
  EXPECT_EQ(model_->ConfirmRequests(), 0);
  EXPECT_GE(pageRequests_.load(), 1) << "the game type is still resolved";
  const std::string idText = std::to_string(id);
  EXPECT_EQ(col("SELECT COUNT(*) FROM ai_auto_bet_orders WHERE account_id = " + idText), "0");
  EXPECT_EQ(col("SELECT group_concat(amount, ',') FROM (SELECT amount FROM sim_bet_records WHERE account_id = " + idText +
                " ORDER BY id)"),
            "10,10,20,40");
  EXPECT_EQ(col("SELECT COUNT(*) FROM sim_bet_records WHERE account_id = " + idText +
                " AND bet_mode = '随机投注' AND hit_status <> ''"),
            "4")
      << "every record whose draw is stored is settled";
  EXPECT_EQ(col("SELECT hit_status || '|' || profit FROM sim_bet_records WHERE account_id = " + idText + " ORDER BY id LIMIT 1"),
            "挂|-10.00");
  EXPECT_EQ(loadMartingaleState(ctx_, *settings_, id, "martingale").Levels.at(1), 2);
}

}  // namespace
}  // namespace vo28::plans

namespace vo28::plans {
namespace {

// One call of the placer as the runner makes it, for the outcomes of a single issue.
class PlaceOneTest : public RandomPlacerTest {
 protected:
  // `on`: the runner's context when given.
  Error placeNow(std::int64_t id, const std::string& issue = "3300000",
                 std::optional<SteadyTime> closeAt = std::nullopt, const Context* on = nullptr) {
    auto acc = accounts_->GetByID(ctx_, id);
    EXPECT_TRUE(acc.ok());
    api::Client client = host_.siteClient(acc.value);
    api::RequestOptions opts;
    opts.Cookie = "token=" + acc.value.Token;
    opts.Origin = site_->URL();
    // A close is reckoned on the engine's clock, like the runner's.
    const Context ctx = on ? *on : closeAt ? Context::Background(clock_) : ctx_;
    betting::PlaceCall call{ctx, client, site_->URL(), "JND282", "A", opts, acc.value, issue, 30, closeAt};
    return placer_->PlaceOne(call);
  }
  bool marked(std::int64_t id, const std::string& plane) { return engine_->Placed().Has(id, "3300000", plane); }
};

TEST_F(PlaceOneTest, PlanWithoutPoolsPlacesNothing) {
  auto id = account("tok-1", R"({"useMain":false,"useSingle13":false,"amountMin":"10","mainPool":[],"singlePool":[]})");
  auto e = placeNow(id);
  EXPECT_EQ(e.message(), "预案未启用主势盘或单球玩法池");
  EXPECT_EQ(model_->ConfirmRequests(), 0);
}

TEST_F(PlaceOneTest, AFailedPlaneIsUnmarkedWhileTheOtherIsPlaced) {
  auto plan = MarshalRandomPlanConfig(model::DefaultRandomPlanConfig(randomBetAllMainCodes(), single13CodeOrder()));
  auto id = account("tok-2", plan.value);
  exec("DELETE FROM app_settings WHERE key LIKE 'odds_settings:%:main:%'");
  EXPECT_FALSE(placeNow(id)) << "one plane placed is success";
  EXPECT_FALSE(marked(id, "main"));
  EXPECT_TRUE(marked(id, "single13"));
  ASSERT_EQ(model_->Orders().size(), 1u);
  EXPECT_EQ(model_->Orders()[0].plane, "single13");
  EXPECT_EQ(host_.Count("盘面=主势盘 下单失败: 缺少本地赔率，请先在在线投注页查询并保存赔率"), 1);

  // Next attempt: the single-ball plane is skipped as placed (which is success), the main
  // plane fails again.
  EXPECT_FALSE(placeNow(id));
  EXPECT_EQ(host_.Count("盘面=主势盘 下单失败"), 2);
  EXPECT_EQ(host_.Count("盘面=单球1-3 本期已下过，跳过（不重复下单）"), 1);
  EXPECT_EQ(model_->Orders().size(), 1u);
}

TEST_F(PlaceOneTest, ALadderOfZeroSendsAndRecordsNothing) {
  std::string plan = kLadderPlan;
  plan.replace(plan.find("10*2*4"), 6, "0");
  auto id = account("tok-3", plan);
  EXPECT_FALSE(placeNow(id));
  EXPECT_EQ(model_->ConfirmRequests(), 0);
  EXPECT_TRUE(marked(id, "single13")) << "the plane counts as done for this issue";
  EXPECT_EQ(host_.Count("本期档位金额为 0 → 模拟投注，跳过站点下单"), 1);
  EXPECT_EQ(col("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'martingale_state:%'"), "0");
  EXPECT_EQ(col("SELECT COUNT(*) FROM ai_auto_bet_orders"), "0");
}

TEST_F(PlaceOneTest, ARefusalIsAnErrorAndLeavesTheLadder) {
  auto id = account("tok-4", kLadderPlan);
  model_->QueueConfirm(testkit::BetSiteModel::Confirm::Refuse);
  auto e = placeNow(id);
  EXPECT_EQ(e.message(), "投注未成功：额度不足");
  EXPECT_FALSE(marked(id, "single13"));
  EXPECT_EQ(col("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'martingale_state:%'"), "0");
  // The retry of the same issue is sent and taken.
  EXPECT_FALSE(placeNow(id));
  EXPECT_EQ(model_->Orders().size(), 1u);
  EXPECT_EQ(col("SELECT COUNT(*) FROM app_settings WHERE key = 'martingale_state:" + std::to_string(id) + ":martingale'"),
            "1");
}

// A pass that reached the close sends nothing, and for a simulated account records nothing:
// no simulated bet, no ladder step.
TEST_F(PlaceOneTest, NothingIsSentOrRecordedAtTheClose) {
  for (const char* env : {"real", "SIM"}) {
    SCOPED_TRACE(env);
    auto id = account(std::string("tok-close-") + env, kLadderPlan, env);
    EXPECT_TRUE(placeNow(id, "3300000", clock_.SteadyNow()));
    EXPECT_FALSE(marked(id, "single13"));
    // Before the close, early enough for the way to the site, the same pass goes through.
    EXPECT_FALSE(placeNow(id, "3300000", clock_.SteadyNow() + betting::kLeaveMargin + seconds(1)));
    EXPECT_TRUE(marked(id, "single13"));
  }
  EXPECT_EQ(model_->ConfirmRequests(), 1);
  EXPECT_EQ(col("SELECT COUNT(*) FROM sim_bet_records"), "1");
  EXPECT_EQ(host_.Count("下单失败: 本期已封盘（期号=3300000），不再发送"), 1);
  EXPECT_EQ(host_.Count("下单失败: 本期已封盘（期号=3300000），不再记录模拟投注"), 1);
}

// The order rows and the ladder are written in the transaction that makes the claim placed.
// When that write fails the claim stays open with its items: nothing is sent again, and the
// look-up logs the order once and moves the ladder.
TEST_F(PlaceOneTest, AFailedOrderLogWriteLeavesTheClaimForTheLookUp) {
  auto id = account("tok-ol", kLadderPlan);
  const std::string idText = std::to_string(id);
  exec("CREATE TRIGGER no_orders BEFORE INSERT ON ai_auto_bet_orders BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_FALSE(placeNow(id));
  ASSERT_EQ(model_->Orders().size(), 1u);
  EXPECT_TRUE(marked(id, "single13"));
  EXPECT_EQ(host_.Count("随机投注已成交但本地写库失败"), 1);
  EXPECT_EQ(col("SELECT state FROM bet_send_records WHERE account_id = " + idText), "sending");
  EXPECT_EQ(col("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'martingale_state:%'"), "0");
  EXPECT_FALSE(placeNow(id));
  EXPECT_EQ(model_->Orders().size(), 1u) << "never sent again";
  exec("DROP TRIGGER no_orders");

  auto acc = accounts_->GetByID(ctx_, id).value;
  api::Client client = host_.siteClient(acc);
  api::RequestOptions opts;
  opts.Cookie = "token=" + acc.Token;
  for (int i = 0; i < 2; ++i) engine_->Confirm().ReconcileOpenClaims(ctx_, client, site_->URL(), acc, opts, "");
  EXPECT_EQ(col("SELECT state FROM bet_send_records WHERE account_id = " + idText), "placed");
  EXPECT_EQ(col("SELECT group_concat(issue || '|' || key_code || '|' || amount || '|' || bet_env, ',') FROM "
                "ai_auto_bet_orders WHERE account_id = " + idText),
            "3300000|B1QH5|10|real");
  EXPECT_EQ(col("SELECT COUNT(*) FROM app_settings WHERE key = 'martingale_state:" + idText + ":martingale'"), "1");
  EXPECT_EQ(model_->Orders().size(), 1u);
}

TEST_F(PlaceOneTest, MartingaleAmountsAreNotScaledToTheLimit) {
  auto id = account("tok-5", kLadderPlan);
  ASSERT_FALSE(settings_->Set(ctx_, "bet_max_total_per_issue", "5"));
  ASSERT_FALSE(settings_->Set(ctx_, "bet_scale_to_limit", "1"));
  EXPECT_FALSE(placeNow(id));
  EXPECT_EQ(model_->ConfirmRequests(), 0);
  EXPECT_EQ(host_.Count("自动投注: 随机投注 期号=3300000 账号=member-tok-5(#"), 1);
}

// A stop of the runner while a simulated placing records its bet ends the pass, not the
// recording: the simulated record and the ladder's step are written all the same.
TEST_F(PlaceOneTest, AStopDuringASimulatedPlacingStillRecordsTheBetAndTheLadder) {
  auto id = account("tok-sim-stop", kLadderPlan, "SIM");
  const std::string idText = std::to_string(id);
  ASSERT_FALSE(placeNow(id, "3300000"));  // the game type is known from here on
  ASSERT_EQ(col("SELECT COUNT(*) FROM sim_bet_records WHERE account_id = " + idText), "1");
  // The ladder starts afresh: the placing must store its first step.
  const std::string key = martingaleStateKey(id, "martingale");
  exec("DELETE FROM app_settings WHERE key = '" + key + "'");

  auto [ctx, stop] = WithCancel(ctx_);
  // The stop comes as the placing reaches its recording (its last line before the write).
  host_.onLog = [stop = stop](const std::string& line) {
    if (line.find("提交接口 ConfirmBet 期号=3300001") != std::string::npos) stop();
  };
  EXPECT_FALSE(placeNow(id, "3300001", std::nullopt, &ctx));
  host_.onLog = nullptr;
  EXPECT_TRUE(ctx.Done());
  EXPECT_EQ(col("SELECT group_concat(issue || '|' || key_code || '|' || amount, ',') FROM sim_bet_records WHERE "
                "account_id = " + idText + " AND issue = '3300001'"),
            "3300001|B1QH5|10");
  EXPECT_EQ(col("SELECT COUNT(*) FROM app_settings WHERE key = '" + key + "'"), "1") << "the ladder's step";
  EXPECT_EQ(model_->ConfirmRequests(), 0);
}

}  // namespace
}  // namespace vo28::plans

namespace vo28::plans {
namespace {

// Ten on the main plane and ten on the single-ball plane, every issue.
constexpr const char* kTenEachPlane =
    R"({"useMain":true,"useSingle13":true,"amountMin":"10","amountMax":"10","amountInteger":true,"betMode":"random",)"
    R"("mainPool":["DX1"],"singlePool":["B1QH5"],"singleBalls":[1],"twoSideMin":1,"twoSideMax":1,)"
    R"("digitsPosMin":1,"digitsPosMax":1,"lhhMin":0,"lhhMax":0,"specialMin":0,"specialMax":0,"comboMin":0,)"
    R"("comboMax":0,"sumMin":0,"sumMax":0,"singleTwoSideMin":0,"singleTwoSideMax":0})";

// The cap is per issue: what the issue already holds on the site, or may hold, counts, not
// only the planes of one call. A plane the site refused is tried again on a later pass against
// what the other plane placed meanwhile, and a plane whose answer was lost counts in full.
TEST_F(PlaceOneTest, ThePerIssueCapCountsWhatTheIssueAlreadyHolds) {
  struct Case {
    const char* name;
    testkit::BetSiteModel::Confirm mainAnswer;
    const char* onSite;  // the plane the site holds in the end
  };
  const std::vector<Case> cases = {
      {"main refused by the site, retried on the next pass", testkit::BetSiteModel::Confirm::Refuse, "single13"},
      {"main's answer lost", testkit::BetSiteModel::Confirm::TakeThen5xx, "main"},
  };
  ASSERT_FALSE(settings_->Set(ctx_, "bet_max_total_per_issue", "15"));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "tok-cap-" + std::to_string(n++);
    auto id = account(name, kTenEachPlane);
    const auto before = model_->Orders().size();
    model_->QueueConfirm(c.mainAnswer);
    for (int pass = 0; pass < 3; ++pass) (void)placeNow(id);
    const auto orders = model_->Orders();
    ASSERT_EQ(orders.size(), before + 1) << "one plane of 10 fits under the cap of 15, never both";
    EXPECT_EQ(orders.back().plane, c.onSite);
    EXPECT_EQ(host_.Count("账号=member-" + name + "(#" + std::to_string(id) +
                          ") 跳过下单：本轮金额 20.00 超过单期总额上限 15.00（系统配置 → 投注风控 可调整）"),
              1);
  }
}

// The account's quota is what the site lets it bet: a plane whose answer was lost may have
// been taken, so it uses the quota as much as a placed one, and the second plane is checked
// against what the first sent.
TEST_F(PlaceOneTest, TheQuotaCountsTheFirstPlaneBeforeTheSecond) {
  struct Case {
    const char* name;
    testkit::BetSiteModel::Confirm mainAnswer;
  };
  const std::vector<Case> cases = {
      {"main placed", testkit::BetSiteModel::Confirm::Normal},
      {"main's answer lost", testkit::BetSiteModel::Confirm::TakeThen5xx},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "tok-quota-" + std::to_string(n++);
    auto id = account(name, kTenEachPlane);
    exec("UPDATE accounts SET quota_amount = '15' WHERE id = " + std::to_string(id));
    const auto before = model_->Orders().size();
    model_->QueueConfirm(c.mainAnswer);
    (void)placeNow(id);
    const auto orders = model_->Orders();
    ASSERT_EQ(orders.size(), before + 1) << "one plane of 10 fits the quota of 15, never both";
    EXPECT_EQ(orders.back().plane, "main");
    EXPECT_EQ(host_.Count("账号=member-" + name + "(#" + std::to_string(id) +
                          ") 跳过下单：本轮金额 20.00 超过账号可用额度 15.00"),
              1);
  }
}

}  // namespace
}  // namespace vo28::plans
