// The ai_strategy placer: on the bet runner against the loopback member site and AI service
// on a virtual clock (one bet per issue, real and simulated, never twice), and one call of
// the placer for the outcomes of a single issue.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/placer.h"
#include "betting_runner/runner_testing.h"
#include "kit/fake_ai.h"
#include "plans/codes.h"
#include "records/sim_records.h"

namespace vo28::ai {
namespace {

using std::chrono::milliseconds;

class SimHost final : public records::Host {
 public:
  void logf(std::string_view) override {}
  void requestCurrentIssueRefresh() override {}
};

std::string chatReply(const std::string& content) {
  nlohmann::json j = {{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}};
  return j.dump();
}

// The runner refreshes the local odds from the site, which quotes DX1, DX2, B1QH5 and LHH_L:
// ZH7 has no odds then, and DX2 is the second of its group.
constexpr const char* kItems =
    R"({"items":[{"code":"DX1","amount":20},{"code":"DX2","amount":20},{"code":"LHH_L","amount":30},)"
    R"({"code":"ZH7","amount":20}],"reason":"r"})";

class AIPlacerTest : public betting::testing::RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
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
    ASSERT_FALSE(settings_->Set(ctx_, "ai_url", ai_.BaseURL()));
    ASSERT_FALSE(settings_->Set(ctx_, "ai_api_key", "sk-placer"));
    ai_.SetChatReply(chatReply(kItems));
    SelectionDeps sd;
    sd.Settings = settings_.get();
    sd.DB = db_.get();
    sd.Random = &rnd_;
    placer_ = InstallAIPlacer(*engine_, *steps_, *sim_, sd);
  }
  void TearDown() override {
    if (getenv("VO28_DUMP")) for (const auto& l : host_.Logs()) fprintf(stderr, "%s\n", l.c_str());
    dropEngine();
    RunnerTest::TearDown();
  }

  std::int64_t account(const std::string& token, const std::string& env = "real", int draws = 40,
                       bool mainOdds = true) {
    auto id = addAccount(token, "ai_strategy", env);
    for (const char* plane : {"main", "single13"}) {
      const bool main = plane == std::string("main");
      if (main && !mainOdds) continue;
      betting::OddsMap odds;
      for (const auto& c : main ? plans::randomBetAllMainCodes() : plans::single13CodeOrder()) {
        odds[c] = api::PlaceBetOddsRow{c, "", main ? "1.98" : "9.8"};
      }
      EXPECT_FALSE(settings_->Set(ctx_, betting::oddsSettingStorageKey(id, "JND282", plane, "A"),
                                  betting::persistedOddsJSON(odds)));
    }
    for (int i = 0; i < draws; ++i) {
      exec("INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) VALUES (" +
           std::to_string(id) + ", 'JND282', 'd', '" + std::to_string(3299000 + i) + "', 't', '" +
           std::to_string(i % 10) + "," + std::to_string((i * 3) % 10) + "," + std::to_string((i * 7) % 10) + "')");
    }
    return id;
  }
  // One call of the placer as the runner makes it, on `ctx`, with the issue's close when given.
  Error placeOn(const Context& ctx, std::int64_t id, const std::string& issue,
                std::optional<SteadyTime> closeAt = std::nullopt) {
    auto acc = accounts_->GetByID(ctx_, id);
    EXPECT_TRUE(acc.ok());
    api::Client client = host_.siteClient(acc.value);
    api::RequestOptions opts;
    opts.Cookie = "token=" + acc.value.Token;
    opts.Origin = site_->URL();
    betting::PlaceCall call{ctx, client, site_->URL(), "JND282", "A", opts, acc.value, issue, 30, closeAt};
    return placer_->PlaceOne(call);
  }
  Error placeNow(std::int64_t id, const std::string& issue = "3300000") { return placeOn(ctx_, id, issue); }
  std::size_t aiCalls() { return ai_.CallsTo("/chat/completions").size(); }

  testkit::FakeAIService ai_;
  plans::SeededRandom rnd_{11};
  SimHost simHost_;
  std::unique_ptr<records::SimRecords> sim_;
  std::shared_ptr<AIPlacer> placer_;
  std::atomic<int> pageRequests_{0};
};

