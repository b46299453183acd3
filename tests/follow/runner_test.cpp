// The two follow placers against the fake platforms and the fake member site, on a real
// database and a virtual clock.

#include <atomic>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "betting/confirm_bet.h"
#include "betting/pause.h"
#include "betting/placed_set.h"
#include "betting/risk.h"
#include "betting/send_ledger.h"
#include "betting/trigger.h"
#include "follow/progress.h"
#include "follow/runner.h"
#include "follow_db_testing.h"
#include "kit/fake_platform.h"
#include "kit/fake_site.h"
#include "kit/bet_site_model.h"
#include "kit/fake_site_member_ops.h"
#include "records/sim_records.h"
#include "repo/account.h"
#include "repo/app_setting.h"
#include "repo/mv_user.h"
#include "repo/tg_user.h"
#include "steps_fixture.h"

namespace vo28::follow {
namespace {

using Json = nlohmann::json;
using testkit::FakePlatform;

class FakeRunnerHost : public betting::RunnerHost {
 public:
  explicit FakeRunnerHost(testing::RecordingHost& log) : log_(log) {}
  void Log(std::string line) override { log_.Log(line); }
  void RequestReloadAccounts() override {}
  void RequestCurrentIssueRefresh() override {}
  void RefreshBetStats() override {}
  void MarkSessionInvalid(const Context&, std::string_view, const model::Account&) override {}
  betting::TriggerMode BetTriggerMode() override { return mode; }
  int BetBeforeCloseSeconds() override { return seconds; }
  void MarkRiskPaused(std::int64_t) override {}
  bool IsPausedByRiskOrSchedule(std::int64_t) override { return false; }
  bool WindowReady() override { return true; }
  void BetMissed(std::int64_t, std::string, std::string) override {}
  void BetTaken(std::int64_t, std::string) override {}

  std::atomic<betting::TriggerMode> mode{betting::TriggerMode::Window};
  std::atomic<int> seconds{5};

 private:
  testing::RecordingHost& log_;
};

class SimHost : public records::Host {
 public:
  explicit SimHost(testing::RecordingHost& log) : log_(log) {}
  void logf(std::string_view line) override { log_.Log(std::string(line)); }
  void requestCurrentIssueRefresh() override {}

 private:
  testing::RecordingHost& log_;
};

class FollowRunnerTest : public vo28::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    settings_ = std::make_unique<repo::AppSettingRepository>(*db_);
    accounts_ = std::make_unique<repo::AccountRepository>(*db_);
    tgUsers_ = std::make_unique<repo::TGUserRepository>(*db_);
    mvUsers_ = std::make_unique<repo::MVUserRepository>(*db_);
    steps_ = testing::MakeRealSteps(db_.get(), accounts_.get(), settings_.get(), clock_,
                                    [this](std::string l) { host_.Log(l); });
    ledger_ = std::make_unique<betting::SendLedger>(db_.get());
    sim_ = std::make_unique<records::SimRecords>(db_.get(), simHost_);
    confirm_ = std::make_unique<betting::ConfirmBetStep>(runnerHost_, *ledger_, placed_, gate_, clock_);
    for (const auto& [k, v] : std::initializer_list<std::pair<const char*, std::string>>{
             {"mv_api_url", partner_.BaseURL() + "/"}, {"mv_api_id", "pid"}, {"mv_api_key", "pkey"},
             {"tg_api_url", bot_.BaseURL()}, {"tg_api_id", "bid"}, {"tg_api_key", "bkey"}, {"tg_bot_id", "x"}}) {
      ASSERT_FALSE(settings_->Set(ctx_, k, v));
    }
    account_.Username = "member01";
    account_.Password = "secret";
    siteURL_ = member_.URL();
    account_.URL = siteURL_;
    account_.LotteryType = "JND282";
    account_.Pan = "A";
    account_.BetEnv = "real";
    account_.BetMode = "mv_bet";
    auto id = accounts_->Insert(ctx_, account_);
    ASSERT_TRUE(id.ok()) << id.err.message();
    account_.ID = id.value;
    testing::StoreOdds(ctx_, *settings_, account_.ID, "main",
                       {"DX1", "DX2", "DS3", "DS4", "ZH7", "ZH8", "ZH9", "ZH10", "SB1", "SB2", "SB3"});
    testing::StoreOdds(ctx_, *settings_, account_.ID, "single13", {"B1QH1", "B1LM_DA"});
  }
  void TearDown() override {
    placers_.clear();
    RepoTest::TearDown();
  }

  FollowPlacer& placer(FollowPlatform p) {
    FollowPlacerDeps d;
    d.DB = db_.get();
    d.Settings = settings_.get();
    d.TGUsers = tgUsers_.get();
    d.MVUsers = mvUsers_.get();
    d.Steps = steps_.get();
    d.Confirm = confirm_.get();
    d.Delay = &delay_;
    d.Placed = &placed_;
    d.Runner = &runnerHost_;
    d.Sim = sim_.get();
    d.Log = &host_;
    d.Time = &clock_;
    d.Batch = &batch_;
    placers_.push_back(std::make_unique<FollowPlacer>(p, d));
    return *placers_.back();
  }

  Error pass(FollowPlacer& pl, const std::string& issue) { return pass(pl, issue, account_); }
  Error pass(FollowPlacer& pl, const std::string& issue, const model::Account& acc) {
    api::Client client = api::NewSiteClient("", "", "", siteURL_);
    api::RequestOptions opts;
    opts.Cookie = std::string("token=") + testkit::FakeMemberSite::kLiveToken;
    betting::PlaceCall call{ctx_, client, siteURL_, "JND282", "A", opts, acc, issue, 30};
    return pl.PlaceOne(call);
  }
  // A second betting account of the same bet mode, with the same local odds.
  model::Account otherAccount(const std::string& username) {
    model::Account a = account_;
    a.ID = 0;
    a.Username = username;
    auto id = accounts_->Insert(ctx_, a);
    EXPECT_TRUE(id.ok()) << id.err.message();
    a.ID = id.value;
    testing::StoreOdds(ctx_, *settings_, a.ID, "main", {"DX1", "DX2", "DS3", "DS4"});
    return a;
  }
  // The bot's batch answer of one TG issue: tg user id -> orders.
  void botBatch(const std::string& issue, const std::vector<std::pair<std::int64_t, Json>>& users) {
    Json results = Json::array();
    for (const auto& [uid, orders] : users) {
      results.push_back({{"status", "ok"}, {"tg_user_id", uid}, {"bet_orders", orders}});
    }
    bot_.SetReply(FakePlatform::kBatchPath, Json{{"status", "ok"}, {"issue_nbr", issue}, {"results", results}}.dump());
  }

