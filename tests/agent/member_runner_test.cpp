// The agent-member follow placer against the fake agent back office and the fake member site,
// on a real database and a virtual clock: members followed and reversed by ratio, bindings and
// the one-to-one mode, issue filtering, paging of the bet query, only the positive difference
// on later passes, simulated accounts, a lost answer never sent twice, a rejected session.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/engine.h"
#include "agent/fake_host.h"
#include "agent/member_runner.h"
#include "betting/confirm_bet.h"
#include "betting/placed_set.h"
#include "betting/send_ledger.h"
#include "betting/trigger.h"
#include "bootstrap/deps.h"
#include "config/config.h"
#include "follow/progress.h"
#include "follow_db_testing.h"
#include "kit/fake_agent.h"
#include "kit/fake_site.h"
#include "kit/fake_site_member_ops.h"
#include "records/sim_records.h"
#include "steps_fixture.h"

namespace vo28::agent {
namespace {

using Json = nlohmann::json;
using follow::testing::RecordingHost;

TEST(AgentMemberRunnerRules, Helpers) {
  std::vector<model::AgentMember> ms(3);
  ms[0].LoginID = "b02";
  ms[1].LoginID = " a01";
  ms[2].LoginID = "c03";
  // The chosen member is the one whose login sorts first, " a01", with its leading space kept as
  // stored; the others follow in order.
  auto [chosen, others] = pickOneToOneMember(ms);
  EXPECT_EQ(chosen.LoginID, " a01");
  EXPECT_EQ(others, (std::vector<std::string>{"b02", "c03"}));
  // An empty list gives nothing to ignore.
  EXPECT_TRUE(pickOneToOneMember({}).second.empty());

  model::AgentMember m;
  m.MemberID = " 77 ";
  // With only a member id, the name is that id trimmed. A login whose name equals it shows alone,
  // and a different name is trimmed and added in brackets, as u1(张三).
  EXPECT_EQ(memberDisplayName(m), "77");
  m.LoginID = "u1";
  m.LoginName = "u1";
  EXPECT_EQ(memberDisplayName(m), "u1");
  m.LoginName = " 张三 ";
  EXPECT_EQ(memberDisplayName(m), "u1(张三)");

  std::map<std::string, int> seen;
  EXPECT_EQ(formatIssueSeen(seen), "无");
  for (int i = 0; i < 10; ++i) seen[std::to_string(500 + i)] = i + 1;
  seen[""] = 2;
  // Keys print in map order, the empty key first as (空), each as key×count. After eight entries
  // (the empty key and 500 to 506) the rest become "...".
  EXPECT_EQ(formatIssueSeen(seen), "(空)×2 500×1 501×2 502×3 503×4 504×5 505×6 506×7 ...");

  // Beijing dates around midnight: 2026-03-01 00:30 in Beijing is 2026-02-28 16:30 UTC.
  auto t = clock::Beijing().FromCivil(2026, 3, 1, 0, 30, 0);
  // The expected window, 2026-02-28 to 2026-03-02, covers both the UTC date and the Beijing date
  // of t.
  EXPECT_EQ(agentBetDateWindow(t), (std::pair<std::string, std::string>{"2026-02-28", "2026-03-02"}));
  // The form carries the two dates and the lottery type with fixed values elsewhere, its keys in
  // sorted order.
  EXPECT_EQ(agentBetConData("JND282", {"a", "b"}),
            R"({"betType":"-1","endDate":"b","installments":"","like":"","lotteryType":"JND282","scode":"","search":"","startDate":"a","status":"-1"})");

  // One row shows the normalising: orgId 9 becomes the text "9", the code is upper-cased, the
  // issue is trimmed, and the amount text 12.5 and the status text 2 are turned into numbers.
  auto rows = parseAgentBetRows(R"({"State":1,"Data":[{"Id":5,"orgId":9,"KeyCode":"dx1","Installments":" 0500 ",
      "betAmount":"12.5","DeleteFlag":null,"Status":"2"}]})");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].OrgID, "9");
  EXPECT_EQ(rows[0].KeyCode, "DX1");
  EXPECT_EQ(rows[0].Installments, "0500");
  EXPECT_EQ(rows[0].BetAmount, 12.5);
  EXPECT_EQ(rows[0].Status, 2);
  // A list entry that is no object and text that is no JSON both give no rows rather than an
  // error.
  EXPECT_TRUE(parseAgentBetRows(R"({"data":[1]})").empty());
  EXPECT_TRUE(parseAgentBetRows("not json").empty());
}

