// The item selection against the loopback AI service: what the account may bet, the request
// (prompt, model, key), the answer's items checked and shaped, and the answers that place
// nothing.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/selection.h"
#include "kit/fake_ai.h"
#include "plans/codes.h"
#include "repo/app_setting.h"
#include "repo/repo_testing.h"

namespace vo28::ai {
namespace {

using testkit::FakeAIService;

// Checks aiBuildBetItemsAIOnly against a loopback chat service. chat wraps content as a
// chat-completions reply and items builds the answer JSON the selection expects. The fixture
// stores the service URL and key, prices main codes at 1.98 and single codes at 9.8, makes 40
// synthetic draws and collects log lines. plan saves a plan for account 9 before select queues the
// reply and runs the selection for one fixed issue with a quota of "480". Each test reads the
// Selection's items, its text (the trimmed reason or an error tag) and the prompt, and the calls
// the fake service recorded.
std::string chat(const std::string& content) {
  nlohmann::json j = {{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}};
  return j.dump();
}

// The reason is padded with spaces so the tests can see it trimmed into Selection.text.
std::string items(std::initializer_list<std::pair<const char*, long long>> l) {
  nlohmann::json arr = nlohmann::json::array();
  for (const auto& [c, a] : l) arr.push_back({{"code", c}, {"amount", a}});
  return nlohmann::json{{"items", arr}, {"reason", " 热号 "}}.dump();
}

std::vector<std::string> codesOf(const Selection& s) {
  std::vector<std::string> v;
  for (const auto& it : s.items) v.push_back(it.KeyCode);
  return v;
}

class SelectionTest : public vo28::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    settings_ = std::make_unique<repo::AppSettingRepository>(*db_);
    set("ai_url", ai_.BaseURL());
    set("ai_api_key", "sk-test-key");
    // Every code the selection may return needs odds, because item odds are copied from this map.
    for (const auto& c : plans::randomBetAllMainCodes()) odds_[c] = {c, "", "1.98"};
    for (const auto& c : plans::single13CodeOrder()) odds_[c] = {c, "", "9.8"};
    // Draw i has digits i%10, 3i%10 and 7i%10, giving a fixed history for ball coverage.
    for (int i = 0; i < 40; ++i) draws_.push_back({i % 10, (i * 3) % 10, (i * 7) % 10});
    deps_.Settings = settings_.get();
    deps_.DB = db_.get();
    deps_.Random = &rnd_;
    deps_.Log = [this](std::string l) { logs_.push_back(std::move(l)); };
  }
  void set(const std::string& k, const std::string& v) { ASSERT_FALSE(settings_->Set(ctx_, k, v)); }
  // Starts from the default plan, so each edit changes only the fields it sets, and saves under
  // kID.
  void plan(const std::function<void(model::RandomPlanConfig&)>& edit) {
    auto p = defaultAIRandomPlanConfig();
    edit(p);
    ASSERT_FALSE(Settings(settings_.get()).saveAIRandomPlanConfig(ctx_, kID, p));
  }
  // Each call replaces the queued reply before the request goes out.
  Selection select(const std::string& content, const ValueLimits& limits = {}) {
    ai_.SetChatReply(chat(content));
    return aiBuildBetItemsAIOnly(ctx_, deps_, kID, "JND282", "3300123", odds_, draws_, limits, "480");
  }

  static constexpr std::int64_t kID = 9;
  FakeAIService ai_;
  std::unique_ptr<repo::AppSettingRepository> settings_;
  OddsMap odds_;
  std::vector<betting::aiDraw> draws_;
  plans::SeededRandom rnd_{7};
  SelectionDeps deps_;
  std::vector<std::string> logs_;
};