TEST_F(AIPlacerTest, RealAccountBetsOncePerIssue) {
  auto id = account("tok-a");
  engine_->startBetRunner(id);
  run(milliseconds(3 * 60 * 1000));
  auto orders = model_->Orders();
  ASSERT_EQ(orders.size(), 3u);
  expectNoDoubleBet();
  for (const auto& o : orders) {
    ASSERT_EQ(o.items.size(), 2u);
    EXPECT_EQ(o.items[0].KeyCode, "DX1");
    EXPECT_EQ(o.items[1].KeyCode, "LHH_L");
    EXPECT_EQ(o.items[1].Amount, "30");
  }
  EXPECT_EQ(aiCalls(), 3u) << "the AI is asked once per issue";
  for (const auto& f : model_->ConfirmForms()) EXPECT_EQ(f.at("gt"), "JD28");
  const std::string idText = std::to_string(id);
  EXPECT_EQ(q("SELECT COUNT(*) FROM ai_auto_bet_orders WHERE bet_env = 'real' AND account_id = " + idText), "6");
  EXPECT_EQ(q("SELECT COUNT(DISTINCT issue) FROM ai_auto_bet_orders WHERE account_id = " + idText), "3");
  EXPECT_EQ(host_.Count("AI投注: 账号=member-tok-a(#" + idText + ")"), 3);
  EXPECT_EQ(host_.Count("大小单双=20 组合=0 单球1-3=30 注数=2"), 3);
}

TEST_F(AIPlacerTest, ALostAnswerCountsAsPlacedAndIsNeverAskedOrSentAgain) {
  auto id = account("tok-u");
  model_->QueueConfirm(testkit::BetSiteModel::Confirm::TakeThen5xx);
  engine_->startBetRunner(id);
  run(milliseconds(2 * 60 * 1000));
  auto orders = model_->Orders();
  ASSERT_EQ(orders.size(), 2u) << "the issue with the lost answer is not sent again";
  expectNoDoubleBet();
  EXPECT_EQ(aiCalls(), 2u) << "no new items are asked for on top of a bet that may have been taken";
  EXPECT_EQ(host_.Count("按已下单处理，本期不再重投"), 1);
  EXPECT_EQ(host_.Count("自动投注: AI预测失败"), 0);
}

TEST_F(AIPlacerTest, SimulatedAccountRecordsAndSendsNothing) {
  auto id = account("tok-s", "sim");
  engine_->startBetRunner(id);
  run(milliseconds(2 * 60 * 1000 + 5000));
  EXPECT_EQ(model_->ConfirmRequests(), 0);
  EXPECT_GE(pageRequests_.load(), 1) << "the game type is still resolved";
  const std::string idText = std::to_string(id);
  EXPECT_EQ(q("SELECT COUNT(*) FROM sim_bet_records WHERE bet_mode = 'AI预测(AI-Only)' AND account_id = " + idText), "4");
  EXPECT_EQ(q("SELECT COUNT(DISTINCT issue) FROM sim_bet_records WHERE account_id = " + idText), "2");
  EXPECT_EQ(q("SELECT COUNT(*) FROM ai_auto_bet_orders WHERE bet_env = 'sim' AND account_id = " + idText), "4");
  EXPECT_EQ(aiCalls(), 2u);
  EXPECT_EQ(host_.Count("自动投注(AI预测): 模拟投注已记录"), 2);
}