  void addMVUser(std::int64_t uid, const std::string& account, const std::string& mode, const std::string& ratio) {
    model::MVUser u;
    u.UserID = uid;
    u.Account = account;
    ASSERT_FALSE(mvUsers_->UpsertMany(ctx_, {u}));
    exec(fmt::format("UPDATE mv_users SET bet_mode = '{}', bet_ratio = '{}', bet_enabled = 1 WHERE user_id = {}", mode,
                     ratio, uid));
  }
  void addTGUser(std::int64_t rowid, std::int64_t tguid, const std::string& username, const std::string& mode) {
    model::TGUser u;
    u.ID = rowid;
    u.BotID = 1;
    u.TGUserID = tguid;
    u.Username = username;
    ASSERT_FALSE(tgUsers_->UpsertMany(ctx_, {u}));
    exec(fmt::format("UPDATE tg_users SET bet_mode = '{}', bet_ratio = '100%', bet_enabled = 1 WHERE id = {}", mode, rowid));
  }

  // A platform order; created `age` seconds ago in the machine's local time.
  Json order(int id, const std::string& issue, const std::string& type, const std::string& sub,
             const std::string& amount, int age = 5) {
    auto t = clock::Time::FromSys(clock_.WallNow()).Add(-std::chrono::seconds(age));
    return {{"id", id}, {"issue_nbr", issue}, {"game_type", "PC28"}, {"play_type", type}, {"play_subtype", sub},
            {"play_path", ""}, {"bet_amount", amount}, {"created_at", clock::LocalDateTime(t)}};
  }
  // The partner batch answer: user id -> orders.
  void partnerBatch(const std::vector<std::pair<std::int64_t, Json>>& users) {
    Json results = Json::array();
    for (const auto& [uid, orders] : users) results.push_back({{"status", "ok"}, {"user_id", uid}, {"bet_orders", orders}});
    partner_.SetReply(FakePlatform::kBatchPath, Json{{"status", "ok"}, {"results", results}}.dump());
  }
  static std::string urlDecode(const std::string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (in[i] == '+') {
        out += ' ';
      } else if (in[i] == '%' && i + 2 < in.size()) {
        out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += in[i];
      }
    }
    return out;
  }
  // The items of every confirm-bet form sent, each as "CODE=amount,CODE=amount".
  std::vector<std::string> confirmBodies() {
    std::vector<std::string> out;
    for (const auto& r : site_.Requests()) {
      if (r.path != "/PlaceBet/Confirmbet") continue;
      std::map<int, std::pair<std::string, std::string>> items;
      std::size_t pos = 0;
      while (pos <= r.body.size()) {
        std::size_t amp = r.body.find('&', pos);
        std::string kv = r.body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        std::size_t eq = kv.find('=');
        std::string k = urlDecode(kv.substr(0, eq)), v = eq == std::string::npos ? "" : urlDecode(kv.substr(eq + 1));
        int idx = 0;
        if (std::sscanf(k.c_str(), "betdata[%d]", &idx) == 1) {
          if (k.find("[KeyCode]") != std::string::npos) items[idx].first = v;
          if (k.find("[Amount]") != std::string::npos) items[idx].second = v;
        }
        if (amp == std::string::npos) break;
        pos = amp + 1;
      }
      std::string text;
      for (const auto& [i, it] : items) text += (text.empty() ? "" : ",") + it.first + "=" + it.second;
      out.push_back(text);
    }
    return out;
  }
  bool logged(const std::string& part) {
    for (const auto& l : host_.lines()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  int loggedCount(const std::string& part) {
    int n = 0;
    for (const auto& l : host_.lines()) n += l.find(part) != std::string::npos;
    return n;
  }

  VirtualTime clock_{WallTime{} + std::chrono::hours(24 * 365 * 56)};
  testing::RecordingHost host_;
  FakeRunnerHost runnerHost_{host_};
  SimHost simHost_{host_};
  testkit::FakeSite site_;
  testkit::FakeMemberSite member_{site_};
  FakePlatform partner_{FakePlatform::Kind::Partner, "pid", "pkey"};
  FakePlatform bot_{FakePlatform::Kind::Bot, "bid", "bkey"};
  std::unique_ptr<repo::AppSettingRepository> settings_;
  std::unique_ptr<repo::AccountRepository> accounts_;
  std::unique_ptr<repo::TGUserRepository> tgUsers_;
  std::unique_ptr<repo::MVUserRepository> mvUsers_;
  std::unique_ptr<StepsPort> steps_;
  std::unique_ptr<betting::SendLedger> ledger_;
  betting::PlacedSet placed_{clock_};
  betting::SendGate gate_;
  std::unique_ptr<betting::ConfirmBetStep> confirm_;
  betting::DelayGate delay_{clock_, [this](std::string l) { host_.Log(l); }};
  std::unique_ptr<records::SimRecords> sim_;
  ExternalBatchLog batch_;
  std::vector<std::unique_ptr<FollowPlacer>> placers_;
  model::Account account_;
  std::string siteURL_;  // the member site the placers bet on
};

TEST_F(FollowRunnerTest, PartnerUsersAddUpAndLaterPassesPlaceOnlyWhatIsNew) {
  addMVUser(1, "alice", "follow", "50");
  addMVUser(2, "bob", "follow", "10%");
  partnerBatch({{1, Json::array({order(11, "500", "组合", "大单", "100")})},
                {2, Json::array({order(12, "500", "组合", "大单", "100")})}});
  auto& pl = placer(FollowPlatform::Partner);
  ASSERT_FALSE(pass(pl, "500")) << host_.lines().back();
  auto bodies = confirmBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], "ZH7=60.0");
  EXPECT_EQ(q("SELECT key_code, amount, bet_env, follow_mode, source_user FROM ai_auto_bet_orders"),
            "ZH7|60.0|real|follow|bob,alice");
  EXPECT_EQ(q("SELECT COUNT(*) FROM external_bet_orders WHERE local_issue = '500'"), "2");
  EXPECT_TRUE(logged("自动投注: 岚峪投注成功 期号=500"));
  EXPECT_TRUE(placed_.Has(account_.ID, "500", ""));

  // Nothing new: nothing sent; the nothing-new line once.
  ASSERT_FALSE(pass(pl, "500"));
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_EQ(confirmBodies().size(), 1u);
  EXPECT_EQ(loggedCount("本期无新增注单（已投 1 个玩法码，合计 60.00）"), 1);

  // A new DX1 bet of bob (ratio 10%): only DX1 goes out.
  partnerBatch({{1, Json::array({order(11, "500", "组合", "大单", "100")})},
                {2, Json::array({order(12, "500", "组合", "大单", "100"), order(13, "500", "两面", "大", "20")})}});
  ASSERT_FALSE(pass(pl, "500"));
  bodies = confirmBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1], "DX1=2.0");
}

