// The agent back-office engine against the loopback fake back office, a real SQLite file, a
// virtual clock and a fake window: the session store, login by password with captcha and by
// browser cookie, the paged member sync with its raw dump, the five-minute auto-sync, the
// re-login after a rejected session, logout and delete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "agent/engine.h"
#include "agent/fake_host.h"
#include "api/member_login.h"
#include "bootstrap/deps.h"
#include "clock/clock.h"
#include "config/config.h"
#include "db/db_testing.h"
#include "db/open.h"
#include "kit/fake_agent.h"
#include "platform/paths.h"
#include "platform/protect.h"
#include "support/on_exit.h"

namespace vo28::agent {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeHost;
using testkit::FakeAgentOffice;

bool eventually(const std::function<bool()>& f, std::chrono::milliseconds limit = 15s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return f();
}

// n members, `per` rows a page, with the paging figures the back office gives.
std::function<std::string(int)> memberPages(int n, int per, bool withPages = true) {
  return [=](int page) {
    json rows = json::array();
    for (int i = (page - 1) * per; i < std::min(n, page * per); ++i) {
      rows.push_back({{"LoginId", "u" + std::to_string(100 + i)},
                      {"LoginName", "名" + std::to_string(i)},
                      {"MemberId", "m" + std::to_string(i)},
                      {"CreditAmount", 1000 + i},
                      {"LeftCredit", std::to_string(500 + i) + ".5"},
                      {"IsOnline", i % 2 == 0}});
    }
    json data = {{"rows", rows}, {"total", n}};
    if (withPages) data["totalPage"] = (n + per - 1) / per;
    return json{{"State", 1}, {"Msg", ""}, {"data", data}}.dump();
  };
}

class AgentEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetKeyFileForTesting(dir.path() / "data.key");
    auto r = db::Open(Context::Background(dbClock), path);
    ASSERT_TRUE(r.ok()) << r.err.message();
    handle = std::move(r.value);
    deps = std::make_unique<bootstrap::Deps>(*handle, config::Defaults(), dir.path().string());
    engine = std::make_unique<Engine>(host, deps.get(), vt, EngineOptions{(dir.path()).string()});
  }
  void TearDown() override {
    engine->shutdown();
    host.stopTasks();
    engine.reset();
    api::SetManualCaptchaHook(nullptr);
    deps.reset();
    if (handle) handle->Close();
  }
  std::int64_t addAgent(const std::string& cookie = "", std::int64_t autoSync = 1, const std::string& password = "pw") {
    model::AgentAccount a;
    a.Line = office.BaseURL();
    a.Account = "boss01";
    a.Password = password;
    a.BrowserCookie = cookie;
    a.AutoSync = autoSync;
    auto id = deps->AgentAccounts.Insert(ctx, a);
    EXPECT_TRUE(id.ok()) << id.err.message();
    return id.value;
  }
  model::AgentAccount get(std::int64_t id) { return deps->AgentAccounts.GetByID(ctx, id).value; }
  void typeCaptcha(std::string code) {
    api::SetManualCaptchaHook([this, code](const std::string&) {
      ++captchas;
      return code;
    });
  }
  std::string raw(const std::string& sql) { return vo28::testing::RawQuery(path, sql); }
  // Logs the account in and waits for the completion on the "UI" thread to have run to its
  // end: the reload comes before the completion schedules the sync that follows a login, and a
  // test that moves the clock on must find that sync scheduled.
  void login(std::int64_t id) {
    auto before = host.accountReloads() + static_cast<int>(host.boxes().size());
    engine->startLogin(id, get(id));
    ASSERT_TRUE(eventually([&] { return host.accountReloads() + static_cast<int>(host.boxes().size()) > before; }))
        << host.dump();
    ASSERT_TRUE(host.drainUI());
  }
  void waitSyncs(std::uint64_t n) {
    ASSERT_TRUE(eventually([&] { return engine->syncsDone() >= n; })) << host.dump();
  }

  vo28::testing::TempDir dir;
  std::string path = dir.file("app.db");
  VirtualTime dbClock;
  VirtualTime vt;
  Context ctx = Context::Background();
  std::unique_ptr<db::DB> handle;
  std::unique_ptr<bootstrap::Deps> deps;
  FakeHost host;
  std::unique_ptr<Engine> engine;
  FakeAgentOffice office{"boss01", "pw"};
  std::atomic<int> captchas{0};
};