TEST_F(SelectionTest, SendsThePromptToTheConfiguredServiceOnly) {
  auto s = select(items({{"DX1", 20}}));
  ASSERT_EQ(codesOf(s), std::vector<std::string>{"DX1"});
  // The reason comes back trimmed, and the item's odds come from the fixture's odds map.
  EXPECT_EQ(s.text, "热号");
  EXPECT_EQ(s.items[0].Odds, "1.98");
  auto calls = ai_.CallsTo("/chat/completions");
  ASSERT_EQ(calls.size(), 1u);
  // The stored key goes only into the bearer header.
  EXPECT_EQ(calls[0].Header("Authorization"), "Bearer sk-test-key");
  auto body = nlohmann::json::parse(calls[0].body);
  EXPECT_EQ(body["model"], "deepseek-chat");
  EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.85);
  ASSERT_EQ(body["messages"].size(), 2u);
  // The system message asks for JSON only, and the user message is the prompt itself.
  EXPECT_EQ(body["messages"][0]["content"], "只返回合法JSON。");
  EXPECT_EQ(body["messages"][1]["content"], s.prompt);
  EXPECT_NE(s.prompt.find("\nissue=3300123\n"), std::string::npos);
  // A quota of 480 gives a hint of whole amounts of about 3 to 10 per item.
  EXPECT_NE(s.prompt.find("额度≈480：可参考单项整数大致落在 3~10"), std::string::npos);
  EXPECT_EQ(logs_.front(), "AI请求(AI-Only下注): model=deepseek-chat temp=0.85");
  // No log line may contain the API key.
  for (const auto& l : logs_) EXPECT_EQ(l.find("sk-test-key"), std::string::npos) << l;
}

TEST_F(SelectionTest, AllowedCodesFollowSwitchesPoolsLimitsAndBalls) {
  plan([](model::RandomPlanConfig& p) {
    // The lowercase dx2 still matches DX2. The repeated 2 and the 5 leave ball 2 as the only ball.
    p.MainPool = {"DX1", "dx2", "ZH7"};
    p.SingleBalls = {2, 2, 5};
  });
  ValueLimits limits{{"ZH7", {false, "", ""}}};
  auto s = select(items({{"DX1", 20}}), limits);
  // 13 is the length of "allow_codes:\n". The allowed list is the text up to the next newline.
  auto allow = s.prompt.substr(s.prompt.find("allow_codes:\n") + 13);
  allow = allow.substr(0, allow.find('\n'));
  // ZH7 is switched off by its value limit; the balls are ball 2 only; dragon/tiger stay.
  EXPECT_EQ(allow,
            "B2LM_D,B2LM_DA,B2LM_S,B2LM_X,B2QH0,B2QH1,B2QH2,B2QH3,B2QH4,B2QH5,B2QH6,B2QH7,B2QH8,B2QH9,DX1,DX2,LHH_H,"
            "LHH_HE,LHH_L");
  EXPECT_NE(s.prompt.find("只能选 1 个位置"), std::string::npos) << "one fixed ball: the one-ball rule";
  // DX1 has no limit entry, so the prompt shows the default range of 10..100.
  EXPECT_NE(s.prompt.find("DX1:min=10,max=100"), std::string::npos);

  ai_.ClearCalls();
  set("ai_play_mode_config_9", R"({"enable_single13":false})");
  plan([](model::RandomPlanConfig& p) { p.MainPool = {"HZ1"}; });
  EXPECT_EQ(select(items({{"DX1", 20}}), {{"HZ1", {false, "", ""}}}).text, "no_allowed_codes");
  EXPECT_TRUE(ai_.CallsTo("/chat/completions").empty()) << "nothing to bet: the AI is not asked";
}

TEST_F(SelectionTest, LimitsBoundTheAnswerAndFixTheAmount) {
  ValueLimits limits{{"DX1", {true, "20", "50"}}};
  // The repeated DX1 gives one item, and its amount is kept inside the 20..50 limit.
  auto s = select(items({{"DX1", 60}, {"DX1", 30}}), limits);
  ASSERT_EQ(codesOf(s), std::vector<std::string>{"DX1"});
  // Item amounts are text, so the test converts before comparing.
  auto a = std::stoll(s.items[0].Amount);
  EXPECT_GE(a, 20);
  EXPECT_LE(a, 50);
  EXPECT_NE(s.prompt.find("DX1:min=20,max=50"), std::string::npos);
}

