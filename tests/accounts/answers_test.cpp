// The answer judgements shared by the connect, the pollers and the session guard, and the
// per-account client's key and base.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "accounts/answers.h"
#include "accounts/site_client.h"
#include "core/json.h"
#include "core/scheduler.h"
#include "core/time_source.h"

namespace vo28::accounts {
namespace {

TEST(SessionAnswers, LostSessionExpiredPasswordAndLoginPage) {
  struct Case {
    const char* body;
    bool lost, expired;
  };
  const Case cases[] = {
      {"<html><title>用户登录</title></html>", true, false},
      {"  <form action=\"/Member/AjaxLogin\">", true, false},
      {"<html>home page</html>", false, false},
      {R"({"State":-2,"Msg":"登录已过期"})", true, false},
      {R"({"state":-2,"msg":"密码已过期，请修改"})", false, true},  // keys in any case
      {R"({"State":0,"Msg":"会话已失效"})", true, false},
      {R"({"State":1,"Msg":" 请求超时 "})", true, false},
      {R"({"State":1,"Msg":"账号在其他地方登录"})", true, false},
      {R"({"State":1,"Msg":"ok"})", false, false},
      {"plain text 会话", false, false},
      {"   ", false, false},
      {R"([{"State":-2}])", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(betResponseLooksSessionInvalid(c.body), c.lost) << c.body;
    EXPECT_EQ(betResponsePasswordExpired(c.body), c.expired) << c.body;
  }
  EXPECT_TRUE(pageLooksLikeLogin("x /Free/VCode y"));
  EXPECT_FALSE(pageLooksLikeLogin(""));
  EXPECT_TRUE(querySessionLooksInvalid(403, "{}"));
  EXPECT_FALSE(querySessionLooksInvalid(200, R"({"Msg":"用户登录"})"));  // JSON is no login page
}

TEST(SessionAnswers, IncompleteAndStaleCurrentIssue) {
  api::CurrentInstall blank;
  blank.State = 1;
  EXPECT_TRUE(installLooksIncomplete(blank));  // whatever its State
  api::CurrentInstall counting = blank;
  counting.CloseTimeStamp = 3;
  EXPECT_FALSE(installLooksIncomplete(counting));

  api::CurrentInstall stale;
  stale.Installments = "03301234";
  stale.PreInstallments = "3301234";
  EXPECT_TRUE(installJSONLooksStaleTransition(stale));
  stale.OpenTimeStamp = -5;
  EXPECT_TRUE(installJSONLooksStaleTransition(stale));
  stale.CloseTimeStamp = 1;
  EXPECT_FALSE(installJSONLooksStaleTransition(stale));
  api::CurrentInstall moved;
  moved.Installments = "3301235";
  moved.PreInstallments = "3301234";
  EXPECT_FALSE(installJSONLooksStaleTransition(moved));
}

TEST(SiteClients, KeyBaseAndStoredSession) {
  model::Account a;
  a.Proxy = " socks5://127.0.0.1:1080 ";
  a.BrowserCookie = "cf_clearance=x ";
  a.BrowserUA = " UA/1 ";
  a.URL = " https://Member.Example:8443/Member/Login ";
  model::Account b = a;
  b.Proxy = "socks5://127.0.0.1:1080";
  b.BrowserUA = "UA/1";
  EXPECT_EQ(siteClientKey(a), siteClientKey(b));  // white space only: same client
  EXPECT_EQ(siteClientKey(a), "socks5://127.0.0.1:1080|cf_clearance=x|UA/1|member.example");
  b.BrowserUA = "UA/2";
  EXPECT_NE(siteClientKey(a), siteClientKey(b));
  b = a;
  b.URL = "https://other.example/";
  EXPECT_NE(siteClientKey(a), siteClientKey(b));

  EXPECT_EQ(siteBase(" https://Member.Example:8443/Member/Login "), "https://Member.Example:8443");
  EXPECT_EQ(siteBase("http://user:pw@h.example/x?y"), "http://h.example");
  EXPECT_FALSE(siteBase("no-scheme.example/x"));
  EXPECT_FALSE(siteBase("https:///path"));
  EXPECT_FALSE(siteBase(""));

  model::Account s;
  EXPECT_EQ(storedSessionCookie(s), "");
  s.BrowserCookie = " cf_clearance=c1 ";
  s.Token = " t1 ";
  s.CFBM = "b1";
  EXPECT_EQ(storedSessionCookie(s), "cf_clearance=c1; token=t1; __cf_bm=b1");

  // The jar's cookies replace the stored ones by name; a pasted cookie the jar never saw stays.
  EXPECT_EQ(mergeBrowserCookie("cf_clearance=c1; token=old", "token=new; pk=B"), "cf_clearance=c1; token=new; pk=B");
  EXPECT_EQ(mergeBrowserCookie("Cookie: a=1", "a=2"), "a=2");
}

// Answers are read on scheduler tasks, whose stacks are far smaller than a thread's. At the
// nesting limit the quota reader's walks finish on a task's stack in every build, the
// sanitizers' included; an answer one level deeper is no answer, and the walker never
// descends into it.
TEST(QuotaAnswer, AtTheNestingLimitTheWalkFitsATaskStackAndDeeperIsNoAnswer) {
  auto nested = [](int levels) {
    return R"({"State":1,"a":)" + std::string(levels, '[') + R"({"balance":"12.5","UnResult":"3"})" +
           std::string(levels, ']') + "}";
  };
  struct Seen {
    std::pair<std::string, std::string> atLimit, deeper, huge;
    std::string found;
    bool lostDeeper = true;
    std::string compactDeeper;
  } seen;
  // 1 + levels + 1 levels in all.
  const std::string atLimit = nested(kMaxJSONDepth - 2), deeper = nested(kMaxJSONDepth - 1);
  const std::string lost = R"({"State":-2,"x":)" + std::string(kMaxJSONDepth, '[') + std::string(kMaxJSONDepth, ']') + "}";
  Scheduler sched(SystemTime());
  std::promise<void> ran;
  sched.Post([&] {
    seen.atLimit = parseQueryAmounts(atLimit);
    const auto doc = ParseJSONText(atLimit);
    seen.found = findValueByKeyEqual(doc, "balance") + "/" + findValueByKeyContains(doc, "UnRes");
    seen.deeper = parseQueryAmounts(deeper);
    seen.huge = parseQueryAmounts(R"({"State":1,"a":)" + std::string(20000, '[') + "1" + std::string(20000, ']') + "}");
    seen.lostDeeper = betResponseLooksSessionInvalid(lost);
    seen.compactDeeper = compactJSON("[ " + deeper + " ]");
    ran.set_value();
  });
  ran.get_future().wait();
  EXPECT_EQ(seen.atLimit, (std::pair<std::string, std::string>{"12.5", "3"}));
  EXPECT_EQ(seen.found, "12.5/3");
  EXPECT_EQ(seen.deeper, (std::pair<std::string, std::string>{}));
  EXPECT_EQ(seen.huge, (std::pair<std::string, std::string>{}));
  // The other readers of site answers refuse it too.
  EXPECT_FALSE(seen.lostDeeper);
  EXPECT_EQ(seen.compactDeeper, "[ " + deeper + " ]");
}

}  // namespace
}  // namespace vo28::accounts