TEST_F(AgentEngineTest, SessionStoreCurrentIDAndFallback) {
  for (auto [text, want] : std::vector<std::pair<std::string, std::int64_t>>{
           {"  12  ", 12}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"-3", -3}}) {
    ASSERT_FALSE(deps->AppSettings.Set(ctx, "agent_current_id", text));
    EXPECT_EQ(engine->currentID(ctx), want) << text;
  }
  // The table's copy wins when it is set.
  engine->setCurrentCopy(5);
  EXPECT_EQ(engine->currentID(ctx), 5);
  engine->setCurrentCopy(0);

  // No current account: the older session; a current account without a session: still it.
  api::AgentSession legacy;
  legacy.UID = "olduid";
  legacy.Password = "secret-pw";
  engine->saveSession(ctx, legacy);
  EXPECT_EQ(raw("SELECT value FROM app_settings WHERE key='agent_session'").find("secret-pw"), std::string::npos)
      << "the older session is stored protected";
  EXPECT_EQ(engine->loadSession(ctx).UID, "olduid");
  auto id = addAgent();
  engine->setCurrent(ctx, id);
  EXPECT_EQ(engine->loadSession(ctx).UID, "olduid");

  // Saving: a blank login time goes into the column only; no uid means no status.
  api::AgentSession s;
  s.UID = "u-new";
  s.Password = "pw";
  engine->saveSessionTo(ctx, id, s);
  auto row = get(id);
  EXPECT_EQ(row.Status, "connected");
  EXPECT_FALSE(row.LoginAt.empty());
  EXPECT_EQ(Engine::sessionFromJSON(row.SessionJSON).LoginAt, "");
  EXPECT_EQ(engine->loadSession(ctx).UID, "u-new");
  engine->saveSessionTo(ctx, id, api::AgentSession{});
  EXPECT_EQ(get(id).Status, "");

  // A uid stored as a number decodes to the empty session.
  EXPECT_EQ(Engine::sessionFromJSON(R"({"uid": 5, "login_id": "x"})"), api::AgentSession{});
  EXPECT_EQ(Engine::sessionFromJSON("  "), api::AgentSession{});
}

TEST_F(AgentEngineTest, LogoutOfCurrentEndsFollowingAndDeleteClearsCurrent) {
  api::AgentSession legacy;
  legacy.UID = "olduid";
  engine->saveSession(ctx, legacy);
  auto id = addAgent();
  auto other = deps->AgentAccounts.Insert(ctx, model::AgentAccount{0, office.BaseURL(), "boss02", "pw"}).value;
  engine->setCurrent(ctx, id);
  api::AgentSession s;
  s.UID = "u1";
  engine->saveSessionTo(ctx, id, s);
  engine->saveSessionTo(ctx, other, s);

  // Logging out another login leaves the current one and the older session alone.
  ASSERT_FALSE(engine->logout(ctx, other));
  EXPECT_EQ(get(other).SessionJSON, "");
  EXPECT_EQ(engine->loadSession(ctx).UID, "u1");
  ASSERT_FALSE(engine->logout(ctx, id));
  EXPECT_EQ(get(id).UID, "");
  EXPECT_EQ(engine->currentID(ctx), id) << "stays current";
  EXPECT_EQ(engine->loadSession(ctx).UID, "") << "no fallback to the older session after a logout";

  ASSERT_FALSE(engine->deleteAccount(ctx, id));
  EXPECT_EQ(engine->currentID(ctx), 0);
  EXPECT_EQ(get(id).ID, 0);
  EXPECT_TRUE(engine->deleteAccount(ctx, id)) << "a second delete finds no row";
}