TEST_F(FollowRunnerTest, MixedModesFillInTheReversedCombinations) {
  addMVUser(1, "alice", "follow", "50");
  addMVUser(2, "bob", " Reverse ", "10");
  partnerBatch({{1, Json::array({order(11, "500", "组合", "大单", "100")})},
                {2, Json::array({order(12, "500", "组合", "大单", "100")})}});
  ASSERT_FALSE(pass(placer(FollowPlatform::Partner), "500"));
  auto bodies = confirmBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], "ZH10=10.0,ZH7=50.0,ZH8=10.0,ZH9=10.0");  // sorted by the item key: ZH10 before ZH7
  EXPECT_EQ(q("SELECT DISTINCT follow_mode FROM ai_auto_bet_orders"), "mixed");
}

TEST_F(FollowRunnerTest, PerIssueCapHoldsForTheIssueTotal) {
  ASSERT_FALSE(settings_->Set(ctx_, "bet_max_total_per_issue", "100"));
  ASSERT_FALSE(settings_->Set(ctx_, "bet_scale_to_limit", "0"));
  addMVUser(1, "alice", "follow", "100");
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "60")})}});
  auto& pl = placer(FollowPlatform::Partner);
  ASSERT_FALSE(pass(pl, "500"));
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "60"), order(12, "500", "两面", "小", "60")})}});
  ASSERT_FALSE(pass(pl, "500"));  // 60 placed + 60 now = 120 > 100: refused although 60 alone fits
  EXPECT_EQ(confirmBodies().size(), 1u);
  EXPECT_TRUE(logged("跳过下单：本轮金额 120.00 超过单期总额上限 100.00"));

  // With scaling on, the pass is scaled to the room left in the issue.
  ASSERT_FALSE(settings_->Set(ctx_, "bet_scale_to_limit", "1"));
  ASSERT_FALSE(pass(pl, "500"));
  auto bodies = confirmBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1], "DX2=40.0");
}

TEST_F(FollowRunnerTest, AnOrderFollowedInOneIssueIsNotFollowedInTheNext) {
  addMVUser(1, "alice", "follow", "100");
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10", 30)})}});
  auto& pl = placer(FollowPlatform::Partner);
  ASSERT_FALSE(pass(pl, "500"));
  ASSERT_EQ(confirmBodies().size(), 1u);
  // Next issue: the same order, 90 s old, still passes the age window of 600 s.
  clock_.Advance(std::chrono::seconds(60));
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10", 90)})}});
  ASSERT_FALSE(pass(pl, "501"));
  EXPECT_EQ(confirmBodies().size(), 1u);
  EXPECT_TRUE(logged("跳过已在前期跟投过或重复的注单 1 条"));
}

// Near an issue change the platform's issue often runs one ahead of the member site's. An
// order taken up in site issue 500 under platform issue 501 must not count against what a
// later order of site issue 501 asks for: DX1 of 20 is followed as 20, not as 10.
TEST_F(FollowRunnerTest, ProgressFollowsTheSiteIssueWhenThePlatformRunsAhead) {
  for (FollowPlatform platform : {FollowPlatform::Partner, FollowPlatform::TG}) {
    SCOPED_TRACE(platform == FollowPlatform::Partner ? "partner" : "tg");
    site_.ClearRequests();
    account_ = otherAccount(platform == FollowPlatform::Partner ? "mv-ahead" : "tg-ahead");
    auto orders = [&](std::vector<Json> list) {
      if (platform == FollowPlatform::Partner) {
        partnerBatch({{1, Json(list)}});
      } else {
        botBatch("501", {{7001, Json(list)}});
      }
    };
    if (platform == FollowPlatform::Partner) {
      addMVUser(1, "alice", "follow", "100");
    } else {
      exec("UPDATE mv_users SET bet_enabled = 0");
      addTGUser(1, 7001, "ann", "follow");
    }
    auto& pl = placer(platform);
    orders({order(11, "501", "两面", "大", "10")});
    ASSERT_FALSE(pass(pl, "500"));
    clock_.Advance(std::chrono::seconds(60));
    orders({order(11, "501", "两面", "大", "10", 65), order(12, "501", "两面", "大", "20")});
    ASSERT_FALSE(pass(pl, "501"));
    EXPECT_EQ(confirmBodies(), (std::vector<std::string>{"DX1=10.0", "DX1=20.0"}));
  }
}