// The order rows are written in the transaction that makes the claim placed, real and
// simulated alike: a write that fails records nothing of the bet, the real bet's claim stays
// open and is never sent again, and what is recorded later is recorded once.
TEST_F(AIPlacerTest, OrderRowsAreWrittenWithTheBetOrNotAtAll) {
  auto id = account("tok-ol");
  auto sim = account("tok-ol-sim", "sim");
  exec("CREATE TRIGGER no_orders BEFORE INSERT ON ai_auto_bet_orders BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_FALSE(placeNow(id));
  (void)placeNow(sim);
  ASSERT_EQ(model_->Orders().size(), 1u);
  EXPECT_EQ(host_.Count("已成交但本地写库失败"), 1);
  EXPECT_EQ(q("SELECT group_concat(account_id || '|' || state, ',') FROM bet_send_records"),
            std::to_string(id) + "|sending");
  EXPECT_EQ(q("SELECT COUNT(*) FROM sim_bet_records"), "0");
  EXPECT_FALSE(placeNow(id));
  EXPECT_EQ(model_->Orders().size(), 1u) << "never sent again";
  exec("DROP TRIGGER no_orders");

  // The look-up settles the claim with its rows; a second one writes nothing more.
  auto acc = accounts_->GetByID(ctx_, id).value;
  api::Client client = host_.siteClient(acc);
  api::RequestOptions opts;
  opts.Cookie = "token=" + acc.Token;
  for (int i = 0; i < 2; ++i) engine_->Confirm().ReconcileOpenClaims(ctx_, client, site_->URL(), acc, opts, "");
  EXPECT_EQ(q("SELECT state FROM bet_send_records WHERE account_id = " + std::to_string(id)), "placed");
  EXPECT_EQ(q("SELECT group_concat(key_code || '|' || amount || '|' || bet_env, ',') FROM ai_auto_bet_orders "
              "WHERE account_id = " + std::to_string(id)),
            "DX1|20|real,LHH_L|30|real");
  engine_->Placed().Clear(sim, "3300000", "");
  EXPECT_FALSE(placeNow(sim));
  EXPECT_EQ(q("SELECT COUNT(*) FROM sim_bet_records WHERE account_id = " + std::to_string(sim)),
            q("SELECT COUNT(*) FROM ai_auto_bet_orders WHERE bet_env = 'sim' AND account_id = " + std::to_string(sim)));
  EXPECT_NE(q("SELECT COUNT(*) FROM sim_bet_records"), "0");
}

TEST_F(AIPlacerTest, TooFewDrawsAskNothing) {
  auto id = account("tok-d", "real", 29);
  EXPECT_EQ(placeNow(id).message(), "历史开奖不足，无法AI预测");
  EXPECT_EQ(aiCalls(), 0u);
}

TEST_F(AIPlacerTest, OnlySingleBallOddsAllowOnlySingleBallCodes) {
  auto id = account("tok-o", "real", 40, false);
  EXPECT_FALSE(placeNow(id));
  ASSERT_EQ(model_->Orders().size(), 1u);
  ASSERT_EQ(model_->Orders()[0].items.size(), 1u);
  EXPECT_EQ(model_->Orders()[0].items[0].KeyCode, "LHH_L") << "DX1 and DX2 have no odds: not allowed";
  auto prompt = nlohmann::json::parse(ai_.CallsTo("/chat/completions").at(0).body)["messages"][1]["content"]
                    .get<std::string>();
  auto allow = prompt.substr(prompt.find("allow_codes:\n") + 13);
  allow = allow.substr(0, allow.find('\n'));
  EXPECT_EQ(allow.find("DX1"), std::string::npos) << allow;
  EXPECT_NE(allow.find("LHH_L"), std::string::npos) << allow;
}

TEST_F(AIPlacerTest, ARefusalIsAnErrorAndTheRetrySends) {
  auto id = account("tok-r");
  model_->QueueConfirm(testkit::BetSiteModel::Confirm::Refuse);
  EXPECT_EQ(placeNow(id).message(), "投注未成功：额度不足");
  EXPECT_FALSE(engine_->Placed().Has(id, "3300000", ""));
  EXPECT_FALSE(placeNow(id));
  EXPECT_EQ(model_->Orders().size(), 1u);
  EXPECT_FALSE(placeNow(id)) << "a third call finds the issue placed";
  EXPECT_EQ(model_->Orders().size(), 1u);
  EXPECT_EQ(aiCalls(), 2u);
  EXPECT_EQ(host_.Count("本期已下过，跳过（不重复下单）"), 1);
}

TEST_F(AIPlacerTest, AValueLimitMinimumSkipsTheIssueInsteadOfScalingBelowIt) {
  auto id = account("tok-f");
  ASSERT_FALSE(settings_->Set(ctx_, "ai_value_bet_config_" + std::to_string(id), R"({"ZH7":{"enabled":true,"min":"10"}})"));
  ASSERT_FALSE(settings_->Set(ctx_, "bet_max_total_per_issue", "20"));
  ai_.SetChatReply(chatReply(R"({"items":[{"code":"DX1","amount":40},{"code":"ZH7","amount":10},{"code":"ZH8","amount":30}]})"));
  EXPECT_FALSE(placeNow(id));
  EXPECT_EQ(model_->ConfirmRequests(), 0);
  EXPECT_EQ(host_.Count("但按额度缩放会低于设置的最小金额 10.00（ZH7），本期跳过"), 1);
}

TEST(AIGroupAmount, SumsWholeAmountsByPrefix) {
  std::vector<api::ConfirmBetItem> items = {{"3", "DX1", ""}, {"5", "ZH7", ""}, {"4", "zh9", ""}, {"2", "B1QH3", ""},
                                            {"2.5", "DS3", ""}, {"-1", "DS4", ""}};
  EXPECT_EQ(formatAIGroupAmount(items, {"DX", "DS"}), "3");
  EXPECT_EQ(formatAIGroupAmount(items, {"ZH"}), "9");
  EXPECT_EQ(formatAIGroupAmount(items, {"B1QH", "B2QH", "B3QH", "B1LM_", "B2LM_", "B3LM_", "LHH_"}), "2");
  EXPECT_EQ(formatAIGroupAmount(items, {"JDX"}), "0");
}

}  // namespace
}  // namespace vo28::ai