// Logging out the current login must empty the older single session too; when that write
// fails the logout is an error, never a success that leaves the old session to follow through.
TEST_F(AgentEngineTest, LogoutOfCurrentFailsWhenTheOlderSessionCannotBeEmptied) {
  api::AgentSession legacy;
  legacy.UID = "olduid";
  engine->saveSession(ctx, legacy);
  auto id = addAgent();
  engine->setCurrent(ctx, id);
  vo28::testing::RawExec(path,
                         "CREATE TRIGGER keep_legacy BEFORE UPDATE ON app_settings WHEN NEW.key = 'agent_session' "
                         "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto err = engine->logout(ctx, id);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("disk full"), std::string::npos) << err.message();
  vo28::testing::RawExec(path, "DROP TRIGGER keep_legacy");
  ASSERT_FALSE(engine->logout(ctx, id));
  EXPECT_EQ(engine->loadSession(ctx).UID, "");
}

TEST_F(AgentEngineTest, LegacyImportRunsOnceIntoAnEmptyTable) {
  api::AgentSession legacy;
  legacy.UID = "olduid";
  legacy.Origin = office.BaseURL() + "/";
  legacy.Account = " boss01 ";
  legacy.Password = "pw";
  engine->saveSession(ctx, legacy);
  EXPECT_TRUE(engine->migrateLegacy(ctx));
  auto list = deps->AgentAccounts.List(ctx).value;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Line, office.BaseURL());
  EXPECT_EQ(list[0].Account, "boss01");
  EXPECT_EQ(list[0].Status, "connected");
  EXPECT_EQ(engine->currentID(ctx), list[0].ID);
  EXPECT_FALSE(engine->migrateLegacy(ctx));
  EXPECT_TRUE(host.logged("已把升级前的代理会话迁移为账号"));
}