// Each betting account takes a source order up on its own: an account whose own issue has
// already moved on when it first sees the order still follows it, once.
TEST_F(FollowRunnerTest, EachAccountFollowsASourceOrderOnItsOwn) {
  addMVUser(1, "alice", "follow", "100");
  model::Account second = otherAccount("member02");
  auto& pl = placer(FollowPlatform::Partner);
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10")})}});
  ASSERT_FALSE(pass(pl, "500"));                 // the first account, still in issue 500
  clock_.Advance(std::chrono::seconds(30));
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10", 35)})}});
  ASSERT_FALSE(pass(pl, "501", second));         // the second, whose site is already at 501
  EXPECT_EQ(confirmBodies(), (std::vector<std::string>{"DX1=10.0", "DX1=10.0"}));
  // Neither follows it again in a later issue.
  ASSERT_FALSE(pass(pl, "501"));
  ASSERT_FALSE(pass(pl, "502", second));
  EXPECT_EQ(confirmBodies().size(), 2u);
  EXPECT_EQ(q("SELECT account_id, local_issue FROM followed_source_orders ORDER BY account_id"),
            fmt::format("{}|500\n{}|501", account_.ID, second.ID));
}

// One partner order reported by two users is followed once; two equal top-ups of one issue
// (a second order of the same amount) are both sent.
TEST_F(FollowRunnerTest, OneOrderOfTwoUsersOnceAndEqualTopUpsBoth) {
  addMVUser(1, "alice", "follow", "100");
  addMVUser(2, "bob", "follow", "100");
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10")})},
                {2, Json::array({order(11, "500", "两面", "大", "10")})}});
  auto& pl = placer(FollowPlatform::Partner);
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_EQ(confirmBodies(), (std::vector<std::string>{"DX1=10.0"}));
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10"), order(12, "500", "两面", "大", "10")})},
                {2, Json::array({order(11, "500", "两面", "大", "10")})}});
  ASSERT_FALSE(pass(pl, "500"));
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_EQ(confirmBodies(), (std::vector<std::string>{"DX1=10.0", "DX1=10.0"}));
  EXPECT_EQ(q("SELECT COUNT(*) FROM bet_send_records WHERE state = 'placed'"), "2");
}

TEST_F(FollowRunnerTest, AnUnknownOutcomeIsNeverSentTwice) {
  addMVUser(1, "alice", "follow", "100");
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10")})}});
  member_.SetConfirm(testkit::FakeMemberSite::Confirm::ServerError);
  auto& pl = placer(FollowPlatform::Partner);
  EXPECT_TRUE(pass(pl, "500"));  // the lost answer is reported
  member_.SetConfirm(testkit::FakeMemberSite::Confirm::Success);
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_EQ(confirmBodies().size(), 1u);
  EXPECT_EQ(loadBetProgress(ctx_, settings_.get(), progressKey(kMVProgressPrefix, account_.ID), "500").Codes,
            (AmountMap{{"DX1", 1000}}));

  // A lost progress write: the progress is rebuilt from the send records; nothing is new.
  ASSERT_FALSE(settings_->Set(ctx_, progressKey(kMVProgressPrefix, account_.ID), ""));
  exec("DELETE FROM ai_auto_bet_orders");
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_EQ(confirmBodies().size(), 1u);
}

// The order log keeps the odds the site accepted, not the local ones the bet was sent with:
// statistics and settlement go by them.
TEST_F(FollowRunnerTest, TheOrderLogKeepsTheOddsTheSiteAccepted) {
  addMVUser(1, "alice", "follow", "100");
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10"), order(12, "500", "两面", "单", "5")})}});
  ASSERT_FALSE(pass(placer(FollowPlatform::Partner), "500"));
  ASSERT_EQ(confirmBodies(), (std::vector<std::string>{"DS3=5.0,DX1=10.0"}));
  // Sent with the local 1.9 each; the site's answer took them at 2.05 and 1.97.
  EXPECT_EQ(q("SELECT group_concat(key_code || '=' || odds, ',') FROM "
              "(SELECT key_code, odds FROM ai_auto_bet_orders ORDER BY id)"),
            "DS3=2.05,DX1=1.97");
}

// A stop of the runner while its send is on the wire ends the pass, not what records the
// send: the accepted top-up reaches the order log with its follow columns, and the progress
// counts it.
TEST_F(FollowRunnerTest, AStopDuringTheSendStillRecordsTheBet) {
  addMVUser(1, "alice", "follow", "100");
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10")})}});
  auto& pl = placer(FollowPlatform::Partner);
  auto [ctx, stop] = WithCancel(ctx_);
  site_.On("/PlaceBet/Confirmbet", [stop = stop](const httplib::Request&, httplib::Response& res) {
    stop();  // the runner is stopped while the site takes the bet
    res.set_content(R"({"succeed":1,"msg":"投注成功","betList":[{"Odds":"1.9"}]})", "application/json");
  });
  api::Client client = api::NewSiteClient("", "", "", siteURL_);
  api::RequestOptions opts;
  opts.Cookie = std::string("token=") + testkit::FakeMemberSite::kLiveToken;
  betting::PlaceCall call{ctx, client, siteURL_, "JND282", "A", opts, account_, "500", 30};
  EXPECT_FALSE(pl.PlaceOne(call));
  EXPECT_TRUE(ctx.Done());
  EXPECT_EQ(q("SELECT state FROM bet_send_records"), "placed");
  EXPECT_EQ(q("SELECT group_concat(issue || '|' || key_code || '|' || amount || '|' || follow_mode || '|' || source_user, "
              "',') FROM ai_auto_bet_orders"),
            "500|DX1|10.0|follow|alice");
  EXPECT_EQ(loadBetProgress(ctx_, settings_.get(), progressKey(kMVProgressPrefix, account_.ID), "500").Codes,
            (AmountMap{{"DX1", 1000}}));
}