namespace vo28::ai {
namespace {

// The AI's answer can take seconds: a simulated pass that reaches the close records nothing,
// neither simulated bets nor order-log rows.
TEST_F(AIPlacerTest, ASimulatedPassPastTheCloseRecordsNothing) {
  auto id = account("tok-close", "sim");
  const Context ctx = Context::Background(clock_);
  auto placeAt = [&](SteadyTime closeAt) { return placeOn(ctx, id, "3300000", closeAt); };
  EXPECT_TRUE(placeAt(clock_.SteadyNow()));
  EXPECT_EQ(q("SELECT COUNT(*) FROM sim_bet_records"), "0");
  EXPECT_EQ(q("SELECT COUNT(*) FROM ai_auto_bet_orders"), "0");
  EXPECT_FALSE(placeAt(clock_.SteadyNow() + std::chrono::seconds(1)));
  EXPECT_NE(q("SELECT COUNT(*) FROM sim_bet_records"), "0");
  EXPECT_EQ(model_->ConfirmRequests(), 0);
}

// The guard that keeps a bet from going twice reads the order log: when that read fails
// nothing is asked of the AI and nothing is sent; once it reads again the issue is bet once.
TEST_F(AIPlacerTest, NothingIsSentWhenTheGuardCannotReadTheOrderLog) {
  auto id = account("tok-guard");
  exec("ALTER TABLE ai_auto_bet_orders RENAME TO ai_auto_bet_orders_away");
  EXPECT_TRUE(placeNow(id));
  EXPECT_EQ(model_->ConfirmRequests(), 0);
  EXPECT_EQ(aiCalls(), 0u);
  EXPECT_EQ(q("SELECT COUNT(*) FROM bet_send_records"), "0");
  exec("ALTER TABLE ai_auto_bet_orders_away RENAME TO ai_auto_bet_orders");
  EXPECT_FALSE(placeNow(id));
  EXPECT_EQ(model_->ConfirmRequests(), 1);
}

// A stop of the runner while a simulated placing records its bet ends the pass, not the
// recording: the simulated records and their order rows are written all the same.
TEST_F(AIPlacerTest, AStopDuringASimulatedPlacingStillRecordsTheBet) {
  auto id = account("tok-sim-stop", "sim");
  auto [ctx, stop] = WithCancel(ctx_);
  // The stop comes as the placing reaches its recording (its last line before the write).
  host_.onLog = [stop = stop](const std::string& line) {
    if (line.find("AI投注: 账号=member-tok-sim-stop") != std::string::npos) stop();
  };
  EXPECT_FALSE(placeOn(ctx, id, "3300000"));
  host_.onLog = nullptr;
  EXPECT_TRUE(ctx.Done());
  const std::string idText = std::to_string(id);
  EXPECT_EQ(q("SELECT group_concat(key_code || '|' || amount, ',') FROM sim_bet_records WHERE account_id = " + idText),
            "DX1|20,LHH_L|30");
  EXPECT_EQ(q("SELECT group_concat(key_code || '|' || bet_env, ',') FROM ai_auto_bet_orders WHERE account_id = " + idText),
            "DX1|sim,LHH_L|sim");
  EXPECT_EQ(model_->ConfirmRequests(), 0);
}

}  // namespace
}  // namespace vo28::ai