// Runner host that only forwards Log to the shared recorder. It reports window triggering 5 s
// before close, nothing paused and the window ready, and it ignores the other callbacks.
class FakeRunnerHost : public betting::RunnerHost {
 public:
  explicit FakeRunnerHost(RecordingHost& log) : log_(log) {}
  void Log(std::string line) override { log_.Log(line); }
  void RequestReloadAccounts() override {}
  void RequestCurrentIssueRefresh() override {}
  void RefreshBetStats() override {}
  void MarkSessionInvalid(const Context&, std::string_view, const model::Account&) override {}
  betting::TriggerMode BetTriggerMode() override { return betting::TriggerMode::Window; }
  int BetBeforeCloseSeconds() override { return 5; }
  void MarkRiskPaused(std::int64_t) override {}
  bool IsPausedByRiskOrSchedule(std::int64_t) override { return false; }
  bool WindowReady() override { return true; }
  void BetMissed(std::int64_t, std::string, std::string) override {}
  void BetTaken(std::int64_t, std::string) override {}

 private:
  RecordingHost& log_;
};

// Sim records log through the same recorder, so loggedCount and dump see runner, steps and sim
// lines together.
class SimHost : public records::Host {
 public:
  explicit SimHost(RecordingHost& log) : log_(log) {}
  void logf(std::string_view line) override { log_.Log(std::string(line)); }
  void requestCurrentIssueRefresh() override {}

 private:
  RecordingHost& log_;
};

// Each test gets the repository database from RepoTest, the fake member site on site_, the fake
// agent back office, and an agent engine with a saved session for boss01; all time runs on clock_.
class MemberRunnerTest : public vo28::testing::RepoTest {
 protected:
  // Construction follows use: steps, ledger, sim records and the confirm step take deps_ and the
  // fixture's members, and the engine takes agentHost_ and deps_.
  void SetUp() override {
    RepoTest::SetUp();
    deps_ = std::make_unique<bootstrap::Deps>(*db_, config::Defaults(), dir_.path().string());
    steps_ = follow::testing::MakeRealSteps(db_.get(), &deps_->Accounts, &deps_->AppSettings, clock_,
                                            [this](std::string l) { host_.Log(l); });
    ledger_ = std::make_unique<betting::SendLedger>(db_.get());
    sim_ = std::make_unique<records::SimRecords>(db_.get(), simHost_);
    confirm_ = std::make_unique<betting::ConfirmBetStep>(runnerHost_, *ledger_, placed_, gate_, clock_);
    engine_ = std::make_unique<Engine>(agentHost_, deps_.get(), clock_, EngineOptions{dir_.path().string()});

    account_.Username = "member01";
    account_.Password = "secret";
    account_.URL = member_.URL();
    account_.LotteryType = "JND282";
    account_.Pan = "A";
    account_.BetEnv = "real";
    account_.BetMode = "member_592";
    // A second account with the same settings gives a binding target other than the account that
    // bets.
    account_.ID = deps_->Accounts.Insert(ctx_, account_).value;
    model::Account other = account_;
    other.Username = "member02";
    otherID_ = deps_->Accounts.Insert(ctx_, other).value;
    // Odds for the codes the tests bet; with the odds entry blanked a pass fails, as
    // NothingToFollowSumsOnlyAndMissingOdds shows.
    follow::testing::StoreOdds(ctx_, deps_->AppSettings, account_.ID, "main",
                               {"DX1", "DX2", "DS3", "DS4", "ZH7", "ZH8", "ZH9", "ZH10", "HZ5"});

    // The current agent login, logged in from a browser cookie.
    office_.AcceptBrowserCookieToken("good");
    // The saved session carries the token the office accepts, so bet queries succeed until
    // ExpireSession or logout.
    agentID_ = deps_->AgentAccounts.Insert(ctx_, model::AgentAccount{0, office_.BaseURL(), "boss01", "pw"}).value;
    engine_->setCurrent(ctx_, agentID_);
    api::AgentSession s;
    s.UID = office_.UID();
    s.LoginID = office_.LoginID();
    s.Token = "good";
    s.Origin = office_.BaseURL();
    engine_->saveSessionTo(ctx_, agentID_, s);
  }
  void TearDown() override {
    // The engine stops and the host joins its task threads before the engine and deps_ are freed,
    // so no background task outlives what it uses.
    engine_->shutdown();
    agentHost_.stopTasks();
    engine_.reset();
    deps_.reset();
    RepoTest::TearDown();
  }

