// The accounts engine against the loopback fake member site, a real SQLite file, a virtual
// clock and a fake window: connects (reuse, captcha login, blocks, password change), the
// disconnect, the pollers with their lost-session handling, the session guard's reconnect,
// the window issue poll and the captcha prompt.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "accounts/engine.h"
#include "accounts/fake_host.h"
#include "accounts/site_client.h"
#include "api/member_login.h"
#include "api/member_queries.h"
#include "bootstrap/deps.h"
#include "config/config.h"
#include "db/db_testing.h"
#include "db/open.h"
#include "kit/fake_site_member_ops.h"
#include "kit/silent_proxy.h"
#include "platform/protect.h"
#include "support/on_exit.h"

namespace vo28::accounts {
namespace {

using namespace std::chrono_literals;
using testkit::FakeMemberSite;
using testkit::FakeSite;
using testkit::RecordedRequest;
using testing::FakeHost;

bool eventually(const std::function<bool()>& f, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return f();
}

// A sender that holds every request until released, then answers with the site's login page.
class HeldLoginPage : public api::RoundTripper {
 public:
  Result<api::Response> RoundTrip(const Context&, api::Request&) override {
    std::unique_lock lk(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lk, [this] { return released_; });
    api::Response r;
    r.status = 200;
    r.body = "<html><title>用户登录</title></html>";
    return r;
  }
  bool waitArrived() {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, 10s, [this] { return arrived_ > 0; });
  }
  void release() {
    std::lock_guard lk(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool released_ = false;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetKeyFileForTesting(dir.path() / "data.key");
    auto r = db::Open(Context::Background(dbClock), path);
    ASSERT_TRUE(r.ok()) << r.err.message();
    handle = std::move(r.value);
    deps = std::make_unique<bootstrap::Deps>(*handle, config::Defaults(), dir.path().string());
    opts.DataDir = (dir.path() / "data").string();
    engine = std::make_unique<Engine>(host, deps.get(), vt, opts);
    host.engine = engine.get();
    fake.account = "member01";
  }
  void TearDown() override {
    engine->shutdown();
    site.Release();
    host.stopTasks();
    engine.reset();
    api::SetManualCaptchaHook(nullptr);
    api::SetCaptchaInteractive(true);
    deps.reset();
    if (handle) handle->Close();
  }

  std::int64_t addAccount(const std::string& token, const std::string& conn = "", const std::string& bet = "idle",
                          const std::string& browser = "", const std::string& logoutID = "") {
    model::Account a;
    a.Username = "member01";
    a.Password = fake.password;
    a.URL = site.URL() + "/Member/Login";
    a.LotteryType = "JND282";
    a.Pan = "b";
    a.Token = token;
    a.CFBM = token.empty() ? "" : "bm-stored";
    a.BrowserCookie = browser;
    a.ConnectionStatus = conn;
    a.BetStatus = bet;
    a.MemberLogoutID = logoutID;
    auto id = deps->Accounts.Insert(ctx, a);
    EXPECT_TRUE(id.ok()) << id.err.message();
    host.setRow(rowOf(id.value));
    return id.value;
  }
  AccountRow rowOf(std::int64_t id) {
    auto a = get(id);
    return AccountRow{a.ID, a.Username, a.Password, a.URL, "JND282", a.Pan};
  }
  model::Account get(std::int64_t id) {
    auto a = deps->Accounts.GetByID(ctx, id);
    EXPECT_TRUE(a.ok()) << a.err.message();
    return a.value;
  }
  std::vector<RecordedRequest> onPath(const std::string& p) {
    std::vector<RecordedRequest> out;
    for (auto& r : site.Requests()) {
      if (r.path == p) out.push_back(r);
    }
    return out;
  }
  std::string raw(const std::string& sql) { return vo28::testing::RawQuery(path, sql); }
  void typeCaptcha(std::string code) {
    engine->installManualCaptchaHook();
    host.captcha = [this, code](const std::string& image, const std::string& p, std::function<void(std::string)> answer) {
      {
        std::lock_guard lk(seenMu);
        seenImages.push_back(image);
        seenPaths.push_back(p);
      }
      answer(code);
    };
  }
  // Waits until `active` pollers wait for their next second, moves the clock (one second) and
  // waits for their passes.
  void tick(int active, std::chrono::seconds step = 1s) {
    ASSERT_TRUE(engine->scheduler().WaitQuiet(active, 5000ms));
    auto before = engine->pollPassCount();
    vt.Advance(step);
    ASSERT_TRUE(eventually([&] { return engine->pollPassCount() >= before + static_cast<std::uint64_t>(active); }))
        << "passes " << engine->pollPassCount() << " before " << before << " sleepers " << vt.Sleepers() << "\n"
        << dumpLogs();
  }
  std::string dumpLogs() {
    std::string out;
    for (const auto& l : host.logs()) out += l + "\n";
    return out;
  }
  void connect(std::int64_t id) { engine->connectAccountRun("JND282", false, rowOf(id)); }

  VirtualTime vt;
  VirtualTime dbClock;  // keeps the database's own timers asleep
  vo28::testing::TempDir dir;
  std::string path = dir.file("app.db");
  std::unique_ptr<db::DB> handle;
  std::unique_ptr<bootstrap::Deps> deps;
  Context ctx = Context::Background();
  FakeSite site;
  FakeMemberSite fake{site};
  FakeHost host;
  EngineOptions opts;
  std::unique_ptr<Engine> engine;
  std::mutex seenMu;
  std::vector<std::string> seenImages, seenPaths;
};

TEST_F(EngineTest, AcceptedStoredSessionConnectsWithoutLoginAndThePollerSendsIt) {
  auto id = addAccount(FakeMemberSite::kLiveToken, "", "idle", "cf_clearance=clear1", "77");
  typeCaptcha("4821");
  connect(id);

  EXPECT_TRUE(onPath("/Member/AjaxLogin").empty());
  EXPECT_TRUE(onPath("/Free/VCode").empty());
  EXPECT_TRUE(seenImages.empty());
  EXPECT_TRUE(host.logged("连接: 复用本地 Cookie（未走登录页、未打码）"));
  auto a = get(id);
  EXPECT_EQ(a.ConnectionStatus, "connected");
  EXPECT_EQ(a.Token, FakeMemberSite::kLiveToken);
  EXPECT_EQ(a.CFBM, "bm-stored");
  EXPECT_EQ(a.MemberLogoutID, "77");  // nothing new from the site: the stored id stays
  // The jar's cookies are merged into the stored browser cookie; the pasted one stays.
  EXPECT_NE(a.BrowserCookie.find("cf_clearance=clear1"), std::string::npos) << a.BrowserCookie;
  EXPECT_NE(a.BrowserCookie.find("token=tok-live-1"), std::string::npos) << a.BrowserCookie;
  EXPECT_TRUE(eventually([&] { return host.oddsSyncs() == std::vector<std::int64_t>{id}; }));

  // The handicap switch and the poller carry the session from the jar (no Cookie option).
  auto page = onPath("/PlaceBet/Index");
  ASSERT_EQ(page.size(), 1u);
  EXPECT_NE(page[0].query.find("pk=B"), std::string::npos) << page[0].query;
  EXPECT_NE(page[0].Header("Cookie").find("token=tok-live-1"), std::string::npos) << page[0].Header("Cookie");
  ASSERT_TRUE(eventually([&] { return engine->pollPassCount() >= 1; }));
  auto quota = onPath("/PlaceBet/QueryResult");
  ASSERT_EQ(quota.size(), 2u);  // the reuse test, then the poller's first pass
  EXPECT_NE(quota[1].Header("Cookie").find("token=tok-live-1"), std::string::npos) << quota[1].Header("Cookie");
  EXPECT_TRUE(engine->hasPoller(id));
  a = get(id);
  EXPECT_EQ(a.QuotaAmount, "1000.5");
  EXPECT_FALSE(a.QueryAt.empty());
  EXPECT_TRUE(host.startedRunners().empty());  // not betting
}

TEST_F(EngineTest, RejectedSessionLogsInWithTheTypedCaptchaAndStoresItProtected) {
  auto id = addAccount("stale-token");
  typeCaptcha(" 4821 ");
  connect(id);

  auto login = onPath("/Member/AjaxLogin");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_NE(login[0].body.find("code=4821"), std::string::npos) << login[0].body;
  ASSERT_EQ(seenImages.size(), 1u);
  EXPECT_EQ(seenImages[0], fake.image);
  auto a = get(id);
  EXPECT_EQ(a.ConnectionStatus, "connected");
  EXPECT_EQ(a.Token, FakeMemberSite::kLiveToken);
  EXPECT_EQ(a.MemberLogoutID, "1024");
  auto rawToken = raw("SELECT token FROM accounts WHERE id = " + std::to_string(id));
  EXPECT_EQ(rawToken.find(FakeMemberSite::kLiveToken), std::string::npos) << rawToken;  // protected at rest
  EXPECT_TRUE(host.logged("验证码识别结果: 4821"));
  EXPECT_TRUE(host.logged("登录成功: username=member01"));
  // Session material is never logged in the clear.
  for (const auto& l : host.logs()) {
    EXPECT_EQ(l.find("1024"), std::string::npos) << l;
    EXPECT_EQ(l.find(FakeMemberSite::kLiveToken), std::string::npos) << l;
  }
  // The image went to the data directory, readable by the operator only.
  ASSERT_EQ(seenPaths.size(), 1u);
  EXPECT_EQ(seenPaths[0], (dir.path() / "data" / "captcha.png").string());
  struct stat st {};
  ASSERT_EQ(::stat(seenPaths[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(engine->hasPoller(id));
}

TEST_F(EngineTest, SiteBlocksRetryAfter10s30s60sThenGiveUpAndAHandConnectCountsAgain) {
  for (int i = 0; i < 6; ++i) fake.Queue("/Free/VCode", {403, "<html>nginx</html>", {}, "text/html"});
  auto id = addAccount("");
  typeCaptcha("4821");
  connect(id);
  EXPECT_EQ(host.status(id), "连接失败");
  EXPECT_TRUE(host.logged("连接失败(站点拦截): "));
  EXPECT_TRUE(host.logged("将在 10s 后自动重试（第 1/3 次）"));

  vt.Advance(9s);
  EXPECT_TRUE(host.rowConnects().empty());
  vt.Advance(1s);
  ASSERT_TRUE(eventually([&] { return host.logged("将在 30s 后自动重试（第 2/3 次）"); }));
  vt.Advance(30s);
  ASSERT_TRUE(eventually([&] { return host.logged("将在 1m0s 后自动重试（第 3/3 次）"); }));
  vt.Advance(60s);
  ASSERT_TRUE(eventually([&] { return host.logged("已自动重试 3 次仍未通过站点校验"); }));
  EXPECT_EQ(host.rowConnects().size(), 3u);
  vt.Advance(10min);  // nothing more was scheduled
  EXPECT_EQ(host.rowConnects().size(), 3u);
  EXPECT_TRUE(seenImages.empty());  // a blocked captcha never reaches the prompt

  // A connect by hand starts the count again.
  engine->resetConnectRetry(id);
  connect(id);
  EXPECT_EQ(host.countLogs("将在 10s 后自动重试（第 1/3 次）"), 2);
  EXPECT_FALSE(engine->hasPoller(id));
}

TEST_F(EngineTest, RetryForADeletedAccountDoesNothing) {
  fake.Queue("/Free/VCode", {403, "<html>nginx</html>", {}, "text/html"});
  auto id = addAccount("");
  typeCaptcha("4821");
  connect(id);
  host.removeRow(id);
  vt.Advance(10s);
  ASSERT_TRUE(eventually([&] { return host.rowConnects().size() == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(onPath("/").size(), 1u);  // no second connect primed the site
}

TEST_F(EngineTest, PasswordChangeAnswerStopsAtTheStatus) {
  fake.mustChangePassword = true;
  auto id = addAccount("");
  typeCaptcha("4821");
  connect(id);
  EXPECT_EQ(host.status(id), "需改密码");
  auto boxes = host.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "需要修改密码");
  EXPECT_EQ(boxes[0].icon, MsgIcon::Warning);
  EXPECT_NE(boxes[0].text.find("请用浏览器登录 " + site.URL() + " → 按提示修改密码"), std::string::npos);
  EXPECT_TRUE(host.logged("登录受限: 站点要求先修改密码"));
  auto a = get(id);
  EXPECT_EQ(a.Token, "");
  EXPECT_EQ(a.ConnectionStatus, "");
  EXPECT_FALSE(engine->hasPoller(id));
  EXPECT_TRUE(onPath("/PlaceBet/Index").empty());
}

TEST_F(EngineTest, DisconnectLogsOutAndClearsTheStoredSession) {
  auto id = addAccount("", "", "paused", "cf_clearance=keep");
  typeCaptcha("4821");
  connect(id);
  ASSERT_EQ(get(id).MemberLogoutID, "1024");
  ASSERT_FALSE(deps->AppSettings.Set(ctx, "bet_pause_reason:" + std::to_string(id), "手动点停止投注@10:00"));

  engine->disconnectAccount(id, "member01");
  ASSERT_TRUE(eventually([&] { return !onPath("/Member/Logout").empty(); }));
  auto out = onPath("/Member/Logout");
  EXPECT_EQ(out[0].query, "id=1024");
  EXPECT_NE(out[0].Header("Cookie").find("token=tok-live-1"), std::string::npos);
  auto a = get(id);
  EXPECT_EQ(a.ConnectionStatus, "disconnected");
  EXPECT_EQ(a.BetStatus, "idle");
  EXPECT_EQ(a.Token, "");
  EXPECT_EQ(a.CFBM, "");
  EXPECT_EQ(a.MemberLogoutID, "");
  EXPECT_NE(a.BrowserCookie.find("cf_clearance=keep"), std::string::npos);  // stays
  EXPECT_EQ(deps->AppSettings.Get(ctx, "bet_pause_reason:" + std::to_string(id)).value, "");
  EXPECT_FALSE(engine->hasPoller(id));
  EXPECT_EQ(host.stoppedRunners(), std::vector<std::int64_t>{id});
  ASSERT_TRUE(eventually([&] { return host.logged("服务端登出: id=" + std::to_string(id) + " http=200"); }));
  EXPECT_TRUE(host.logged("断开账号: id=" + std::to_string(id) + " username=member01"));

  // Without a logout id only the local session goes; without a session nothing is sent.
  auto noID = addAccount(FakeMemberSite::kLiveToken, "connected");
  engine->disconnectAccount(noID, "member01");
  ASSERT_TRUE(eventually([&] { return host.logged("断开: 无登出 id，跳过 GET /Member/Logout（仅清本地）"); }));
  EXPECT_EQ(get(noID).Token, "");
  auto none = addAccount("", "connected", "idle", "", "55");
  engine->disconnectAccount(none, "member01");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(onPath("/Member/Logout").size(), 1u);
  EXPECT_EQ(host.countLogs("断开: 无登出 id"), 1);
}

TEST_F(EngineTest, PollerLostSessionGoesThroughTheGuardAndABlipReconnectsWithoutCaptcha) {
  auto id = addAccount(FakeMemberSite::kLiveToken, "", "running", "", "77");
  typeCaptcha("4821");
  connect(id);
  ASSERT_EQ(host.startedRunners(), std::vector<std::int64_t>{id});
  ASSERT_TRUE(eventually([&] { return engine->pollPassCount() >= 1; }));
  const auto logins = onPath("/Member/AjaxLogin").size();
  const auto images = onPath("/Free/VCode").size();

  // The session lapses: the next quota query (pass 3 of a betting account) finds the login page.
  fake.SetQuota(FakeMemberSite::Quota::LoginPage);
  tick(1);
  tick(1);
  ASSERT_TRUE(host.logged("会话失效(CK): id=" + std::to_string(id) + " username=member01 status=200")) << dumpLogs();
  EXPECT_TRUE(host.logged("自动重连: 账号=member01(#" + std::to_string(id) + ") 因「QueryResult 返回会话失效(id=" +
                          std::to_string(id) + ")」掉线，8s 后自动重连"))
      << dumpLogs();
  auto a = get(id);
  EXPECT_EQ(a.ConnectionStatus, "disconnected");
  EXPECT_EQ(a.BetStatus, "running");
  // The stored session stays for the reconnect.
  EXPECT_EQ(a.Token, FakeMemberSite::kLiveToken);
  EXPECT_EQ(a.CFBM, "bm-stored");
  EXPECT_EQ(a.MemberLogoutID, "77");
  EXPECT_EQ(host.stoppedRunners(), std::vector<std::int64_t>{id});
  EXPECT_TRUE(engine->hasPoller(id));

  // Five seconds later the site takes the same session again; the reconnect comes 8 s after
  // the report and finds it alive.
  for (int i = 0; i < 5; ++i) tick(1);
  fake.SetQuota(FakeMemberSite::Quota::Live);
  tick(1);
  tick(1);
  EXPECT_EQ(get(id).ConnectionStatus, "disconnected");
  EXPECT_TRUE(host.statusHistory(id).empty());
  tick(1);
  ASSERT_TRUE(eventually([&] { return get(id).ConnectionStatus == "connected"; })) << dumpLogs();
  ASSERT_TRUE(eventually([&] { return host.startedRunners().size() == 2; })) << dumpLogs();
  EXPECT_EQ(host.statusHistory(id), std::vector<std::string>{"重连中…"});
  EXPECT_TRUE(host.logged("连接: 复用本地 Cookie（未走登录页、未打码）"));
  EXPECT_EQ(onPath("/Member/AjaxLogin").size(), logins);
  EXPECT_EQ(onPath("/Free/VCode").size(), images);
  EXPECT_TRUE(seenImages.empty());
  EXPECT_EQ(host.countLogs("会话失效(CK)"), 1);  // the reports within 30 s were acted on once
  EXPECT_TRUE(engine->hasPoller(id));
  EXPECT_FALSE(engine->needsManualConnect(id));
}

TEST_F(EngineTest, TheOperatorsDisconnectCancelsTheScheduledReconnect) {
  auto id = addAccount(FakeMemberSite::kLiveToken, "", "running");
  typeCaptcha("4821");
  connect(id);
  ASSERT_TRUE(eventually([&] { return engine->pollPassCount() >= 1; }));
  fake.SetQuota(FakeMemberSite::Quota::LoginPage);
  tick(1);
  tick(1);
  ASSERT_TRUE(host.logged("8s 后自动重连")) << dumpLogs();
  const auto queries = onPath("/Member/QueryResult").size();

  // The operator disconnects before the reconnect is due, and the site would take the session.
  engine->disconnectAccount(id, "member01");
  fake.SetQuota(FakeMemberSite::Quota::Live);
  // The clock moves a second at a time until the reconnect was due and has been dropped.
  const std::string dropped = "自动重连: 账号 #" + std::to_string(id) + " 已手动断开，取消自动重连";
  for (int i = 0; i < 30 && !eventually([&] { return host.logged(dropped); }, 100ms); ++i) vt.Advance(1s);
  ASSERT_TRUE(eventually([&] { return host.logged(dropped); })) << dumpLogs();
  EXPECT_TRUE(host.statusHistory(id).empty());
  EXPECT_EQ(get(id).ConnectionStatus, "disconnected");
  EXPECT_EQ(get(id).BetStatus, "idle");
  EXPECT_FALSE(engine->hasPoller(id));
  EXPECT_EQ(onPath("/Member/QueryResult").size(), queries);
}

TEST_F(EngineTest, LostSessionThatNeverComesBackStopsAfterThreeSilentFailuresAndWaitsForTheOperator) {
  auto id = addAccount(FakeMemberSite::kLiveToken, "", "running");
  typeCaptcha("4821");
  connect(id);
  ASSERT_TRUE(eventually([&] { return engine->pollPassCount() >= 1; }));
  fake.SetQuota(FakeMemberSite::Quota::LoginPage);
  auto count = [&](const std::string& text) {
    auto h = host.statusHistory(id);
    return std::count(h.begin(), h.end(), text);
  };
  // Ten seconds a pass: a query every 30 s, a reconnect at most every 5 minutes. A reconnect
  // scheduled before a pass fires during it and is waited for before the clock moves on.
  for (int i = 0; i < 120 && engine->hasPoller(id); ++i) {
    const auto due = static_cast<long>(host.countLogs("8s 后自动重连"));
    tick(1, 10s);
    ASSERT_TRUE(eventually([&] { return count("重连中…") == due && count("连接失败") == due; })) << dumpLogs();
  }
  EXPECT_FALSE(engine->hasPoller(id)) << "the poller ends once the reconnects stop";
  EXPECT_EQ(count("重连中…"), 3);
  EXPECT_EQ(count("连接失败"), 3);
  EXPECT_EQ(host.countLogs("8s 后自动重连"), 3);
  EXPECT_EQ(host.countLogs("自动重连: 账号=member01(#" + std::to_string(id) + ") 已连续失败 3 次，停止自动重连"), 1);
  EXPECT_EQ(host.status(id), "需手动连接");
  EXPECT_TRUE(engine->needsManualConnect(id));
  EXPECT_TRUE(seenImages.empty());
  EXPECT_TRUE(host.logged("打码: 当前是自动重连/后台续期，不弹验证码框"));
  auto a = get(id);
  EXPECT_EQ(a.ConnectionStatus, "disconnected");
  EXPECT_EQ(a.BetStatus, "running");
  EXPECT_EQ(a.Token, FakeMemberSite::kLiveToken);  // only a login replaces it
  vt.Advance(10min);
  EXPECT_EQ(count("重连中…"), 3);

  // The operator's connect brings it back, and betting with it.
  fake.SetQuota(FakeMemberSite::Quota::Live);
  const auto runners = host.startedRunners().size();
  connect(id);
  EXPECT_EQ(get(id).ConnectionStatus, "connected");
  EXPECT_EQ(host.startedRunners().size(), runners + 1);
  EXPECT_FALSE(engine->needsManualConnect(id));
  EXPECT_TRUE(engine->hasPoller(id));
}

TEST_F(EngineTest, ExpiredPasswordStopsThePollerButKeepsTheConnection) {
  auto id = addAccount(FakeMemberSite::kLiveToken);
  typeCaptcha("4821");
  connect(id);
  ASSERT_TRUE(eventually([&] { return engine->pollPassCount() >= 1; }));
  fake.Queue("/PlaceBet/QueryResult", {200, R"({"State":-2,"Msg":"密码已过期，请修改密码"})"});
  for (int i = 0; i < 7; ++i) tick(1);  // an idle account queries every 8th pass
  ASSERT_TRUE(eventually([&] { return !engine->hasPoller(id); }));
  EXPECT_EQ(host.status(id), "需改密码");
  EXPECT_TRUE(host.logged("密码过期: id=" + std::to_string(id) + " username=member01"));
  auto a = get(id);
  EXPECT_EQ(a.ConnectionStatus, "connected");
  EXPECT_EQ(a.Token, FakeMemberSite::kLiveToken);
}

TEST_F(EngineTest, IssuePollLostSessionReconnectsSilentlyAndResumesBetting) {
  auto id = addAccount(FakeMemberSite::kLiveToken, "", "running");
  fake.SetCurrentInstall(R"({"State":-2,"Msg":"登录已过期"})");
  typeCaptcha("4821");
  connect(id);
  ASSERT_TRUE(eventually([&] { return host.logged("自动重连: 账号=member01(#" + std::to_string(id) + ")"); }));
  EXPECT_TRUE(host.logged("因「GetCurrentInstall 返回会话失效(id=" + std::to_string(id) + ")」掉线，8s 后自动重连"));
  auto a = get(id);
  EXPECT_EQ(a.ConnectionStatus, "disconnected");
  EXPECT_EQ(a.Token, FakeMemberSite::kLiveToken);  // kept for the reconnect
  EXPECT_EQ(a.BetStatus, "running");
  EXPECT_EQ(host.stoppedRunners(), std::vector<std::int64_t>{id});
  EXPECT_TRUE(engine->hasPoller(id));  // the issue poll's poller keeps running
  EXPECT_EQ(host.startedRunners(), std::vector<std::int64_t>{id});  // the first connect resumed it

  fake.SetCurrentInstall(R"({"Installments":"3301234","State":1,"CloseTimeStamp":45,"OpenTimeStamp":60,)"
                         R"("PreLotteryResult":"1,2,3","PreInstallments":3301233,"TemplateCode":"JND"})");
  const auto loginsBefore = onPath("/Member/AjaxLogin").size();
  vt.Advance(7s);
  EXPECT_EQ(get(id).ConnectionStatus, "disconnected");
  vt.Advance(1s);
  ASSERT_TRUE(eventually([&] { return get(id).ConnectionStatus == "connected"; }));
  auto history = host.statusHistory(id);
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back(), "重连中…");
  ASSERT_TRUE(eventually([&] { return host.startedRunners().size() == 2; }));
  EXPECT_EQ(onPath("/Member/AjaxLogin").size(), loginsBefore);  // the stored session sufficed
  EXPECT_TRUE(api::CaptchaInteractive());                        // prompting is back on
  EXPECT_TRUE(engine->hasPoller(id));
}

TEST_F(EngineTest, SilentReconnectNeverPromptsAndCountsAsAFailure) {
  auto id = addAccount("stale-token", "connected", "running");
  typeCaptcha("4821");
  engine->scheduleSessionReconnect(id, "member01", "测试");
  vt.Advance(8s);
  ASSERT_TRUE(eventually([&] { return host.status(id) == "连接失败"; }));
  EXPECT_TRUE(seenImages.empty());
  EXPECT_TRUE(host.logged("打码: 当前是自动重连/后台续期，不弹验证码框"));
  EXPECT_TRUE(host.logged("连接失败: 手动输入验证码后仍未登录成功"));
  EXPECT_TRUE(api::CaptchaInteractive());
}

// Silence belongs to one reconnect: an operator's connect during it gets its dialog, and a
// silent reconnect that ends first does not lift the silence of another still running.
TEST_F(EngineTest, SilenceOfAReconnectIsItsOwnWhileOthersRun) {
  // The cookie test of a session "hold-*" waits until the test lets it go; the live token
  // works; any other finds the login page.
  std::mutex gateMu;
  std::condition_variable gateCv;
  std::set<std::string> open, arrived;
  site.On("/PlaceBet/QueryResult", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string cookie = req.get_header_value("Cookie");
    for (std::string t : {"hold-1", "hold-2"}) {
      if (cookie.find("token=" + t) == std::string::npos) continue;
      std::unique_lock lk(gateMu);
      arrived.insert(t);
      gateCv.notify_all();
      gateCv.wait_for(lk, 20s, [&] { return open.contains(t); });
    }
    if (cookie.find(std::string("token=") + FakeMemberSite::kLiveToken) != std::string::npos) {
      res.set_content(R"({"State":1,"Data":{"Quota":1,"UnSettled":0}})", "application/json");
      return;
    }
    res.set_content("<html><title>用户登录</title></html>", "text/html");
  });
  auto waitArrived = [&](const std::string& t) {
    std::unique_lock lk(gateMu);
    return gateCv.wait_for(lk, 10s, [&] { return arrived.contains(t); });
  };
  auto let = [&](const std::string& t) {
    std::lock_guard lk(gateMu);
    open.insert(t);
    gateCv.notify_all();
  };
  auto first = addAccount("hold-1", "connected", "idle");
  auto second = addAccount("hold-2", "connected", "idle");
  auto byHand = addAccount("stale-token");
  typeCaptcha("4821");

  std::thread silent1([&] { engine->connectAccountRun("JND282", true, rowOf(first)); });
  std::thread silent2([&] { engine->connectAccountRun("JND282", true, rowOf(second)); });
  testsupport::OnExit release([&] {
    let("hold-1");
    let("hold-2");
    if (silent1.joinable()) silent1.join();
    if (silent2.joinable()) silent2.join();
  });
  ASSERT_TRUE(waitArrived("hold-1"));
  ASSERT_TRUE(waitArrived("hold-2"));

  connect(byHand);
  EXPECT_EQ(seenImages.size(), 1u);
  EXPECT_EQ(get(byHand).ConnectionStatus, "connected");

  let("hold-1");
  silent1.join();
  EXPECT_EQ(host.status(first), "连接失败");
  let("hold-2");
  silent2.join();
  EXPECT_EQ(host.status(second), "连接失败");
  EXPECT_EQ(seenImages.size(), 1u) << "no dialog for either silent reconnect";
  EXPECT_EQ(host.countLogs("打码: 当前是自动重连/后台续期，不弹验证码框"), 2);
  EXPECT_TRUE(api::CaptchaInteractive());
}

TEST_F(EngineTest, SessionGuardMarksOncePer30sAndReconnectsWithinItsLimits) {
  auto id = addAccount(FakeMemberSite::kLiveToken, "connected", "running");
  host.removeRow(id);  // the reconnects find no row: only the bookkeeping runs
  auto a = get(id);
  const std::string scheduled = "自动重连: 账号=member01(#" + std::to_string(id) + ") 因「r」掉线，8s 后自动重连";
  engine->markAccountSessionInvalid(ctx, " r ", a);
  EXPECT_EQ(get(id).ConnectionStatus, "disconnected");
  EXPECT_EQ(host.stoppedRunners().size(), 1u);
  EXPECT_EQ(host.countLogs(scheduled), 1);
  vt.Advance(10s);
  engine->markAccountSessionInvalid(ctx, "r", a);  // 10 s later: nothing
  EXPECT_EQ(host.stoppedRunners().size(), 1u);
  vt.Advance(21s);
  engine->markAccountSessionInvalid(ctx, "r", a);  // marked again, but no second reconnect within 5 minutes
  EXPECT_EQ(host.stoppedRunners().size(), 2u);
  EXPECT_EQ(host.countLogs(scheduled), 1);
  for (int i = 0; i < 3; ++i) engine->noteSessionReconnectResult(id, false);
  // After three failures the stop is said at once, shown in the status cell, and logged again
  // at most once in 5 minutes.
  const std::string stop = "自动重连: 账号=member01(#" + std::to_string(id) + ") 已连续失败 3 次，停止自动重连";
  EXPECT_FALSE(engine->needsManualConnect(id));
  vt.Advance(31s);
  engine->markAccountSessionInvalid(ctx, "r", a);
  EXPECT_EQ(host.countLogs(stop), 1);
  EXPECT_EQ(host.statusHistory(id), std::vector<std::string>{"需手动连接"});
  EXPECT_TRUE(engine->needsManualConnect(id));
  EXPECT_FALSE(engine->scheduleSessionReconnect(id, "member01", "r"));
  vt.Advance(4min);
  engine->markAccountSessionInvalid(ctx, "r", a);
  EXPECT_EQ(host.countLogs(stop), 1);
  vt.Advance(1min);
  engine->markAccountSessionInvalid(ctx, "r", a);
  EXPECT_EQ(host.countLogs(stop), 2);
  EXPECT_EQ(host.countLogs(scheduled), 1);
  engine->noteSessionReconnectResult(id, true);  // a connect by hand that worked
  EXPECT_FALSE(engine->needsManualConnect(id));
  vt.Advance(31s);
  engine->markAccountSessionInvalid(ctx, "r", a);
  EXPECT_EQ(host.countLogs(scheduled), 2);
  EXPECT_TRUE(host.rowConnects().empty());
  auto history = host.statusHistory(id);
  EXPECT_EQ(std::count(history.begin(), history.end(), "重连中…"), 0);  // the deleted account got no reconnect

  host.window = false;
  model::Account other = a;
  other.ID = id + 100;
  engine->markAccountSessionInvalid(ctx, "r", other);
  EXPECT_EQ(host.countLogs("(#" + std::to_string(id + 100) + ")"), 0);  // no window: no reconnect
}

TEST_F(EngineTest, WindowIssuePollFetchesOnceHandsTheDrawOffAndPassesOn) {
  const std::string url = site.URL();
  auto ins = [&](int id, const char* type) {
    vo28::testing::RawExec(path, "INSERT INTO accounts (id, username, password, url, lottery_type, connection_status, "
                                 "token, cf_bm) VALUES (" + std::to_string(id) + ", 'u" + std::to_string(id) +
                                     "', 'pw', '" + url + "', '" + type + "', 'connected', 'tok-live-1', 'cf" +
                                     std::to_string(id) + "')");
  };
  ins(3, "JND282");
  ins(7, "JND282");
  ins(12, "JND28WEB");
  // A draw that account 7 already holds keeps its time.
  ASSERT_TRUE(deps->LotteryDraws.UpsertMany(ctx, 7, "JND282", "2026-01-01",
                                            {{"3301233", "2026-01-01T10:00:00+08:00", "", "", 1}})
                  .ok());
  fake.SetCurrentInstall("{}");  // incomplete until the pollers are up
  auto start = [&](std::int64_t id) {
    auto a = get(id);
    auto base = *siteBase(a.URL);
    engine->startQueryPolling(id, a.Username, a.LotteryType, "A", siteClient(a), base,
                              siteRequestOptions(base, api::CookieHeader(a.Token, a.CFBM)));
  };
  start(7);
  start(3);
  start(12);
  ASSERT_TRUE(eventually([&] { return engine->pollPassCount() >= 3; }));
  ASSERT_TRUE(engine->scheduler().WaitQuiet(3, 5000ms));
  EXPECT_TRUE(host.shown().empty());
  EXPECT_TRUE(host.logged("GetCurrentInstall 全部轮询账号失败: id=12 GetCurrentInstall 字段缺失"));

  auto installs = [&] { return onPath("/PlaceBet/GetCurrentInstall"); };
  fake.SetCurrentInstall(R"({"Installments":"3301234","State":1,"CloseTimeStamp":45,"OpenTimeStamp":60,)"
                         R"("PreLotteryResult":"1,2,3","PreInstallments":"03301233","TemplateCode":"JND"})");
  fake.Queue("/PlaceBet/GetCurrentInstall", {200, R"({"State":1})"});  // incomplete: the next account is tried
  auto before = installs().size();
  tick(3);
  auto now = installs();
  ASSERT_EQ(now.size(), before + 2);
  EXPECT_NE(now[before].Header("Cookie").find("__cf_bm=cf3"), std::string::npos);
  EXPECT_NE(now[before + 1].Header("Cookie").find("__cf_bm=cf7"), std::string::npos);
  ASSERT_EQ(host.shown().size(), 1u);
  EXPECT_EQ(host.shown()[0].first, "JND282");
  EXPECT_EQ(host.shown()[0].second.Installments, "3301234");
  EXPECT_EQ(engine->lastInstallIssue(), "3301234");
  EXPECT_EQ(host.handedOff(), 1);
  auto draws = raw("SELECT account_id, lottery_type, issue, open_result, draw_time FROM lottery_draws ORDER BY account_id");
  auto lines = draws.substr(0, draws.find('\n'));
  EXPECT_TRUE(lines.starts_with("3|JND282|3301233|1,2,3|")) << draws;
  EXPECT_TRUE(lines.ends_with("+08:00")) << draws;
  EXPECT_NE(draws.find("\n7|JND282|3301233|1,2,3|2026-01-01T10:00:00+08:00"), std::string::npos) << draws;
  EXPECT_EQ(draws.find("\n12|"), std::string::npos) << draws;  // another lottery type

  // Once per issue; one request per second for the whole window.
  before = installs().size();
  tick(3);
  EXPECT_EQ(installs().size(), before + 1);
  EXPECT_EQ(host.handedOff(), 1);

  // The stale moment after a draw is skipped for the next account's answer.
  fake.Queue("/PlaceBet/GetCurrentInstall",
             {200, R"({"Installments":"3301234","State":1,"CloseTimeStamp":0,"OpenTimeStamp":0,)"
                   R"("PreLotteryResult":"1,2,3","PreInstallments":"3301234","TemplateCode":"JND"})"});
  before = installs().size();
  auto shownBefore = host.shown().size();
  tick(3);
  EXPECT_EQ(installs().size(), before + 2);
  ASSERT_EQ(host.shown().size(), shownBefore + 1);
  EXPECT_EQ(host.shown().back().second.CloseTimeStamp, 45);

  // The smallest poller stops: the next one takes over within a second.
  engine->stopPolling(3);
  before = installs().size();
  tick(2);
  now = installs();
  ASSERT_EQ(now.size(), before + 1);
  EXPECT_NE(now[before].Header("Cookie").find("__cf_bm=cf7"), std::string::npos);
  EXPECT_EQ(host.handedOff(), 2);  // a new issue poller hands the draw off once more

  int cleared = host.cleared();
  engine->stopPolling(7);
  EXPECT_EQ(host.cleared(), cleared);
  engine->stopPolling(12);
  EXPECT_EQ(host.cleared(), cleared + 1);  // the last one resets the title and the draw bar
}

TEST_F(EngineTest, AnEndedPollerNeverStopsOrClearsANewerOne) {
  auto id = addAccount(FakeMemberSite::kLiveToken, "connected");
  auto a = get(id);
  auto base = *siteBase(a.URL);
  auto heldClient = [](std::shared_ptr<HeldLoginPage> t) {
    auto h = std::make_shared<api::HTTPClient>();
    h->transport = t;
    return api::Client{h};
  };
  const auto opts = siteRequestOptions(base, api::CookieHeader(a.Token, a.CFBM));

  // 1. A poller replaced while its query hangs: its lost-session answer arrives after the newer
  //    poller took its place.
  auto held = std::make_shared<HeldLoginPage>();
  engine->startQueryPolling(id, "member01", "JND282", "A", heldClient(held), base, opts);
  ASSERT_TRUE(held->waitArrived());
  engine->startQueryPolling(id, "member01", "JND282", "A", siteClient(a), base, opts);
  held->release();
  ASSERT_TRUE(eventually([&] { return engine->pollPassCount() >= 2; }));
  EXPECT_TRUE(engine->hasPoller(id));
  EXPECT_EQ(get(id).Token, FakeMemberSite::kLiveToken);

  // 2. A connect stores a new session while the current poller's query hangs; its login-page
  //    answer then arrives before the connect starts its own poller.
  auto held2 = std::make_shared<HeldLoginPage>();
  engine->startQueryPolling(id, "member01", "JND282", "A", heldClient(held2), base, opts);
  ASSERT_TRUE(held2->waitArrived());
  site.On("/PlaceBet/Index", [this](const httplib::Request&, httplib::Response& res) {
    site.HoldUntilReleased();
    res.set_content("<html></html>", "text/html");
  });
  std::thread connecting([&] { connect(id); });
  ASSERT_TRUE(eventually([&] { return !onPath("/PlaceBet/Index").empty(); }));
  const auto passes = engine->pollPassCount();
  held2->release();
  ASSERT_TRUE(eventually([&] { return engine->pollPassCount() > passes; }));
  auto mid = get(id);
  EXPECT_EQ(mid.Token, FakeMemberSite::kLiveToken);
  EXPECT_EQ(mid.ConnectionStatus, "connected");
  site.Release();
  connecting.join();
  EXPECT_TRUE(engine->hasPoller(id));
  EXPECT_FALSE(host.logged("会话失效(CK)"));
  EXPECT_EQ(get(id).Token, FakeMemberSite::kLiveToken);
}

TEST_F(EngineTest, CaptchaPromptOneAtATimeNoneWhenSilentAndA90sLimit) {
  engine->installManualCaptchaHook();
  std::mutex mu;
  std::vector<std::function<void(std::string)>> pending;
  host.captcha = [&](const std::string&, const std::string&, std::function<void(std::string)> answer) {
    std::lock_guard lk(mu);
    pending.push_back(std::move(answer));
  };
  std::string first = "unset";
  std::thread waiting([&] { first = api::manualCaptchaHook()("img-1"); });
  ASSERT_TRUE(vt.WaitForSleepers(1));
  EXPECT_EQ(engine->promptManualCaptcha("img-2"), "");
  EXPECT_TRUE(host.logged("打码: 已有验证码框在等待输入，本次跳过（避免多个账号同时弹框）"));
  vt.Advance(89s);
  EXPECT_FALSE(host.logged("等待手动输入超时"));
  vt.Advance(1s);
  waiting.join();
  EXPECT_EQ(first, "");
  EXPECT_TRUE(host.logged("打码: 等待手动输入超时（90 秒），本次连接放弃"));
  {
    std::lock_guard lk(mu);
    ASSERT_EQ(pending.size(), 1u);
    pending[0]("late");  // the dialog closed after the wait: the answer lands unread
  }

  // An answer in time comes back trimmed; spaces only are no answer.
  host.captcha = [](const std::string&, const std::string&, std::function<void(std::string)> answer) {
    answer(" ab12 ");
  };
  EXPECT_EQ(engine->promptManualCaptcha("img-3"), "ab12");
  host.captcha = [](const std::string&, const std::string&, std::function<void(std::string)> answer) { answer("  "); };
  EXPECT_EQ(engine->promptManualCaptcha("img-4"), "");

  api::SetCaptchaInteractive(false);
  EXPECT_EQ(engine->promptManualCaptcha("img-5"), "");
  EXPECT_TRUE(host.logged("打码: 当前是自动重连/后台续期，不弹验证码框"));
  api::SetCaptchaInteractive(true);
  auto logs = host.logs().size();
  EXPECT_EQ(engine->promptManualCaptcha(""), "");
  EXPECT_EQ(host.logs().size(), logs);  // an empty image: nothing at all
}

class RefusingSender : public api::RoundTripper {
 public:
  Result<api::Response> RoundTrip(const Context&, api::Request&) override { return Error::New("connection refused"); }
};

TEST_F(EngineTest, QuotaFailuresAreLoggedAtMostOnceIn20sAndUnchangedAmountsOnceAfter40Answers) {
  auto failing = addAccount(FakeMemberSite::kLiveToken, "connected");
  auto a = get(failing);
  auto base = *siteBase(a.URL);
  auto h = std::make_shared<api::HTTPClient>();
  h->transport = std::make_shared<RefusingSender>();
  host.window = false;  // no issue poll, no table signature: the quota alone
  engine->startQueryPolling(failing, "member01", "JND282", "A", api::Client{h}, base, siteRequestOptions(base, ""));
  ASSERT_TRUE(eventually([&] { return engine->pollPassCount() >= 1; }));
  const std::string line = "QueryResult 失败 id=" + std::to_string(failing) + " err=connection refused";
  EXPECT_EQ(host.countLogs(line), 1);
  for (int i = 0; i < 16; ++i) tick(1);  // passes 8 and 16 fail within 20 s of the first line
  EXPECT_EQ(host.countLogs(line), 1);
  for (int i = 0; i < 8; ++i) tick(1);  // pass 24
  EXPECT_EQ(host.countLogs(line), 2);
  EXPECT_EQ(get(failing).QueryAt, "");  // nothing stored
  engine->stopPolling(failing);

  // A running account asks every third pass; the same amounts are written once and the
  // diagnostic line comes once, at the fortieth unchanged answer.
  auto steady = addAccount(FakeMemberSite::kLiveToken, "connected", "running");
  auto s = get(steady);
  engine->startQueryPolling(steady, "member01", "JND282", "A", siteClient(s), base,
                            siteRequestOptions(base, api::CookieHeader(s.Token, s.CFBM)));
  ASSERT_TRUE(eventually([&] { return !get(steady).QueryAt.empty(); }));
  ASSERT_FALSE(deps->Accounts.UpdateQueryFields(ctx, steady, "{}", "1000.5", "", "marked"));
  for (int i = 0; i < 3 * 39 + 1; ++i) tick(1);  // up to pass 119
  EXPECT_EQ(host.countLogs("额度诊断"), 0);
  tick(1);  // pass 120: the fortieth unchanged answer
  ASSERT_EQ(host.countLogs("额度诊断"), 1);
  EXPECT_TRUE(host.logged("额度诊断: id=" + std::to_string(steady) + " 额度已连续约 2 分钟没有变化（当前=\"1000.5\" 未结=\"\"）"));
  for (int i = 0; i < 9; ++i) tick(1);
  EXPECT_EQ(host.countLogs("额度诊断"), 1);
  EXPECT_EQ(get(steady).QueryAt, "marked");  // unchanged amounts are not written again
}

TEST_F(EngineTest, ClientByIDIsTheAccountsOwnAndAFailedReadIsAnError) {
  auto id = addAccount(FakeMemberSite::kLiveToken, "connected", "idle", "bc=1");
  ASSERT_FALSE(deps->Accounts.UpdateBrowserSession(ctx, id, "bc=1", "TestBrowser/2"));
  auto bare = engine->siteClientByID(ctx, id, true);
  ASSERT_TRUE(bare.ok()) << bare.err.message();
  EXPECT_EQ(bare.value.httpClient->jar, nullptr);
  auto withJar = engine->siteClientByID(ctx, id, false);
  ASSERT_TRUE(withJar.ok());
  EXPECT_NE(withJar.value.httpClient->jar, nullptr);
  auto base = *siteBase(get(id).URL);
  auto r = api::QueryResult(bare.value, ctx, base, "JND282", siteRequestOptions(base, "token=x"));
  ASSERT_TRUE(r.ok()) << r.err.message();
  auto sent = onPath("/PlaceBet/QueryResult");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header("Cookie"), "token=x; bc=1");          // the caller's, then the browser's
  EXPECT_EQ(sent[0].Header("User-Agent"), "TestBrowser/2");      // the account's own agent

  // An account that cannot be read gets no client at all (never the direct route).
  auto missing = engine->siteClientByID(ctx, id + 99, false);
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.err.message().find("读取账号失败"), std::string::npos) << missing.err.message();
}

// An account whose stored proxy cannot be decrypted never reaches the site from the operator's
// own address: every client made for it refuses each request as never sent, with the one
// message; the connect stops there too.
TEST_F(EngineTest, AnUnreadableProxyRefusesEveryClientOfTheAccount) {
  auto id = addAccount(FakeMemberSite::kLiveToken, "connected");
  // A proxy stored under another data-protection key.
  platform::SetKeyFileForTesting(dir.path() / "other.key");
  model::Account foreign;
  foreign.Username = "foreign";
  foreign.URL = site.URL();
  foreign.Proxy = "socks5://u:secret@127.0.0.1:1";
  auto fid = deps->Accounts.Insert(ctx, foreign);
  ASSERT_TRUE(fid.ok()) << fid.err.message();
  const auto sealed = raw("SELECT proxy FROM accounts WHERE id = " + std::to_string(fid.value));
  platform::SetKeyFileForTesting(dir.path() / "data.key");
  ASSERT_FALSE(deps->DB->Exec(ctx, "UPDATE accounts SET proxy = ? WHERE id = ?", {sealed, id}).err);
  const auto a = get(id);
  ASSERT_TRUE(proxyUnreadable(a));
  ASSERT_EQ(a.Proxy, "");

  model::Account direct = a;
  direct.Unreadable.clear();
  EXPECT_NE(siteClientKey(a), siteClientKey(direct)) << "never shares a direct client";

  struct Case {
    const char* name;
    api::Client client;
  };
  auto byID = engine->siteClientByID(ctx, id, false);
  auto bareByID = engine->siteClientByID(ctx, id, true);
  ASSERT_TRUE(byID.ok() && bareByID.ok());
  const Case cases[] = {
      {"site client", siteClient(a)},         {"bare client", siteBareClient(a)},
      {"proxy-only client", siteProxyClient(a)}, {"by id", byID.value},
      {"bare by id", bareByID.value},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::Request r;
    r.url = site.URL() + "/PlaceBet/QueryResult";
    auto res = c.client.Do(ctx, r);
    ASSERT_TRUE(res.err);
    EXPECT_TRUE(api::RequestNotSent(res.err));
    EXPECT_NE(res.err.message().find(kUnreadableProxyText), std::string::npos) << res.err.message();
  }
  connect(id);
  EXPECT_TRUE(site.Requests().empty()) << "nothing left without the proxy";
}

TEST_F(EngineTest, ShutdownEndsAPromptThatStillWaits) {
  host.captcha = [](const std::string&, const std::string&, std::function<void(std::string)>) {};
  std::string got = "unset";
  std::thread waiting([&] { got = engine->promptManualCaptcha("img"); });
  ASSERT_TRUE(vt.WaitForSleepers(1));
  engine->shutdown();
  waiting.join();
  EXPECT_EQ(got, "");
  EXPECT_FALSE(host.logged("等待手动输入超时"));
}

TEST_F(EngineTest, CaptchaImageWithoutDataDirGoesToAPrivateUserFolder) {
  EngineOptions o;
  o.UserDir = dir.path() / "user";
  Engine other(host, deps.get(), vt, o);
  EXPECT_EQ(other.captchaImagePath(), dir.path() / "user" / "captcha.png");
  std::string saved;
  host.captcha = [&](const std::string&, const std::string& p, std::function<void(std::string)> answer) {
    saved = p;
    answer("x1");
  };
  // A file left from before with open permissions is made private again.
  std::filesystem::create_directories(dir.path() / "user");
  { std::ofstream(dir.path() / "user" / "captcha.png") << "old"; }
  ::chmod((dir.path() / "user" / "captcha.png").c_str(), 0644);
  EXPECT_EQ(other.promptManualCaptcha("png-bytes"), "x1");
  EXPECT_EQ(saved, (dir.path() / "user" / "captcha.png").string());
  struct stat st {};
  ASSERT_EQ(::stat(saved.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// At a start, accounts whose place-bet page never answers (their proxy takes the connection and
// stays silent) come first; they hold no account behind them: once they have had their turn,
// the next accounts begin, and the healthy ones are polling while the dead ones still wait.
TEST_F(EngineTest, TheResumeOfDeadAccountsHoldsNoAccountBehindThem) {
  engine->shutdown();
  engine.reset();
  opts.ResumeAtOnce = 2;
  engine = std::make_unique<Engine>(host, deps.get(), vt, opts);
  host.engine = engine.get();
  testkit::SilentProxy silent;
  std::vector<ResumeAccount> todo;
  for (int i = 0; i < 5; ++i) {
    const bool dead = i < 3;
    auto id = addAccount(FakeMemberSite::kLiveToken, "connected");
    if (dead) ASSERT_FALSE(deps->Accounts.UpdateProxy(ctx, id, silent.HTTPURL()));
    auto a = get(id);
    ResumeAccount r;
    r.ID = id;
    r.Username = r.LogName = a.Username;
    r.Base = site.URL();
    r.LotteryType = "JND282";
    r.Handicap = "B";
    r.Client = siteClient(a);
    r.Options = {std::string("token=") + FakeMemberSite::kLiveToken, std::string(api::defaultUserAgent),
                 site.URL() + "/", site.URL()};
    todo.push_back(std::move(r));
  }
  std::vector<std::int64_t> ids;
  for (const auto& r : todo) ids.push_back(r.ID);
  std::atomic<bool> returned{false};
  std::jthread resume([&](std::stop_token stop) {
    engine->resumePollers(todo, stop);
    returned = true;
  });
  auto healthyPolling = [&] { return engine->hasPoller(ids[3]) && engine->hasPoller(ids[4]); };
  // The first two dead accounts have taken both turns: nobody else has begun.
  ASSERT_TRUE(silent.WaitConnections(2));
  EXPECT_TRUE(onPath("/PlaceBet/Index").empty());
  EXPECT_FALSE(healthyPolling());
  // Their turn is over; they keep waiting for their own answers, the rest go on.
  vt.Advance(Engine::kResumeTurn);
  EXPECT_TRUE(eventually(healthyPolling)) << dumpLogs();
  EXPECT_TRUE(eventually([&] {
    auto odds = host.oddsSyncs();
    return std::count(odds.begin(), odds.end(), ids[3]) == 1 && std::count(odds.begin(), odds.end(), ids[4]) == 1;
  }));
  EXPECT_EQ(onPath("/PlaceBet/Index").size(), 2u);
  EXPECT_TRUE(silent.WaitConnections(3));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(engine->hasPoller(ids[i])) << i;
  EXPECT_FALSE(returned.load());
  // The window's shutdown stops the resume: the dead pages are cancelled and it returns.
  resume.request_stop();
  resume.join();
  EXPECT_TRUE(returned.load());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(engine->hasPoller(ids[i])) << i;
}

}  // namespace
}  // namespace vo28::accounts

namespace vo28::accounts {
namespace {

// A program killed within the wait between a lapse and its silent reconnect: the next start
// tries that reconnect once, silently, with the kept session, and the account is connected
// again without the operator.
TEST_F(EngineTest, ALapseWhoseReconnectTheProgramNeverRanIsTriedOnceAtTheNextStart) {
  auto id = addAccount(FakeMemberSite::kLiveToken, "", "running", "", "77");
  typeCaptcha("4821");
  connect(id);
  ASSERT_TRUE(eventually([&] { return engine->pollPassCount() >= 1; }));
  const std::string mark = "SELECT value FROM app_settings WHERE key = 'session_reconnect:" + std::to_string(id) + "'";
  EXPECT_EQ(raw(mark), "") << "a connected account owes nothing";
  fake.SetQuota(FakeMemberSite::Quota::LoginPage);
  tick(1);
  tick(1);
  ASSERT_TRUE(host.logged("8s 后自动重连")) << dumpLogs();
  EXPECT_EQ(get(id).ConnectionStatus, "disconnected");
  EXPECT_EQ(raw(mark), "1");

  // Killed before the 8 s are up: nothing more is written. A new program starts on the same
  // store, and meanwhile the site takes the session again.
  engine->shutdown();
  engine.reset();
  engine = std::make_unique<Engine>(host, deps.get(), vt, opts);
  host.engine = engine.get();
  fake.SetQuota(FakeMemberSite::Quota::Live);
  const auto logins = onPath("/Member/AjaxLogin").size();
  const auto runners = host.startedRunners().size();
  engine->resumeLapsedSessions(ctx);
  ASSERT_TRUE(eventually([&] { return get(id).ConnectionStatus == "connected"; })) << dumpLogs();
  EXPECT_EQ(host.countLogs("自动重连: 账号=member01(#" + std::to_string(id) +
                           ") 上次退出前掉线未及重连，启动后用保存的会话重连一次（不弹验证码）"),
            1);
  EXPECT_EQ(host.statusHistory(id).back(), "重连中…");
  EXPECT_TRUE(host.logged("连接: 复用本地 Cookie（未走登录页、未打码）"));
  EXPECT_EQ(onPath("/Member/AjaxLogin").size(), logins);
  EXPECT_TRUE(seenImages.empty());
  ASSERT_TRUE(eventually([&] { return host.startedRunners().size() == runners + 1; })) << "still meant to bet";
  EXPECT_TRUE(engine->hasPoller(id));
  EXPECT_EQ(raw(mark), "") << "connected again: nothing owed";

  // The start after that has nothing to try.
  engine->resumeLapsedSessions(ctx);
  EXPECT_EQ(host.countLogs("上次退出前掉线未及重连"), 1);
}

// What the next start leaves alone: reconnects that gave up ("需手动连接"), the operator's
// disconnect after a lapse, a lapse without a kept session, and an account that was stored
// connected again (it is resumed as connected).
TEST_F(EngineTest, TheStartTriesNoLapseThatNoReconnectIsOwedFor) {
  struct Case {
    const char* name;
    std::function<void(std::int64_t id)> after;  // what happened after the lapse
  };
  const std::vector<Case> cases = {
      {"reconnects gave up",
       [&](std::int64_t id) {
         for (int i = 0; i < 3; ++i) engine->noteSessionReconnectResult(id, false);
         vt.Advance(31s);
         engine->markAccountSessionInvalid(ctx, "r", get(id));
         ASSERT_EQ(host.status(id), "需手动连接");
       }},
      {"the operator disconnected", [&](std::int64_t id) { engine->disconnectAccount(id, "member01"); }},
      {"no kept session",
       [&](std::int64_t id) {
         ASSERT_TRUE(deps->DB->Exec(ctx, "UPDATE accounts SET token = '', cf_bm = '', browser_cookie = '' WHERE id = ?",
                                    {id})
                         .ok());
       }},
      {"stored connected again",
       [&](std::int64_t id) {
         ASSERT_TRUE(deps->DB->Exec(ctx, "UPDATE accounts SET connection_status = 'connected' WHERE id = ?", {id}).ok());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = addAccount(FakeMemberSite::kLiveToken, "connected", "running");
    host.removeRow(id);  // a reconnect would find no row: only the bookkeeping runs
    engine->markAccountSessionInvalid(ctx, "r", get(id));
    ASSERT_EQ(raw("SELECT value FROM app_settings WHERE key = 'session_reconnect:" + std::to_string(id) + "'"), "1");
    c.after(id);
    engine->resumeLapsedSessions(ctx);
    EXPECT_EQ(host.countLogs("(#" + std::to_string(id) + ") 上次退出前掉线未及重连"), 0);
    EXPECT_EQ(raw("SELECT COUNT(*) FROM app_settings WHERE key = 'session_reconnect:" + std::to_string(id) +
                  "' AND value <> ''"),
              "0");
  }
}

}  // namespace
}  // namespace vo28::accounts