TEST_F(FollowRunnerTest, AnUnknownOutcomeIsNotResentWhenTheIssueGainsLeadingZeros) {
  addMVUser(1, "alice", "follow", "100");
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10")})}});
  member_.SetConfirm(testkit::FakeMemberSite::Confirm::ServerError);
  auto& pl = placer(FollowPlatform::Partner);
  EXPECT_TRUE(pass(pl, "500"));  // the lost answer is reported
  ASSERT_EQ(confirmBodies().size(), 1u);
  // The platform now writes the same issue with a leading zero; the progress record (kept
  // under the other spelling) no longer matches and no order row exists, but the send
  // record of the same top-up does.
  member_.SetConfirm(testkit::FakeMemberSite::Confirm::Success);
  partnerBatch({{1, Json::array({order(12, "0500", "两面", "大", "10")})}});
  (void)pass(pl, "500");
  EXPECT_EQ(confirmBodies().size(), 1u);
}

TEST_F(FollowRunnerTest, RefusedBetKeepsTheProgress) {
  addMVUser(1, "alice", "follow", "100");
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10")})}});
  member_.SetConfirm(testkit::FakeMemberSite::Confirm::Refused);
  auto& pl = placer(FollowPlatform::Partner);
  Error e = pass(pl, "500");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "投注未成功：额度不足");
  EXPECT_TRUE(loadBetProgress(ctx_, settings_.get(), progressKey(kMVProgressPrefix, account_.ID), "500").Codes.empty());
  member_.SetConfirm(testkit::FakeMemberSite::Confirm::Success);
  ASSERT_FALSE(pass(pl, "500"));  // the same difference is offered again
  EXPECT_EQ(confirmBodies().size(), 2u);
}

TEST_F(FollowRunnerTest, RestartResumesFromStoredOrders) {
  addMVUser(1, "alice", "follow", "100");
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10")})}});
  ASSERT_FALSE(pass(placer(FollowPlatform::Partner), "500"));
  // A new process: the progress record blanked (plan reset of a single key), the order log kept.
  ASSERT_FALSE(settings_->Set(ctx_, progressKey(kMVProgressPrefix, account_.ID), ""));
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10"), order(12, "500", "两面", "单", "5")})}});
  ASSERT_FALSE(pass(placer(FollowPlatform::Partner), "500"));
  auto bodies = confirmBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1], "DS3=5.0");
  EXPECT_TRUE(logged("已有本地订单，按已投金额续投（玩法码=1）"));
}

TEST_F(FollowRunnerTest, SimulatedAccountWritesRecordsAndSendsNothing) {
  exec(fmt::format("UPDATE accounts SET bet_env = 'sim' WHERE id = {}", account_.ID));
  account_.BetEnv = "sim";
  addMVUser(1, "alice", "follow", "100");
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10")})}});
  auto& pl = placer(FollowPlatform::Partner);
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_TRUE(confirmBodies().empty());
  EXPECT_EQ(q("SELECT key_code, amount, bet_mode, follow_mode, source_user FROM sim_bet_records"),
            "DX1|10.0|岚峪投注|follow|alice");
  EXPECT_EQ(q("SELECT key_code, bet_env FROM ai_auto_bet_orders"), "DX1|sim");
  EXPECT_TRUE(placed_.Has(account_.ID, "500", ""));
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_EQ(q("SELECT COUNT(*) FROM sim_bet_records"), "1");

  // A failed record write leaves the progress as it was: the next pass writes them again.
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10"), order(12, "500", "两面", "小", "4")})}});
  exec("CREATE TRIGGER refuse BEFORE INSERT ON sim_bet_records BEGIN SELECT RAISE(ABORT, 'refused'); END");
  ASSERT_FALSE(pass(pl, "500"));
  exec("DROP TRIGGER refuse");
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_EQ(q("SELECT key_code, amount FROM sim_bet_records ORDER BY id"), "DX1|10.0\nDX2|4.0");
}

// A simulated account whose progress write was lost once: its next top-ups are named from
// the issue's simulated claims, so it goes on following instead of repeating the name of the
// top-up already recorded.
TEST_F(FollowRunnerTest, ASimulatedTopUpWhoseProgressWasLostFollowsOn) {
  exec(fmt::format("UPDATE accounts SET bet_env = 'sim' WHERE id = {}", account_.ID));
  account_.BetEnv = "sim";
  addMVUser(1, "alice", "follow", "100");
  auto& pl = placer(FollowPlatform::Partner);
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10")})}});
  ASSERT_FALSE(pass(pl, "500"));
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10"), order(12, "500", "两面", "单", "5")})}});
  exec("CREATE TRIGGER lose_i BEFORE INSERT ON app_settings WHEN NEW.key LIKE 'mv_last_bet_issue:%' "
       "BEGIN SELECT RAISE(ABORT, 'lost'); END");
  exec("CREATE TRIGGER lose_u BEFORE UPDATE ON app_settings WHEN NEW.key LIKE 'mv_last_bet_issue:%' "
       "BEGIN SELECT RAISE(ABORT, 'lost'); END");
  ASSERT_FALSE(pass(pl, "500"));  // DS3 recorded, its progress lost
  exec("DROP TRIGGER lose_i");
  exec("DROP TRIGGER lose_u");
  ASSERT_FALSE(pass(pl, "500"));
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10"), order(12, "500", "两面", "单", "5"),
                                 order(13, "500", "两面", "小", "4")})}});
  ASSERT_FALSE(pass(pl, "500"));
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_EQ(q("SELECT key_code, amount FROM sim_bet_records ORDER BY id"), "DX1|10.0\nDS3|5.0\nDX2|4.0");
  EXPECT_TRUE(confirmBodies().empty());
}