  // Each call makes a fresh placer with its own in-memory state over the same database and
  // settings. unique_ptr keeps returned references valid while placers_ grows, and pageRows is the
  // page size of the bet query.
  MemberFollowPlacer& placer(int pageRows = 500) {
    MemberPlacerDeps d;
    d.Follow.DB = db_.get();
    d.Follow.Settings = &deps_->AppSettings;
    d.Follow.Steps = steps_.get();
    d.Follow.Confirm = confirm_.get();
    d.Follow.Delay = &delay_;
    d.Follow.Placed = &placed_;
    d.Follow.Runner = &runnerHost_;
    d.Follow.Sim = sim_.get();
    d.Follow.Log = &host_;
    d.Follow.Time = &clock_;
    d.Members = &deps_->AgentMembers;
    d.Agent = engine_.get();
    d.PageRows = pageRows;
    placers_.push_back(std::make_unique<MemberFollowPlacer>(d));
    return *placers_.back();
  }
  Error pass(MemberFollowPlacer& pl, const std::string& issue) {
    api::Client client = api::NewSiteClient("", "", "", member_.URL());
    api::RequestOptions opts;
    opts.Cookie = std::string("token=") + testkit::FakeMemberSite::kLiveToken;
    // Built anew each pass from account_, so a test that changes account_ fields sees the change
    // in later passes.
    betting::PlaceCall call{ctx_, client, member_.URL(), "JND282", "A", opts, account_, issue, 30};
    return pl.PlaceOne(call);
  }
  // Mode and ratio are stored verbatim, so " Reverse " or "5%" reach the runner as written.
  // boundTo 0 binds to no account and enabled 0 switches the member off.
  void addMember(const std::string& id, const std::string& login, const std::string& mode, const std::string& ratio,
                 std::int64_t boundTo = 0, int enabled = 1) {
    model::AgentMember m;
    m.MemberID = id;
    m.LoginID = login;
    m.LoginName = "名" + id;
    ASSERT_FALSE(deps_->AgentMembers.UpsertMany(ctx_, agentID_, {m}));
    exec(fmt::format("UPDATE agent_members SET bet_mode = '{}', bet_ratio = '{}', bet_enabled = {}, "
                     "follow_account_id = {} WHERE member_id = '{}'",
                     mode, ratio, enabled, boundTo, id));
  }
  // Id joins org and code, so two rows for one member and code share an Id; the top-up step still
  // counts both amounts.
  static Json row(const std::string& org, const std::string& code, double amount, const std::string& issue = "500",
                  int deleted = 0) {
    return {{"Id", org + code}, {"orgId", org}, {"KeyCode", code}, {"Installments", issue},
            {"betAmount", amount}, {"DeleteFlag", deleted}, {"Status", 0}};
  }
  // Serves rows as pages: the form's startIndex and rows pick the slice, and a start past the end
  // gives an empty page. rows is captured by value, so a later call replaces the data.
  void bets(Json rows) {
    office_.SetBetsReply([rows](const testkit::FakeAgentOffice::Form& form) {
      int start = std::stoi(form.at("startIndex")), n = std::stoi(form.at("rows"));
      Json page = Json::array();
      for (int i = start; i < std::min<int>(start + n, static_cast<int>(rows.size())); ++i) page.push_back(rows[i]);
      return Json{{"State", 1}, {"Msg", ""}, {"data", page}}.dump();
    });
  }
  // Gives one string per Confirmbet request to the member site, the betdata items in index order
  // as code=amount, e.g. "DX1=50.0,DX2=10.0"; requests that failed on the site count too.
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
        // A pair without '=' gets an empty value.
        std::string k = decode(kv.substr(0, eq)), v = eq == std::string::npos ? "" : decode(kv.substr(eq + 1));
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
  // Form decoding: '+' becomes a space and %XX the byte with that hex value; a '%' without two
  // following characters stays as it is.
  static std::string decode(const std::string& in) {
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
  int loggedCount(const std::string& part) {
    int n = 0;
    // The bool adds 0 or 1, so each line counts once.
    for (const auto& l : host_.lines()) n += l.find(part) != std::string::npos;
    return n;
  }
  std::string dump() {
    std::string o;
    for (const auto& l : host_.lines()) o += l + "\n";
    return o;
  }

  // Virtual time: throttles of 60 s and 300 s are crossed with Advance, not by waiting.
  VirtualTime clock_{WallTime{} + std::chrono::hours(24 * 365 * 56)};
  RecordingHost host_;
  FakeRunnerHost runnerHost_{host_};
  SimHost simHost_{host_};
  testing::FakeHost agentHost_;
  testkit::FakeSite site_;
  testkit::FakeMemberSite member_{site_};
  testkit::FakeAgentOffice office_{"boss01", "pw"};
  std::unique_ptr<bootstrap::Deps> deps_;
  std::unique_ptr<follow::StepsPort> steps_;
  std::unique_ptr<betting::SendLedger> ledger_;
  betting::PlacedSet placed_{clock_};
  betting::SendGate gate_;
  std::unique_ptr<betting::ConfirmBetStep> confirm_;
  betting::DelayGate delay_{clock_, [this](std::string l) { host_.Log(l); }};
  std::unique_ptr<records::SimRecords> sim_;
  std::unique_ptr<Engine> engine_;
  std::vector<std::unique_ptr<MemberFollowPlacer>> placers_;
  model::Account account_;
  std::int64_t otherID_ = 0, agentID_ = 0;
};

TEST_F(MemberRunnerTest, FollowsAndReversesCurrentIssueBetsAndLaterOnlyTheDifference) {
  addMember("9", "alice", "follow", "50");
  addMember("8", "bob", " Reverse ", "10");
  addMember("7", "carol", "follow", "100", 0, 0);  // switched off
  // Only two rows count: alice's DX1 and bob's DX1 in issue 0500, which matches 500. Carol is off,
  // and the deleted, empty-code, zero-amount and issue-499 rows drop out.
  bets(Json::array({row("9", "DX1", 100), row("8", "DX1", 100, "0500"), row("7", "DX2", 100),
                    row("9", "DS3", 100, "500", 1), row("9", "", 100), row("9", "DS4", 0), row("9", "ZH7", 50, "499")}));
  auto& pl = placer();
  ASSERT_FALSE(pass(pl, "500")) << dump();
  auto bodies = confirmBodies();
  ASSERT_EQ(bodies.size(), 1u) << dump();
  // alice follows 50 % of 100, giving DX1 50; bob reverses at 10 %, turning DX1 into DX2 10. The
  // target total is 60.
  EXPECT_EQ(bodies[0], "DX1=50.0,DX2=10.0");
  // With one follower and one reverser, each order's mode reads mixed and both members are listed
  // as its source.
  EXPECT_EQ(q("SELECT key_code || '|' || amount || '|' || bet_env || '|' || follow_mode || '|' || source_user "
              "FROM ai_auto_bet_orders ORDER BY key_code"),
            "DX1|50.0|real|mixed|alice(名9),bob(名8)\nDX2|10.0|real|mixed|alice(名9),bob(名8)");
  EXPECT_EQ(loggedCount("自动投注: 592会员 alice(名9) 方式=跟投 比例=50% 本期注单=1 映射=1"), 1) << dump();
  EXPECT_EQ(loggedCount("自动投注: 592会员 bob(名8) 方式=反投 比例=10% 本期注单=1 映射=1"), 1);
  auto form = office_.LastBetForm();
  // One page of the default 500 rows starting at 0 covers all seven rows.
  EXPECT_EQ(form["startIndex"], "0");
  EXPECT_EQ(form["rows"], "500");
  EXPECT_NE(form["conData"].find(R"("lotteryType":"JND282")"), std::string::npos);

  EXPECT_EQ(loggedCount(fmt::format("自动投注: 592会员投注成功 issue=500 账号=member01(#{}) 共2注 ", account_.ID)), 1);
  EXPECT_EQ(loggedCount(fmt::format("自动投注: 592会员 issue=500 账号=member01(#{}) 目标合计=60.00 已投=0.00 本轮补投=2注 合计=60.00",
                                    account_.ID)),
            1)
      << dump();

  // The same bets again: nothing sent, the nothing-new line once. A larger bet of alice: only
  // the difference.
  ASSERT_FALSE(pass(pl, "500"));
  // Two passes with nothing new log the nothing-new line only once.
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_EQ(confirmBodies().size(), 1u);
  EXPECT_EQ(loggedCount(fmt::format("自动投注: 592会员 issue=500 账号=member01(#{}) 本期无新增（已投 2 个玩法码）", account_.ID)), 1);
  // alice now has 100 + 60 at 50 %, a target of 80 for DX1 against 50 sent, so only 30 goes; bob's
  // DX2 stays at 10.
  bets(Json::array({row("9", "DX1", 100), row("9", "DX1", 60), row("8", "DX1", 100)}));
  ASSERT_FALSE(pass(pl, "500"));
  bodies = confirmBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1], "DX1=30.0");
}