TEST_F(SelectionTest, OutsideInputIsDroppedAndTheAnswerShaped) {
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> want;  // empty: ai_items_empty
    int pickCount;
    std::vector<long long> balls;
    std::vector<std::string> singlePool;  // {"-"}: the default pool
  } cases[] = {
      {"groups keep their first", items({{"DX2", 20}, {"DX1", 20}, {"DS4", 20}, {"JDX6", 20}, {"JDX5", 20}, {"LHH_H", 20},
                                        {"LHH_L", 20}, {"HZ14", 12}}),
       {"DX2", "DS4", "JDX6", "LHH_H", "HZ14"}, 5, {}, {"-"}},
      {"outside codes, amounts and repeats", items({{"SB1", 20}, {"HZ99", 20}, {"DX1", 0}, {"DX1", 500}, {" dx1 ", 20},
                                                    {"DX1", 30}, {"", 20}}),
       {"DX1"}, 5, {}, {"-"}},
      {"one combination is none", items({{"ZH7", 20}}), {}, 5, {}, {"-"}},
      {"three combinations give two", items({{"ZH7", 20}, {"ZH8", 20}, {"ZH9", 20}}), {"ZH7", "ZH8"}, 5, {}, {"-"}},
      {"too few digits are no ball picks", items({{"B1QH1", 20}, {"B1QH2", 20}, {"B1QH3", 20}, {"DX1", 20}}),
       {"B1QH1", "B1QH2", "B1QH3", "DX1"}, 5, {}, {"B1QH0", "B1QH1", "B1QH2", "B1QH3", "B1QH4"}},
      {"the first digit's ball is chosen", items({{"B1QH1", 20}, {"B2QH3", 20}, {"B1QH2", 20}, {"B1QH4", 20}}),
       {"B1QH1", "B1QH2", "B2QH3"}, 2, {}, {}},
      {"eleven picks and the pair make 13",
       items({{"DX1", 20}, {"B1QH0", 20}, {"B1QH1", 20}, {"B1QH2", 20}, {"B1QH3", 20}, {"B1QH4", 20}, {"B1QH5", 20},
              {"B1QH6", 20}, {"B2QH0", 20}, {"B2QH1", 20}, {"B2QH2", 20}, {"B2QH3", 20}, {"B2QH4", 20},
              {"B3QH1", 20}, {"ZH7", 20}, {"ZH8", 20}}),
       {"B1QH0", "B1QH1", "B1QH2", "B1QH3", "B1QH4", "B1QH5", "B2QH0", "B2QH1", "B2QH2", "B2QH3", "B2QH4", "ZH7", "ZH8"},
       6, {1, 2}, {"-"}},
  };
  // Each case stores its own pick count and plan before running, so no case inherits the last
  // one's setup.
  for (const auto& c : cases) {
    set("ai_single13_pick_count_9", std::to_string(c.pickCount));
    plan([&](model::RandomPlanConfig& p) {
      p.SingleBalls = c.balls;
      // The "-" marker keeps the default single pool. An empty vector really sets an empty pool.
      if (c.singlePool != std::vector<std::string>{"-"}) p.SinglePool = c.singlePool;
    });
    // Expected results follow the case names. In the first case one code per group survives. In
    // the second, unknown codes, the amounts 0 and 500 (outside 10..100), the blank code and
    // repeats are dropped, and the padded " dx1 " still counts as DX1. In the last case, six
    // ball-1 digits, five ball-2 digits and the ZH7/ZH8 pair give 6 + 5 + 2 = 13 items, and B1QH6,
    // B3QH1 and DX1 are left out.
    auto s = select(c.reply);
    if (c.want.empty()) {
      EXPECT_TRUE(s.items.empty()) << c.name;
      EXPECT_EQ(s.text, "ai_items_empty") << c.name;
    } else {
      EXPECT_EQ(codesOf(s), c.want) << c.name;
    }
  }
}

TEST_F(SelectionTest, AnswersThatAreNotTheExpectedJSONPlaceNothing) {
  // A fenced block, a fractional or quoted amount, an object where the array belongs and plain
  // text all fail the same way.
  for (const std::string& content : {std::string("```json\n") + items({{"DX1", 20}}) + "\n```",
                                     std::string(R"({"items":[{"code":"DX1","amount":2.5}]})"),
                                     std::string(R"({"items":[{"code":"DX1","amount":"20"}]})"),
                                     std::string(R"({"items":{"code":"DX1"}})"), std::string("DX1 20")}) {
    auto s = select(content);
    EXPECT_TRUE(s.items.empty()) << content;
    EXPECT_EQ(s.text, "ai_json_invalid") << content;
  }
  // An error status and a body that is not JSON both report ai_http_error, and the HTTP status is
  // logged.
  ai_.SetMode(FakeAIService::Mode::ErrorStatus);
  EXPECT_EQ(select(items({{"DX1", 20}})).text, "ai_http_error");
  ai_.SetMode(FakeAIService::Mode::NotJSON);
  EXPECT_EQ(select(items({{"DX1", 20}})).text, "ai_http_error");
  EXPECT_NE(std::find(logs_.begin(), logs_.end(), "AI响应(AI-Only下注): HTTP=502"), logs_.end());
  ai_.SetMode(FakeAIService::Mode::Normal);
  set("ai_api_key", "  ");
  // The key is trimmed, so a blank one counts as missing config before any request.
  EXPECT_EQ(select(items({{"DX1", 20}})).text, "ai_config_empty");
  set("ai_api_key", "k");
  set("ai_url", "http://127.0.0.1:1");
  // Port 1 on loopback refuses the connection, so the transport error surfaces as ai_error.
  EXPECT_EQ(select(items({{"DX1", 20}})).text, "ai_error");
}