// A simulated top-up's order rows are written with its records and its claim: when they
// cannot be written nothing of the top-up is, and the next pass records all of it once.
TEST_F(FollowRunnerTest, SimulatedOrderRowsGoWithTheRecords) {
  exec(fmt::format("UPDATE accounts SET bet_env = 'sim' WHERE id = {}", account_.ID));
  account_.BetEnv = "sim";
  addMVUser(1, "alice", "follow", "100");
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10")})}});
  auto& pl = placer(FollowPlatform::Partner);
  exec("CREATE TRIGGER refuse BEFORE INSERT ON ai_auto_bet_orders BEGIN SELECT RAISE(ABORT, 'refused'); END");
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_EQ(q("SELECT COUNT(*) FROM sim_bet_records"), "0");
  EXPECT_EQ(q("SELECT COUNT(*) FROM bet_send_records"), "0");
  exec("DROP TRIGGER refuse");
  ASSERT_FALSE(pass(pl, "500"));
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_EQ(q("SELECT key_code, amount FROM sim_bet_records"), "DX1|10.0");
  EXPECT_EQ(q("SELECT key_code, amount, bet_env, follow_mode, source_user FROM ai_auto_bet_orders"),
            "DX1|10.0|sim|follow|alice");
  EXPECT_TRUE(confirmBodies().empty());
}

TEST_F(FollowRunnerTest, DelayModeWaitsFromTheFirstSighting) {
  runnerHost_.mode = betting::TriggerMode::Delay;
  runnerHost_.seconds = 30;
  addMVUser(1, "alice", "follow", "100");
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10")})}});
  auto& pl = placer(FollowPlatform::Partner);
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_TRUE(logged("首次检测到注单"));
  clock_.Advance(std::chrono::seconds(29));
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_TRUE(confirmBodies().empty());
  clock_.Advance(std::chrono::seconds(1));
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_EQ(confirmBodies().size(), 1u);
}

TEST_F(FollowRunnerTest, PartnerFallbacksToSingleQueriesAndOlderOrders) {
  addMVUser(1, "alice", "follow", "100");
  addMVUser(2, "bob", "follow", "100");
  // Batch: alice's result failed, bob has nothing for the site issue.
  partner_.SetReply(FakePlatform::kBatchPath,
                    Json{{"status", "ok"},
                         {"results", Json::array({{{"status", "error"}, {"user_id", 1}, {"msg", "busy"}},
                                                  {{"status", "ok"}, {"user_id", 2}, {"bet_orders", Json::array()}}})}}
                        .dump());
  partner_.SetReply(FakePlatform::kBetsPath,
                    Json{{"status", "ok"},
                         {"bet_orders", Json::array({order(31, "500", "两面", "单", "8"),
                                                     order(32, "499", "两面", "双", "8", 660)})}}
                        .dump());
  ASSERT_FALSE(pass(placer(FollowPlatform::Partner), "500"));
  EXPECT_EQ(partner_.CallsTo(FakePlatform::kBatchPath).size(), 2u);  // again without the issue
  EXPECT_TRUE(logged("自动投注: 岚峪批量返回 user=1 status=error msg=busy，回退单查"));
  EXPECT_TRUE(logged("丢弃历史未结算旧单 1 条（期号≠本站 500 且下单时间超过 10m0s）"));
  auto bodies = confirmBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], "DS3=8.0");  // alice's single query
}

TEST_F(FollowRunnerTest, TGFollowsTheBotIssueAndSkipsFailedUsers) {
  addTGUser(1, 7001, "", "follow");
  addTGUser(2, 7002, "bee", "reverse");
  Json results = Json::array({{{"status", "ok"}, {"tg_user_id", 7001},
                               {"bet_orders", Json::array({order(41, "1000", "两面", "大", "10", 900),
                                                           order(42, "999", "两面", "小", "10", 1)})}},
                              {{"status", "error"}, {"tg_user_id", 7002}, {"bet_orders", Json::array()}}});
  bot_.SetReply(FakePlatform::kBatchPath,
                Json{{"status", "ok"}, {"issue_nbr", "1000"}, {"results", results}}.dump());
  ASSERT_FALSE(pass(placer(FollowPlatform::TG), "20250"));
  EXPECT_TRUE(logged("自动投注: TG期号=1000 与本站期号=20250 编号体系不同，按 TG 当前期注单跟投"));
  EXPECT_TRUE(logged("自动投注: TG用户 7001 丢弃非本期注单 1 条（TG期号=1000 本站期号=20250）"));
  EXPECT_TRUE(bot_.CallsTo(FakePlatform::kBetsPath).empty());
  auto bodies = confirmBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], "DX1=10.0");
  EXPECT_EQ(q("SELECT follow_mode, source_user FROM ai_auto_bet_orders"), "follow|7001");
  // The progress is the member-site issue's, whatever the bot's numbering.
  EXPECT_EQ(loadBetProgress(ctx_, settings_.get(), progressKey(kTGProgressPrefix, account_.ID), "20250").Codes,
            (AmountMap{{"DX1", 1000}}));
  EXPECT_TRUE(logged("自动投注: TG 当前 2 个用户开启投注"));
}

TEST_F(FollowRunnerTest, TGBatchFailureQueriesEachUser) {
  addTGUser(1, 7001, "ann", "follow");
  addTGUser(2, 7002, "bee", "follow");
  bot_.SetReply(FakePlatform::kBatchPath, R"({"status":"error"})", 500);
  bot_.SetReply(FakePlatform::kBetsPath,
                Json{{"status", "ok"}, {"issue_nbr", "0777"}, {"bet_orders", Json::array({order(51, "777", "波色", "红波", "3")})}}
                    .dump());
  ASSERT_FALSE(pass(placer(FollowPlatform::TG), "20250"));
  EXPECT_EQ(bot_.CallsTo(FakePlatform::kBetsPath).size(), 2u);
  auto bodies = confirmBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], "SB1=3.0");  // one order number, stored and counted once
  EXPECT_EQ(q("SELECT issue, local_issue FROM external_bet_orders"), "777|20250");
}