// A member's ratio is a plain number: text that is not one, a percent sign included, follows
// at 1 %; the log shows the text as stored.
TEST_F(MemberRunnerTest, ARatioThatIsNoPlainNumberFollowsAtOnePercent) {
  // The log appends a percent sign to the stored text, so "50" shows as 50% and "5%" as 5%%. The
  // amount is 1 % of 1000, which is 10.
  addMember("9", "alice", "follow", "5%");
  bets(Json::array({row("9", "DX1", 1000)}));
  auto& pl = placer();
  ASSERT_FALSE(pass(pl, "500")) << dump();
  auto bodies = confirmBodies();
  ASSERT_EQ(bodies.size(), 1u) << dump();
  EXPECT_EQ(bodies[0], "DX1=10.0");
  EXPECT_EQ(loggedCount("自动投注: 592会员 alice(名9) 方式=跟投 比例=5%% 本期注单=1 映射=1"), 1) << dump();
}

TEST_F(MemberRunnerTest, BindingsDecideWhoFollowsWhom) {
  addMember("1", "a01", "follow", "100", otherID_);  // bound to the other betting account
  addMember("2", "b02", "follow", "100");            // bound to none
  bets(Json::array({row("1", "DX1", 10), row("2", "DS3", 10)}));
  // a01 is bound to the other account and left out; b02, bound to none, is followed.
  ASSERT_FALSE(pass(placer(), "500"));
  ASSERT_EQ(confirmBodies().size(), 1u);
  EXPECT_EQ(confirmBodies()[0], "DS3=10.0");

  // One-to-one: nobody bound to this account.
  account_.BetMode = "592会员一对一";
  auto& one = placer();
  ASSERT_FALSE(pass(one, "501"));
  EXPECT_EQ(loggedCount(fmt::format("自动投注: 592会员1托1 跳过 issue=501（账号=member01(#{}) 没有绑定会员", account_.ID)),
            1);
  // The skip line counts enabled members per binding: one on the other account and one unbound.
  EXPECT_EQ(loggedCount(fmt::format("；已开启会员的绑定分布：#{}×1 未绑定×1", otherID_)), 1) << dump();

  // Three bound: only the smallest login id, the extra line once per 300 s.
  addMember("3", "c03", "follow", "100", account_.ID);
  addMember("4", " a00", "follow", "100", account_.ID);
  addMember("5", "b01", "follow", "100", account_.ID);
  // Among a00 (stored with a leading space), b01 and c03, only the first login is followed, so
  // only its DX2 20 goes.
  bets(Json::array({row("3", "DX1", 10, "501"), row("4", "DX2", 20, "501"), row("5", "DS4", 30, "501")}));
  ASSERT_FALSE(pass(one, "501"));
  EXPECT_EQ(confirmBodies().back(), "DX2=20.0");
  EXPECT_EQ(loggedCount("绑定了多个会员（只跟 a00，忽略 b01、c03）"), 1);
  ASSERT_FALSE(pass(one, "501"));
  EXPECT_EQ(loggedCount("绑定了多个会员"), 1);
  // The extra line is throttled to once per 300 s of clock time; 301 s later it appears again.
  clock_.Advance(std::chrono::seconds(301));
  ASSERT_FALSE(pass(one, "501"));
  EXPECT_EQ(loggedCount("绑定了多个会员"), 2);
  EXPECT_EQ(q("SELECT DISTINCT follow_mode FROM ai_auto_bet_orders"), "follow");
}