TEST_F(AgentEngineTest, PasswordLoginWithCaptchaStoresSessionAndSyncsAfterDelay) {
  office.SetMembersReply(memberPages(40, 15));
  typeCaptcha("1234");
  auto id = addAgent();
  login(id);
  EXPECT_EQ(captchas.load(), 1);
  auto row = get(id);
  EXPECT_EQ(row.UID, office.UID());
  EXPECT_EQ(row.Status, "connected");
  auto s = Engine::sessionFromJSON(row.SessionJSON);
  EXPECT_EQ(s.Account, "boss01");
  EXPECT_EQ(s.Password, "pw");
  EXPECT_EQ(raw("SELECT session_json FROM agent_accounts").find("\"pw\""), std::string::npos);
  for (const auto& l : host.logs()) {
    EXPECT_EQ(l.find(office.IssuedToken()), std::string::npos) << l;
    EXPECT_EQ(l.find(office.UID()), std::string::npos) << l;
  }

  // The sync waits 1.5 s on the engine's clock.
  int posts = office.MemberPosts();
  vt.Advance(1400ms);
  EXPECT_EQ(engine->syncsDone(), 0u);
  vt.Advance(100ms);
  waitSyncs(1);
  EXPECT_EQ(office.MemberPosts() - posts, 3) << "40 members, 15 a page, 3 pages";
  auto members = deps->AgentMembers.ListByOwner(ctx, id).value;
  ASSERT_EQ(members.size(), 40u);
  EXPECT_EQ(members[0].LoginID, "u100");
  EXPECT_EQ(members[0].Credict, "1000");
  EXPECT_EQ(members[0].LeftCredit, "500.5");
  EXPECT_EQ(members[0].Online, 1);
  EXPECT_EQ(members[0].AgentID, office.UID());
  row = get(id);
  EXPECT_EQ(row.MemberCount, 40);
  EXPECT_FALSE(row.LastSyncAt.empty());
  // The raw first page, private to the user.
  auto dump = engine->rawDumpPath();
  struct stat st {};
  ASSERT_EQ(::stat(dump.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(json::parse(platform::ReadFile(dump).value)["data"]["rows"].size(), 15u);
  ASSERT_TRUE(eventually([&] { return host.logged("592会员: 同步完成，共 40 条"); }));
  EXPECT_GE(host.memberReloads(), 1);
}

TEST_F(AgentEngineTest, CookieLoginAsksNoCaptchaAndAutoSyncOffDoesNotSync) {
  office.AcceptBrowserCookieToken("browser-tok");
  typeCaptcha("1234");
  auto id = addAgent("token=browser-tok", 0);
  login(id);
  EXPECT_EQ(captchas.load(), 0);
  EXPECT_EQ(office.LoginPosts(), 0);
  EXPECT_EQ(get(id).UID, office.UID());
  vt.Advance(5s);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(engine->syncsDone(), 0u);
}

// The login time is stored in Beijing time, like the sync time shown beside it, whatever the
// machine's own zone; by password and by browser cookie alike.
TEST_F(AgentEngineTest, LoginTimeIsBeijingTimeLikeTheSyncTime) {
  clock::SetTimeSource(&vt);
  testsupport::OnExit back([] { clock::SetTimeSource(nullptr); });
  const std::string beijing = clock::FormatDateTime(clock::Now());
  office.SetMembersReply(memberPages(1, 15));
  office.AcceptBrowserCookieToken("browser-tok");
  typeCaptcha("1234");
  auto byPassword = addAgent();
  login(byPassword);
  EXPECT_EQ(get(byPassword).LoginAt, beijing) << "the machine's own time would be " << clock::LocalDateTime(clock::Now());
  EXPECT_EQ(Engine::sessionFromJSON(get(byPassword).SessionJSON).LoginAt, beijing);
  model::AgentAccount other{0, office.BaseURL(), "boss02", "pw", "token=browser-tok"};
  other.AutoSync = 0;
  auto byCookie = deps->AgentAccounts.Insert(ctx, other).value;
  login(byCookie);
  EXPECT_EQ(get(byCookie).UID, office.UID());
  EXPECT_EQ(get(byCookie).LoginAt, beijing);

  vt.Advance(1500ms);
  waitSyncs(1);
  EXPECT_EQ(get(byPassword).LastSyncAt, clock::FormatDateTime(clock::Now()));
}

TEST_F(AgentEngineTest, FailedLoginsShowTheReason) {
  auto id = addAgent();
  api::SetManualCaptchaHook([](const std::string&) { return std::string(); });  // dialog closed
  login(id);
  auto boxes = host.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "代理登录失败");
  ASSERT_FALSE(host.statuses().empty());
  EXPECT_EQ(host.statuses().back().text.rfind("登录失败：", 0), 0u);
  EXPECT_EQ(host.statuses().back().rgb, kRed);
  EXPECT_EQ(get(id).Status, "");
}

TEST_F(AgentEngineTest, PagingStops) {
  struct Case {
    const char* name;
    std::function<std::string(int)> reply;
    std::size_t members;
    int posts;
  };
  auto thirdEmpty = [](int page) { return memberPages(page >= 3 ? 0 : 100, 15)(page); };
  std::vector<Case> cases = {
      {"no page count: one page", memberPages(40, 15, false), 15, 1},
      {"an empty third page", thirdEmpty, 30, 3},
      {"total reached", memberPages(15, 15), 15, 1},
  };
  auto s = api::AgentSession{};
  typeCaptcha("1234");
  auto id = addAgent("", 0);
  login(id);
  s = Engine::sessionFromJSON(get(id).SessionJSON);
  for (auto& c : cases) {
    office.SetMembersReply(c.reply);
    int before = office.MemberPosts();
    auto r = engine->fetchMembers(ctx, s);
    ASSERT_TRUE(r.ok()) << r.err.message();
    EXPECT_EQ(r.value.size(), c.members) << c.name;
    EXPECT_EQ(office.MemberPosts() - before, c.posts) << c.name;
  }
  office.SetMembersReply([](int) { return json{{"State", 4}, {"Msg", "维护中"}}.dump(); });
  EXPECT_EQ(engine->fetchMembers(ctx, s).err.message(), "会员列表返回异常 State=4 维护中");
}

// A member whose name the back office sends in another encoding (GBK bytes of 张三): the
// page reads with the bytes replaced, so its State 1 stands, the members are stored and no
// re-login starts (one is allowed here, and would run unattended).
TEST_F(AgentEngineTest, MemberNameInAnotherEncodingKeepsThePageAndTheSession) {
  ASSERT_FALSE(deps->AppSettings.Set(ctx, "agent_relogin_captcha", "开"));
  typeCaptcha("1234");
  auto id = addAgent("", 0);
  login(id);
  engine->setCurrent(ctx, id);
  const int logins = office.LoginPosts();
  office.SetMembersReply([](int page) {
    std::string body = memberPages(2, 15)(page);
    const std::string utf8 = "名0";
    body.replace(body.find(utf8), utf8.size(), "\xD5\xC5\xC8\xFD");
    return body;
  });
  engine->syncMembersFor(id, false, Engine::sessionFromJSON(get(id).SessionJSON));
  waitSyncs(1);
  auto members = deps->AgentMembers.ListByOwner(ctx, id).value;
  ASSERT_EQ(members.size(), 2u) << host.dump();
  std::set<std::string> names;
  for (const auto& m : members) names.insert(m.LoginName);
  EXPECT_EQ(names, (std::set<std::string>{"\uFFFD\uFFFD\uFFFD\uFFFD", "名1"}));
  EXPECT_FALSE(host.logged("同步被拒")) << host.dump();
  EXPECT_EQ(office.LoginPosts(), logins) << "no re-login";
  EXPECT_TRUE(host.boxes().empty());
}

TEST_F(AgentEngineTest, AutoSyncEveryFiveMinutesOnlyForCurrentWithAutoSync) {
  office.SetMembersReply(memberPages(3, 15));
  typeCaptcha("1234");
  auto id = addAgent("", 0);
  login(id);
  engine->setCurrent(ctx, id);
  engine->startAutoSyncLoop();
  engine->startAutoSyncLoop();  // a second start does nothing
  // After each move of the clock the loop must have run its pass and slept again before the
  // next move (a thread woken but not yet run still counts as sleeping).
  ASSERT_TRUE(vt.WaitForQuiet(1));
  vt.Advance(300s);
  ASSERT_TRUE(vt.WaitForQuiet(1));
  EXPECT_EQ(engine->syncsDone(), 0u) << "auto-sync flag off";

  auto a = get(id);
  a.AutoSync = 1;
  ASSERT_FALSE(deps->AgentAccounts.Update(ctx, a));
  vt.Advance(299s);
  ASSERT_TRUE(vt.WaitForQuiet(1));
  EXPECT_EQ(engine->syncsDone(), 0u);
  vt.Advance(1s);
  waitSyncs(1);
  ASSERT_TRUE(vt.WaitForQuiet(1));
  vt.Advance(300s);
  waitSyncs(2);
  EXPECT_EQ(deps->AgentMembers.ListByOwner(ctx, id).value.size(), 3u);
  EXPECT_TRUE(host.boxes().empty());
  engine->stopAutoSyncLoop();
}

TEST_F(AgentEngineTest, RejectedSyncWithoutReloginSettingPromptsAndStoresNothing) {
  typeCaptcha("1234");
  auto id = addAgent("token=browser-tok");  // a cookie alone does not allow the unattended login
  office.AcceptBrowserCookieToken("browser-tok");
  login(id);
  engine->setCurrent(ctx, id);
  auto s = Engine::sessionFromJSON(get(id).SessionJSON);
  vt.Advance(2s);  // the sync after the login
  waitSyncs(1);
  office.ExpireSession();
  engine->syncMembersFor(id, false, s);
  waitSyncs(2);
  EXPECT_TRUE(host.logged("592会员: 同步被拒（代理会话失效（State=-2"));
  EXPECT_TRUE(host.logged("自动重登需要验证码，已改为等待手动登录"));
  EXPECT_TRUE(host.logged("592会员: 同步失败 代理会话失效"));
  ASSERT_TRUE(eventually([&] { return host.boxes().size() == 1; }));
  EXPECT_EQ(host.boxes()[0].title, "同步失败");
  ASSERT_TRUE(eventually([&] {
    for (auto& st : host.statuses()) {
      if (st.text.find("⚠ 代理会话已失效（boss01）") == 0) return true;
    }
    return false;
  }));
}

TEST_F(AgentEngineTest, RejectedSyncReloginsFromCookieAndFetchesAgain) {
  ASSERT_FALSE(deps->AppSettings.Set(ctx, "agent_relogin_captcha", "开"));
  office.SetMembersReply(memberPages(5, 15));
  office.AcceptBrowserCookieToken("good");
  auto id = addAgent("token=good", 0);
  engine->setCurrent(ctx, id);
  api::AgentSession stale;
  stale.UID = office.UID();
  stale.Token = "stale";
  stale.Origin = office.BaseURL();
  engine->saveSessionTo(ctx, id, stale);
  engine->syncMembersFor(id, true, stale);
  waitSyncs(1);
  EXPECT_TRUE(host.logged("代理续期成功"));
  EXPECT_EQ(Engine::sessionFromJSON(get(id).SessionJSON).Token, "good");
  EXPECT_EQ(get(id).Status, "connected");
  EXPECT_EQ(deps->AgentMembers.ListByOwner(ctx, id).value.size(), 5u);

  // Another login than the current one is not fetched again after a rejection.
  auto other = deps->AgentAccounts.Insert(ctx, model::AgentAccount{0, office.BaseURL(), "boss02", "pw"}).value;
  engine->syncMembersFor(other, true, stale);
  waitSyncs(2);
  EXPECT_EQ(deps->AgentMembers.ListByOwner(ctx, other).value.size(), 0u);
  EXPECT_TRUE(host.boxes().empty()) << "automatic syncs show no box";
}

TEST_F(AgentEngineTest, ReloginFailureStartsTenMinutesOfQuietAndOneRunsAtATime) {
  ASSERT_FALSE(deps->AppSettings.Set(ctx, "agent_relogin_captcha", "true"));
  auto id = addAgent();
  engine->setCurrent(ctx, id);
  // The operator is slow to answer: a second re-login meanwhile returns at once.
  std::mutex mu;
  std::condition_variable cv;
  bool asked = false, release = false;
  api::SetManualCaptchaHook([&](const std::string&) {
    std::unique_lock lk(mu);
    asked = true;
    cv.notify_all();
    cv.wait(lk, [&] { return release; });
    return std::string("wrong");
  });
  std::thread first([&] { engine->autoRelogin(); });
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, 15s, [&] { return asked; }));
  }
  engine->autoRelogin();
  EXPECT_EQ(engine->reloginsDone(), 0u) << "the second call did not run";
  {
    std::lock_guard lk(mu);
    release = true;
    cv.notify_all();
  }
  first.join();
  EXPECT_TRUE(host.logged("代理续期失败: boss01"));
  ASSERT_TRUE(eventually([&] { return !host.statuses().empty(); }));
  EXPECT_EQ(host.statuses().back().text.rfind("⚠ 代理续期失败（boss01）：", 0), 0u);

  int posts = office.LoginPosts();
  engine->autoRelogin();
  engine->autoRelogin();
  EXPECT_EQ(office.LoginPosts(), posts);
  EXPECT_EQ(host.countLogs("分钟内刚失败过"), 1) << "the cooldown line at most once in 120 s";
  vt.Advance(121s);
  engine->autoRelogin();
  EXPECT_EQ(host.countLogs("分钟内刚失败过"), 2);
  vt.Advance(10min);
  typeCaptcha("1234");
  engine->autoRelogin();
  EXPECT_TRUE(host.logged("代理续期成功"));
  EXPECT_EQ(get(id).UID, office.UID());
}

}  // namespace
}  // namespace vo28::agent