// The placers against the loopback member site that drops confirm answers after taking the
// bet: what was sent for a site issue counts from the send records, whatever the progress
// record or the order log say. The site's unsettled list is down, so a lost bet is not found
// there either.
class FollowLostAnswerTest : public FollowRunnerTest {
 protected:
  void SetUp() override {
    FollowRunnerTest::SetUp();
    origin_ = clock_.SteadyNow();
    model_ = std::make_unique<testkit::BetSiteModel>([this] { return clock_.SteadyNow() - origin_; });
    fault_ = std::make_unique<testkit::FaultSite>([this](const testkit::RawRequest& r) {
      if (r.path == "/PlaceBet/Index") return testkit::RawAction::HTML("<script>var hk6GameType = 'jd28';</script>");
      return model_->Handler()(r);
    });
    ASSERT_TRUE(fault_->Ok());
    siteURL_ = fault_->URL();
    account_.URL = siteURL_;
    model_->SetUnsettledBroken(true);
  }
  void TearDown() override {
    fault_->Stop();
    FollowRunnerTest::TearDown();
  }
  // Every item the site took, as "CODE=amount", in order.
  std::vector<std::string> taken() {
    std::vector<std::string> out;
    for (const auto& o : model_->Orders()) {
      for (const auto& it : o.items) out.push_back(it.KeyCode + "=" + it.Amount);
    }
    return out;
  }

  static constexpr const char* kIssue = "3300000";  // the site's issue during the test
  SteadyTime origin_;
  std::unique_ptr<testkit::BetSiteModel> model_;
  std::unique_ptr<testkit::FaultSite> fault_;
  betting::RiskMonitor risk_{db_.get(), runnerHost_, clock_};
};

// The partner's issue moves on while the site's stays: the DX1 whose answer was lost is not
// sent again with the new order.
TEST_F(FollowLostAnswerTest, PartnerIssueMovesOnWhileTheSiteIssueStays) {
  addMVUser(1, "alice", "follow", "100");
  auto& pl = placer(FollowPlatform::Partner);
  partnerBatch({{1, Json::array({order(11, kIssue, "两面", "大", "10")})}});
  model_->QueueConfirm(testkit::BetSiteModel::Confirm::TakeThenDrop);
  EXPECT_TRUE(pass(pl, kIssue));  // the lost answer is reported
  clock_.Advance(std::chrono::seconds(20));
  partnerBatch({{1, Json::array({order(11, kIssue, "两面", "大", "10", 25), order(12, "3300001", "两面", "单", "5")})}});
  ASSERT_FALSE(pass(pl, kIssue));
  ASSERT_FALSE(pass(pl, kIssue));
  EXPECT_EQ(taken(), (std::vector<std::string>{"DX1=10.0", "DS3=5.0"}));
}

// Ending betting (the plan reset blanks the progress) and starting again in the same issue
// after a top-up whose answer was lost: the progress is rebuilt from what was sent.
TEST_F(FollowLostAnswerTest, PlanResetAfterALostAnswerInTheSameIssue) {
  addMVUser(1, "alice", "follow", "100");
  auto& pl = placer(FollowPlatform::Partner);
  partnerBatch({{1, Json::array({order(11, kIssue, "两面", "大", "10")})}});
  model_->QueueConfirm(testkit::BetSiteModel::Confirm::TakeThenDrop);
  EXPECT_TRUE(pass(pl, kIssue));
  partnerBatch({{1, Json::array({order(11, kIssue, "两面", "大", "10"), order(12, kIssue, "两面", "单", "5")})}});
  ASSERT_FALSE(pass(pl, kIssue));  // DS3 placed; the order log holds it alone
  EXPECT_EQ(q("SELECT key_code FROM ai_auto_bet_orders"), "DS3");

  betting::PlanReset(db_.get(), settings_.get(), runnerHost_, delay_, risk_).clearBetPlansForAccount(ctx_, account_.ID);
  ASSERT_FALSE(pass(placer(FollowPlatform::Partner), kIssue));  // started again: a new placer
  EXPECT_EQ(taken(), (std::vector<std::string>{"DX1=10.0", "DS3=5.0"}));
  EXPECT_EQ(loadBetProgress(ctx_, settings_.get(), progressKey(kMVProgressPrefix, account_.ID), kIssue).Codes,
            (AmountMap{{"DS3", 500}, {"DX1", 1000}}));
  // A later top-up of the same code in the issue still goes out, once.
  partnerBatch({{1, Json::array({order(11, kIssue, "两面", "大", "10"), order(12, kIssue, "两面", "单", "5"),
                                 order(13, kIssue, "两面", "大", "10")})}});
  ASSERT_FALSE(pass(pl, kIssue));
  ASSERT_FALSE(pass(pl, kIssue));
  EXPECT_EQ(taken(), (std::vector<std::string>{"DX1=10.0", "DS3=5.0", "DX1=10.0"}));
}

// A top-up whose answer was lost, claimed by the version before items were kept; the plan
// reset and the upgrade in the same issue leave neither progress nor order rows. What that
// claim sent is not known, so the issue counts as wholly placed: nothing more is sent for it.
TEST_F(FollowLostAnswerTest, AnItemlessClaimCountsAsTheWholeIssueSent) {
  addMVUser(1, "alice", "follow", "100");
  partnerBatch({{1, Json::array({order(11, kIssue, "两面", "大", "10")})}});
  model_->QueueConfirm(testkit::BetSiteModel::Confirm::TakeThenDrop);
  EXPECT_TRUE(pass(placer(FollowPlatform::Partner), kIssue));
  exec("UPDATE bet_send_records SET items_json = ''");
  betting::PlanReset(db_.get(), settings_.get(), runnerHost_, delay_, risk_).clearBetPlansForAccount(ctx_, account_.ID);
  partnerBatch({{1, Json::array({order(11, kIssue, "两面", "大", "10"), order(12, kIssue, "两面", "单", "5")})}});
  auto& pl = placer(FollowPlatform::Partner);
  ASSERT_FALSE(pass(pl, kIssue));
  ASSERT_FALSE(pass(pl, kIssue));
  EXPECT_EQ(taken(), (std::vector<std::string>{"DX1=10.0"}));
  EXPECT_TRUE(logged("本期已有无注单明细的发送记录，按已全部下单处理，不再补投"));
}