TEST_F(MemberRunnerTest, FullPagesAreReadOnUntilTheWindowEnds) {
  addMember("9", "alice", "follow", "100");
  Json rows = Json::array();
  // With two rows a page, the first two pages are full of issue-499 rows and the third, from index
  // 4, holds one row. A short page ends the reading, giving three posts.
  for (int i = 0; i < 4; ++i) rows.push_back(row("9", "ZH7", 1, "499"));
  rows.push_back(row("9", "DX1", 10));  // beyond the first two pages of two rows
  bets(rows);
  int before = office_.BetPosts();
  ASSERT_FALSE(pass(placer(2), "500"));
  EXPECT_EQ(office_.BetPosts() - before, 3);
  EXPECT_EQ(office_.LastBetForm()["startIndex"], "4");
  ASSERT_EQ(confirmBodies().size(), 1u);
  EXPECT_EQ(confirmBodies()[0], "DX1=10.0");
}

TEST_F(MemberRunnerTest, NothingToFollowSumsOnlyAndMissingOdds) {
  addMember("9", "alice", "follow", "100");
  // HZ5 is not followed though its odds are stored, and the other row is deleted and from issue
  // 499. The log still counts both fetched rows by issue.
  bets(Json::array({row("9", "HZ5", 10), row("9", "DX1", 10, "499", 1)}));
  ASSERT_FALSE(pass(placer(), "500"));
  EXPECT_TRUE(confirmBodies().empty());
  EXPECT_EQ(loggedCount("自动投注: 592会员 issue=500 本期没有可跟注单（参与会员 1 个，"), 1) << dump();
  EXPECT_EQ(loggedCount("拉回 2 条：499×1 500×1）"), 1);
  // The odds entry's key is account id, lottery, the main set and pan A; blanking it makes the
  // pass fail with the missing-odds message.
  ASSERT_FALSE(deps_->AppSettings.Set(ctx_, "odds_settings:" + std::to_string(account_.ID) + ":JND282:main:A", ""));
  EXPECT_EQ(pass(placer(), "500").message(), "缺少本地赔率，请先在在线投注页查询并保存赔率");
}