TEST_F(SelectionTest, AStalledBodyIsAskedForOnceMore) {
  // A 700 ms timeout lets a stalled body time out quickly instead of holding the test.
  deps_.NewClient = [] {
    auto http = api::newHTTPClient(true);
    http->timeout = std::chrono::milliseconds(700);
    return api::NewClient(http);
  };
  // One stalled body is followed by one resend, which gets the items.
  ai_.StallChatBodies(1);
  auto s = select(items({{"DX1", 20}}));
  EXPECT_EQ(codesOf(s), std::vector<std::string>{"DX1"});
  EXPECT_EQ(ai_.CallsTo("/chat/completions").size(), 2u);
  ai_.ClearCalls();
  // Two stalls use up the single resend, so the result is an error after two calls.
  ai_.StallChatBodies(2);
  EXPECT_EQ(select(items({{"DX1", 20}})).text, "ai_error");
  EXPECT_EQ(ai_.CallsTo("/chat/completions").size(), 2u) << "one resend, not more";
}

TEST(SelectionRules, PositionsCoverageAndAmounts) {
  // Two-sided codes need a ball number, LM and a suffix after an underscore, in any case.
  EXPECT_TRUE(isSingle13LMCode("b2lm_da"));
  EXPECT_FALSE(isSingle13LMCode("B1LM"));
  EXPECT_FALSE(isSingle13LMCode("B1QH3"));
  EXPECT_EQ(single13PosFromCode(" b3qh1"), 3);
  // A code that names no ball gives position 0.
  EXPECT_EQ(single13PosFromCode("LHH_L"), 0);
  // Ball 2 always shows 5..9, ball 1 never 0 or 1.
  std::vector<betting::aiDraw> d;
  // Ball 1 and ball 3 show 2..9 and ball 2 shows 5..9, so ball-1 digits 0 and 1 never appear.
  for (int i = 0; i < 50; ++i) d.push_back({2 + i % 8, 5 + i % 5, 2 + i % 8});
  auto p = defaultAIRandomPlanConfig();
  p.SinglePool = {"B1QH0", "B1QH1", "B2LM_DA"};
  // Ball 2 wins because its two-sided code is covered and the ball-1 digits never are.
  EXPECT_EQ(pickBestSingle13Pos(d, 4, p), 2);
  p.SinglePool = {"LHH_L"};
  // A pool with no ball codes gives no position.
  EXPECT_EQ(pickBestSingle13Pos(d, 4, p), 0);
  // Equal coverage everywhere: (id mod 3) + 1.
  p.SinglePool = {"B1LM_D", "B1LM_S", "B2LM_D", "B2LM_S", "B3LM_D", "B3LM_S"};
  // With equal coverage the position is (id mod 3) + 1: 4 gives 2 and 5 gives 3.
  EXPECT_EQ(pickBestSingle13Pos(d, 4, p), 2);
  EXPECT_EQ(pickBestSingle13Pos(d, 5, p), 3);
  plans::SeededRandom r(1);
  // A range of 0..0 still gives 1, and a reversed range still returns at least its lower end.
  EXPECT_EQ(randomIntInRange(r, 0, 0), 1);
  EXPECT_EQ(randomIntInRange(r, 7, 3) >= 3, true);
  // Amounts round up to whole units with a floor of 1: 0.2 gives "1" and 2.5 gives "3".
  EXPECT_EQ(formatMoneyInt(0.2), "1");
  EXPECT_EQ(formatMoneyInt(2.5), "3");
  // A code the plan does not price has empty bounds. A two-sided ball code uses the plan's
  // two-side minimum.
  EXPECT_EQ(planRangeOf(p, "SB1"), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(planRangeOf(p, "B1LM_DA").first, p.AmountSingleTwoSideMin);
}

}  // namespace
}  // namespace vo28::ai