// A TG account whose progress issue used to switch between the bot's issue (batch answered)
// and the site's (batch down, single answers without an issue).
TEST_F(FollowLostAnswerTest, TGProgressIssueSwitchesBetweenBotAndSiteIssue) {
  addTGUser(1, 7001, "ann", "follow");
  auto& pl = placer(FollowPlatform::TG);
  botBatch("1000", {{7001, Json::array({order(41, "1000", "两面", "大", "10")})}});
  model_->QueueConfirm(testkit::BetSiteModel::Confirm::TakeThenDrop);
  EXPECT_TRUE(pass(pl, kIssue));
  bot_.SetReply(FakePlatform::kBatchPath, R"({"status":"error"})", 500);
  bot_.SetReply(FakePlatform::kBetsPath,
                Json{{"status", "ok"}, {"bet_orders", Json::array({order(41, "1000", "两面", "大", "10", 20)})}}.dump());
  clock_.Advance(std::chrono::seconds(15));
  (void)pass(pl, kIssue);
  botBatch("1000", {{7001, Json::array({order(41, "1000", "两面", "大", "10", 30)})}});
  clock_.Advance(std::chrono::seconds(10));
  (void)pass(pl, kIssue);
  EXPECT_EQ(taken(), (std::vector<std::string>{"DX1=10.0"}));
  EXPECT_EQ(q("SELECT state FROM bet_send_records"), "unknown");
}

// Send records that cannot be read stop the placing: nothing is sent on a guess.
TEST_F(FollowLostAnswerTest, UnreadableSendRecordsSendNothing) {
  addMVUser(1, "alice", "follow", "100");
  auto& pl = placer(FollowPlatform::Partner);
  partnerBatch({{1, Json::array({order(11, kIssue, "两面", "大", "10")})}});
  model_->QueueConfirm(testkit::BetSiteModel::Confirm::TakeThenDrop);
  EXPECT_TRUE(pass(pl, kIssue));
  exec("UPDATE bet_send_records SET items_json = 'not json'");
  ASSERT_FALSE(settings_->Set(ctx_, progressKey(kMVProgressPrefix, account_.ID), ""));
  ASSERT_FALSE(pass(pl, kIssue));
  EXPECT_EQ(taken(), (std::vector<std::string>{"DX1=10.0"}));
  EXPECT_TRUE(logged("读取发送记录失败，本轮不下单"));
}

TEST(ExternalBatchLogLines, AnIdenticalAnswerIsLoggedWithoutItsBody) {
  ExternalBatchLog log;
  EXPECT_EQ(log.Line("T", "mv|1", "500", 200, "{ \"a\" : 1 }"), R"(T status=200 body={"a":1})");
  EXPECT_EQ(log.Line("T", "mv|1", "500", 200, R"({"a":1})"), "T status=200 （内容与上次相同，省略 body）");
  EXPECT_EQ(log.Line("T", "mv|2", "500", 200, R"({"a":1})"), R"(T status=200 body={"a":1})");  // another account
  EXPECT_EQ(log.Line("T", "mv|1", "501", 200, R"({"a":1})"), R"(T status=200 body={"a":1})");  // another issue
  EXPECT_EQ(log.Line("T", "mv|1", "500", std::nullopt, ""), "T status=nil body=");
}

// A week of issues keeps one answer per slot, not one per issue.
TEST(ExternalBatchLogLines, MemoryStaysFlatAcrossIssues) {
  ExternalBatchLog log;
  for (int issue = 1000; issue < 1000 + 7 * 400; ++issue) {
    for (int acc = 1; acc <= 5; ++acc) {
      (void)log.Line("T", fmt::format("mv|{}", acc), std::to_string(issue), 200, R"({"status":"ok"})");
      (void)log.Line("T", fmt::format("tg|{}", acc), std::to_string(issue), 200, R"({"status":"ok"})");
    }
  }
  EXPECT_EQ(log.Size(), 10u);
}

}  // namespace
}  // namespace vo28::follow

namespace vo28::follow {
namespace {

// The follow placer hands the runner's close to the confirm-bet step: at the close nothing is
// sent, and a simulated account records nothing; before it the same pass goes through.
TEST_F(FollowRunnerTest, NothingIsSentOrRecordedAtTheClose) {
  addMVUser(1, "alice", "follow", "100");
  partnerBatch({{1, Json::array({order(11, "500", "两面", "大", "10")})}});
  auto& pl = placer(FollowPlatform::Partner);
  api::Client client = api::NewSiteClient("", "", "", member_.URL());
  api::RequestOptions opts;
  opts.Cookie = std::string("token=") + testkit::FakeMemberSite::kLiveToken;
  const Context ctx = Context::Background(clock_);
  auto passAt = [&](SteadyTime closeAt) {
    betting::PlaceCall call{ctx, client, member_.URL(), "JND282", "A", opts, account_, "500", 30, closeAt};
    return pl.PlaceOne(call);
  };
  for (const char* env : {"sim", "real"}) {
    SCOPED_TRACE(env);
    exec(fmt::format("UPDATE accounts SET bet_env = '{}' WHERE id = {}", env, account_.ID));
    account_.BetEnv = env;
    EXPECT_TRUE(passAt(clock_.SteadyNow()));
    EXPECT_TRUE(confirmBodies().empty());
    EXPECT_EQ(q("SELECT COUNT(*) FROM sim_bet_records"), "0");
    EXPECT_EQ(q("SELECT COUNT(*) FROM ai_auto_bet_orders"), "0");
  }
  // Early enough for the way to the site, the same pass goes through.
  ASSERT_FALSE(passAt(clock_.SteadyNow() + betting::kLeaveMargin + std::chrono::seconds(1)));
  EXPECT_EQ(confirmBodies(), std::vector<std::string>{"DX1=10.0"});
}

}  // namespace
}  // namespace vo28::follow