TEST_F(MemberRunnerTest, SimulatedAccountRecordsAndSendsNothing) {
  account_.BetEnv = "模拟";
  // The environment is set both on account_, which the call carries, and on the stored row.
  exec(fmt::format("UPDATE accounts SET bet_env = '模拟' WHERE id = {}", account_.ID));
  addMember("9", "alice", "reverse", "100");
  bets(Json::array({row("9", "DX1", 10)}));
  auto& pl = placer();
  ASSERT_FALSE(pass(pl, "500"));
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_TRUE(confirmBodies().empty());
  // Reversing DX1 at 100 % records DX2 10 once, though two passes ran, and marks the issue placed
  // for the account.
  EXPECT_EQ(q("SELECT key_code || '|' || amount || '|' || bet_mode || '|' || follow_mode FROM sim_bet_records"),
            "DX2|10.0|592会员投注|reverse");
  EXPECT_EQ(q("SELECT bet_env FROM ai_auto_bet_orders"), "模拟");
  EXPECT_TRUE(placed_.Has(account_.ID, "500", ""));
  EXPECT_EQ(loggedCount(fmt::format("自动投注: 592会员模拟已记录 issue=500 账号=member01(#{}) 共1注", account_.ID)), 1);
}

TEST_F(MemberRunnerTest, ALostAnswerIsNeverSentTwice) {
  addMember("9", "alice", "follow", "100");
  bets(Json::array({row("9", "DX1", 10)}));
  member_.SetConfirm(testkit::FakeMemberSite::Confirm::ServerError);
  auto& pl = placer();
  // The confirm answer is lost to a server error, so the pass fails, yet the send was counted: the
  // next pass sends nothing.
  EXPECT_TRUE(pass(pl, "500"));
  member_.SetConfirm(testkit::FakeMemberSite::Confirm::Success);
  ASSERT_FALSE(pass(pl, "500"));
  EXPECT_EQ(confirmBodies().size(), 1u);
  // Progress keeps amounts in hundredths: DX1 10.0 is 1000.
  EXPECT_EQ(follow::loadBetProgress(ctx_, &deps_->AppSettings, follow::agentProgressKey(account_.ID), "500").Codes,
            (follow::AmountMap{{"DX1", 1000}}));
}

// The progress blanked (the plan reset) after a top-up whose answer was lost: the progress is
// rebuilt from what was sent for the site issue, not from the order log that lacks the bet.
TEST_F(MemberRunnerTest, ALostAnswerCountsAfterTheProgressIsBlanked) {
  addMember("9", "alice", "follow", "100");
  bets(Json::array({row("9", "DX1", 10)}));
  member_.SetConfirm(testkit::FakeMemberSite::Confirm::ServerError);
  auto& pl = placer();
  EXPECT_TRUE(pass(pl, "500"));
  member_.SetConfirm(testkit::FakeMemberSite::Confirm::Success);
  bets(Json::array({row("9", "DX1", 10), row("9", "DS3", 5)}));
  // DX1 counts as sent after the lost answer, so this pass adds only DS3 5.
  ASSERT_FALSE(pass(pl, "500"));
  ASSERT_FALSE(deps_->AppSettings.Set(ctx_, follow::agentProgressKey(account_.ID), ""));
  // With the progress blank, the pass rebuilds it from what was sent for the site issue and sends
  // nothing more; both codes end up under 500.
  ASSERT_FALSE(pass(placer(), "0500"));  // the same site issue, written with a leading zero
  EXPECT_EQ(confirmBodies(), (std::vector<std::string>{"DX1=10.0", "DS3=5.0"}));
  EXPECT_EQ(follow::loadBetProgress(ctx_, &deps_->AppSettings, follow::agentProgressKey(account_.ID), "500").Codes,
            (follow::AmountMap{{"DS3", 500}, {"DX1", 1000}}));
}

TEST_F(MemberRunnerTest, ARestartSeedsFromTheStoredOrdersQuietly) {
  addMember("9", "alice", "follow", "100");
  bets(Json::array({row("9", "DX1", 10)}));
  ASSERT_FALSE(pass(placer(), "500"));
  // A new process: the progress record gone, the order log kept.
  ASSERT_FALSE(deps_->AppSettings.Set(ctx_, follow::agentProgressKey(account_.ID), ""));
  bets(Json::array({row("9", "DX1", 10), row("9", "DS3", 5)}));
  // Seeded from the stored orders, the pass adds only DS3 and logs nothing about the existing
  // orders.
  ASSERT_FALSE(pass(placer(), "500"));
  auto bodies = confirmBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1], "DS3=5.0");
  EXPECT_EQ(loggedCount("已有本地订单"), 0);
}

TEST_F(MemberRunnerTest, SessionProblemsPlaceNothing) {
  addMember("9", "alice", "follow", "100");
  bets(Json::array({row("9", "DX1", 10)}));
  // A state that is neither good nor a rejection.
  office_.SetBetsReply([](auto&) { return Json{{"State", 3}, {"Msg", "忙"}}.dump(); });
  ASSERT_FALSE(pass(placer(), "500"));
  EXPECT_EQ(loggedCount("自动投注: 592会员注单返回异常 issue=500 State=3 忙"), 1);
  // A rejected session: the re-login (here only the prompt, the setting is off) once per 300 s.
  office_.ExpireSession();
  ASSERT_FALSE(pass(placer(), "500"));
  ASSERT_FALSE(pass(placer(), "500"));
  EXPECT_EQ(loggedCount("自动投注: 592会员注单被拒（State=-2"), 1) << dump();
  // The re-login prompt reaches the agent host from the engine's own threads, so the test polls
  // for it for up to 2000 × 5 ms, 10 s of real time.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 2000; ++i) {
      if (agentHost_.logged("自动重登需要验证码")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }());
  EXPECT_TRUE(confirmBodies().empty());
  // Not logged in at all: one line a minute.
  ASSERT_FALSE(engine_->logout(ctx_, agentID_));
  ASSERT_FALSE(pass(placer(), "500"));
  ASSERT_FALSE(pass(placer(), "500"));
  EXPECT_EQ(loggedCount("自动投注: 592会员跳过 issue=500（代理后台未登录"), 1);
  clock_.Advance(std::chrono::seconds(61));
  ASSERT_FALSE(pass(placer(), "500"));
  EXPECT_EQ(loggedCount("自动投注: 592会员跳过 issue=500（代理后台未登录"), 2);
}

}  // namespace
}  // namespace vo28::agent

namespace vo28::agent {
namespace {

// The member placer hands the runner's close to the confirm-bet step: at the close nothing is
// sent, and a simulated account records nothing; before it the same pass goes through.
TEST_F(MemberRunnerTest, NothingIsSentOrRecordedAtTheClose) {
  addMember("9", "alice", "follow", "100");
  bets(Json::array({row("9", "DX1", 10)}));
  auto& pl = placer();
  api::Client client = api::NewSiteClient("", "", "", member_.URL());
  api::RequestOptions opts;
  opts.Cookie = std::string("token=") + testkit::FakeMemberSite::kLiveToken;
  const Context ctx = Context::Background(clock_);
  // Each pass carries closeAt; at the close itself every env must fail, send nothing and write no
  // order or sim record.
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
}  // namespace vo28::agent
