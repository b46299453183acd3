// The agent back-office client against a loopback back office that holds the RSA private key:
// the encrypted password, the captcha passes, uid discovery, the session check and the
// session taken over from a browser cookie.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "api/agent_client.h"
#include "api/member_login.h"
#include "core/format.h"
#include "kit/fake_agent.h"

namespace vo28::api {
namespace {

using testkit::FakeAgentOffice;

// Installs a captcha hook that types the given codes in turn ("" cancels).
class ScriptedCaptcha {
 public:
  // Checks the agent back-office client against a loopback office that decrypts the login password
  // and checks the captcha. ScriptedCaptcha installs the process-wide manual captcha hook for its
  // lifetime, hands out the scripted codes one per prompt under its mutex and returns an empty
  // code once they run out, which cancels. Its destructor removes the hook, so it must stay alive
  // across the login it serves. The fixture gives an office for boss01 with a password holding a
  // space and non-ASCII text, a shared client, a background context and request options with the
  // default user agent. Tests inspect the office's recorded calls by path.
  explicit ScriptedCaptcha(std::vector<std::string> codes) : codes_(std::move(codes)) {
    SetManualCaptchaHook([this](const std::string& image) {
      std::lock_guard lk(mu_);
      images_.push_back(image);
      return calls_ < codes_.size() ? codes_[calls_++] : std::string();
    });
  }
  ~ScriptedCaptcha() { SetManualCaptchaHook(nullptr); }
  std::size_t Calls() {
    std::lock_guard lk(mu_);
    return calls_;
  }

 private:
  // Guards the call count and captured images shared between the hook and Calls().
  std::mutex mu_;
  std::vector<std::string> codes_;
  std::vector<std::string> images_;
  std::size_t calls_ = 0;
};

class AgentClientTest : public ::testing::Test {
 protected:
  FakeAgentOffice office{"boss01", "p@ss 密码"};
  // Used by the tests that do not build their own client.
  Client client = NewSiteClient("", "", "", "");
  Context ctx = Context::Background();
  RequestOptions opts{"", std::string(defaultUserAgent), "", ""};
};

TEST_F(AgentClientTest, LoginEncryptsThePasswordAndBuildsAVerifiedSession) {
  struct Case {
    FakeAgentOffice::UIDIn where;
    bool reads_home_for_uid;
  };
  // The uid can come from the reply URL or the login info, or be missing from the reply so the
  // home page must be read.
  for (Case c : {Case{FakeAgentOffice::UIDIn::UrlQuery, false}, Case{FakeAgentOffice::UIDIn::LoginInfo, false},
                 Case{FakeAgentOffice::UIDIn::NotInReply, true}}) {
    office.ClearCalls();
    office.SetUIDIn(c.where);
    office.SetCaptchaAnswers({"4321"});
    // The typed code is padded, and the post must carry it trimmed as 4321.
    ScriptedCaptcha captcha({" 4321 "});
    Client cl = NewSiteClient("", "", "", "");
    // The URL is padded and has trailing slashes, and the account is padded. The session's Origin
    // and login id come back clean.
    auto r = AgentLogin(cl, ctx, " " + office.BaseURL() + "// ", " boss01 ", "p@ss 密码", opts);
    ASSERT_FALSE(r.err) << r.err.message();
    // The office decrypted what was sent and got the original password, so the encryption round
    // trip holds.
    EXPECT_EQ(office.LastDecryptedPassword(), "p@ss 密码");
    const AgentSession& s = r.value;
    EXPECT_EQ(s.UID, office.UID());
    EXPECT_EQ(s.LoginID, "boss01");
    EXPECT_EQ(s.Account, "boss01");
    EXPECT_EQ(s.Password, "p@ss 密码");
    EXPECT_EQ(s.Token, office.IssuedToken());
    EXPECT_EQ(s.CFBM, FakeAgentOffice::kCFBM);
    EXPECT_EQ(s.Origin, office.BaseURL());
    EXPECT_EQ(s.Message, "登录成功");
    EXPECT_NE(s.RawCookie.find("token=" + office.IssuedToken()), std::string::npos);
    // The login time is stored as a 19-character date-time stamp.
    EXPECT_EQ(s.LoginAt.size(), 19u);

    auto posts = office.CallsTo("/Member/AjaxLogin");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].raw_query, "");
    // The form fields go out in name order, with the encrypted password last.
    EXPECT_EQ(posts[0].body.rfind("account=boss01&code=4321&mfacode=&password=", 0), 0u) << posts[0].body;
    EXPECT_EQ(posts[0].Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(posts[0].Header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(posts[0].Header("User-Agent"), defaultUserAgent);
    // Priming stops at "/", so besides the read after the login the home page is read only
    // when the reply does not tell the uid.
    std::size_t homeReads = office.CallsTo("/Home/Index").size();
    // One home read always follows the login. A second one is made only to find the uid.
    EXPECT_EQ(homeReads, c.reads_home_for_uid ? 2u : 1u);

    auto checks = office.CallsTo("/Agent/LoadMember");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].raw_query, "uid=" + office.UID() + "&loginId=boss01");
    // The session check lists the new agent's members with fixed paging, which proves the token
    // works.
    EXPECT_EQ(checks[0].body,
              "LimitType=&agentId=" + office.UID() +
                  "&isChild=1&loginId=&lv=12&order=DESC&orderBy=CreateDate&page=1&rows=15&seachBy=LoginId&status=");
    EXPECT_EQ(checks[0].Header("Referer"), office.BaseURL() + "/Home/Index");
    EXPECT_EQ(checks[0].Header("Origin"), office.BaseURL());
    EXPECT_NE(checks[0].Header("Cookie").find("token=" + office.IssuedToken()), std::string::npos);
  }
}

TEST_F(AgentClientTest, CaptchaPassesStopOnTheRightAnswers) {
  struct Case {
    std::vector<std::string> typed;
    std::string locked;
    int posts;
    std::string error;
  };
  // Each case uses a fresh office whose only right answer is "right", so every typed code is
  // rejected.
  const Case cases[] = {
      // Three wrong captchas: three posts, the third reply's message.
      {{"a", "b", "c"}, "", 3, "代理登录失败：验证码不正确 第3次"},
      // A locked account is not retried.
      {{"a", "b", "c"}, "账号已锁定", 1, "代理登录失败：账号已锁定"},
      // Cancelling on the second prompt keeps the first rejection's message.
      {{"a", ""}, "", 1, "代理登录失败：验证码不正确 第1次"},
      // Cancelling at once.
      {{""}, "", 0, "代理登录失败：已取消手动输入验证码"},
  };
  for (const auto& c : cases) {
    FakeAgentOffice o{"boss01", "pw"};
    o.SetCaptchaAnswers({"right"});
    o.SetLockedMessage(c.locked);
    ScriptedCaptcha captcha(c.typed);
    Client cl = NewSiteClient("", "", "", "");
    auto r = AgentLogin(cl, ctx, o.BaseURL(), "boss01", "pw", opts);
    // A failed login returns a session with no uid and no password.
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.message(), c.error);
    EXPECT_EQ(o.LoginPosts(), c.posts);
    EXPECT_TRUE(r.value.UID.empty());
    EXPECT_TRUE(r.value.Password.empty());
  }

  // A wrong password is refused by the back office after it decrypted what was sent.
  office.SetCaptchaAnswers({"ok1"});
  // A wrong password ends the login after one post even though a second code is ready.
  ScriptedCaptcha captcha({"ok1", "ok1"});
  auto r = AgentLogin(client, ctx, office.BaseURL(), "boss01", "not-the-password", opts);
  EXPECT_EQ(r.err.message(), "代理登录失败：账号或密码错误");
  EXPECT_EQ(office.LastDecryptedPassword(), "not-the-password");
  EXPECT_EQ(office.LoginPosts(), 1);
}

TEST_F(AgentClientTest, LoginFailuresBeforeTheCaptcha) {
  ScriptedCaptcha captcha({"1234"});
  // A blank account or blank URL fails before any request reaches the office.
  EXPECT_EQ(AgentLogin(client, ctx, office.BaseURL(), "  ", "pw", opts).err.message(), "请填写代理账号和密码");
  EXPECT_EQ(AgentLogin(client, ctx, "", "a", "pw", opts).err.message(), "请填写代理账号和密码");
  EXPECT_EQ(office.Calls().size(), 0u);

  // The key is only on the site's front page: the two login pages are read first.
  office.SetKeyOnPages({"/"});
  // The key is on the front page only, and the login still succeeds after reading the login pages
  // first.
  office.SetCaptchaAnswers({"1234"});
  auto ok = AgentLogin(client, ctx, office.BaseURL(), "boss01", "p@ss 密码", opts);
  EXPECT_FALSE(ok.err) << ok.err.message();

  office.SetKeyOnPages({});
  auto none = AgentLogin(client, ctx, office.BaseURL(), "boss01", "p@ss 密码", opts);
  EXPECT_EQ(none.err.message(), "登录页没有取到公钥，站点结构可能变了");

  office.SetKeyOnPages({"/Member/Login?ReturnUrl=/Home/Index"});
  // A key that is found but not a usable PEM gives a format error carrying the parser's detail.
  office.SetPublicKeyPEM("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----");
  auto bad = AgentLogin(client, ctx, office.BaseURL(), "boss01", "p@ss 密码", opts);
  EXPECT_EQ(bad.err.message().rfind("公钥格式异常: ", 0), 0u) << bad.err.message();

  // With the hook removed and the office back to its own key, the login fails at the captcha
  // prompt.
  SetManualCaptchaHook(nullptr);
  office.SetPublicKeyPEM("");
  auto nohook = AgentLogin(client, ctx, office.BaseURL(), "boss01", "p@ss 密码", opts);
  EXPECT_EQ(nohook.err.message(), "界面未就绪，无法弹出验证码输入框；请稍后重试或重启软件");
}

TEST_F(AgentClientTest, RejectedFreshSessionIsReturnedWithTheError) {
  // A State of 0 from the session check makes the fresh login an error.
  office.SetVerifyState(0);
  ScriptedCaptcha captcha({"1234"});
  auto r = AgentLogin(client, ctx, office.BaseURL(), "boss01", "p@ss 密码", opts);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.message().rfind("登录接口返回成功，但会话立刻失效（State=0 会话异常（原文：", 0), 0u)
      << r.err.message();
  // The session is still returned with its uid beside the error.
  EXPECT_EQ(r.value.UID, office.UID());

  // State 4 counts as a live session.
  office.SetVerifyState(4);
  EXPECT_FALSE(verifyAgentSession(client, ctx, defaultUserAgent, r.value));
  // A session with no uid fails before any request.
  EXPECT_EQ(verifyAgentSession(client, ctx, defaultUserAgent, AgentSession{}).message(), "会话缺少 uid");
}

TEST_F(AgentClientTest, SessionFromBrowserCookieSendsThatCookieOnEveryRequest) {
  office.AcceptBrowserCookieToken("browser-tok");
  // A pasted command works as well as a bare cookie, and the cookie header value is taken out of
  // it.
  const std::string pasted =
      "curl 'https://x/Home/Index' -H 'accept: */*' -H 'cookie: token=browser-tok; __CF_BM = cfv; other=1'";
  auto r = AgentSessionFromCookie(client, ctx, office.BaseURL() + "/", pasted, opts);
  ASSERT_FALSE(r.err) << r.err.message();
  const AgentSession& s = r.value;
  EXPECT_EQ(s.UID, office.UID());
  EXPECT_EQ(s.LoginID, office.LoginID());
  EXPECT_EQ(s.Token, "browser-tok");
  // The __CF_BM field is read despite its case and the spaces around its equals sign.
  EXPECT_EQ(s.CFBM, "cfv");
  EXPECT_EQ(s.BrowserCookie, "token=browser-tok; __CF_BM = cfv; other=1");
  EXPECT_EQ(s.Message, "使用浏览器 Cookie");
  EXPECT_TRUE(s.Password.empty());
  // A cookie session is not checked against the member list, and it carries no password.
  EXPECT_TRUE(office.CallsTo("/Agent/LoadMember").empty());

  // Changing Token on a copy shows that the stored browser cookie, not the token, is what goes
  // out.
  AgentSession withToken = s;
  withToken.Token = "other-token";
  auto body = AgentQueryBets(client, ctx, {{"conData", "{}"}, {"startIndex", "0"}, {"rows", "500"}},
                             defaultUserAgent, withToken);
  ASSERT_FALSE(body.err) << body.err.message();
  EXPECT_EQ(AgentStateMessage(body.value).State, 1);
  auto q = office.CallsTo("/Betlist/QueryBetingByCondiction");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].Header("Cookie").rfind("token=browser-tok; __CF_BM = cfv; other=1", 0), 0u) << q[0].Header("Cookie");
  // The query form is sorted by name and URL-encoded.
  EXPECT_EQ(q[0].body, "conData=%7B%7D&rows=500&startIndex=0");

  // A cookie the back office does not know: the page has no uid.
  auto stale = AgentSessionFromCookie(client, ctx, office.BaseURL(), "token=old", opts);
  // A cookie the office does not know gives a page with no uid, and that is reported as expired.
  EXPECT_EQ(stale.err.message(), "这条 Cookie 没取到 uid（可能已过期）：请在浏览器里重新登录代理后台后再复制 Cookie");
  EXPECT_EQ(AgentSessionFromCookie(client, ctx, office.BaseURL(), "  ", opts).err.message(),
            "请填写站点地址和浏览器 Cookie");
}

TEST(AgentSessionTest, ReadersOfStateUidAndCookies) {
  struct StateCase {
    const char* body;
    std::int64_t state;
    const char* msg;
    bool relogin;
  };
  // State is read as "State" or "state". A textual State or a body that is not JSON reads as 0.
  // Messages are trimmed.
  const StateCase states[] = {
      {R"({"State":1,"Msg":" ok "})", 1, "ok", false},
      {R"({"state":4})", 4, "", false},
      {R"({"State":0})", 0, "", true},
      {R"({"State":-2,"Msg":"x"})", -2, "x", true},
      {R"({"State":1,"Msg":"请RELOGIN"})", 1, "请RELOGIN", true},
      {R"({"State":3,"Msg":"请重新登录"})", 3, "请重新登录", true},
      {R"({"State":"1"})", 0, "", true},  // a State given as text does not decode
      {"<html>", 0, "", true},
      // A member name in another encoding (GBK bytes) beside the State: the State still reads.
      {"{\"State\":1,\"Msg\":\"\",\"data\":{\"rows\":[{\"LoginName\":\"\xD5\xC5\xC8\xFD\"}]}}", 1, "", false},
      {"{\"State\":-2,\"Msg\":\" \xD5\xC5 \"}", -2, "\uFFFD\uFFFD", true},
  };
  for (const auto& c : states) {
    auto sm = AgentStateMessage(c.body);
    EXPECT_EQ(sm.State, c.state) << c.body;
    EXPECT_EQ(sm.Msg, c.msg) << c.body;
    // In these cases State 0 and -2 need a relogin, and so does a message containing RELOGIN or
    // 重新登录, whatever the State.
    EXPECT_EQ(AgentStateNeedsRelogin(sm.State, sm.Msg), c.relogin) << c.body;
  }

  // Field names ignore case, spaces around the name and value are trimmed, parts without an equals
  // sign are skipped, and a value keeps any later equals signs.
  EXPECT_EQ(cookieField("a=1; __CF_BM = v2 ;x", "__cf_bm"), "v2");
  EXPECT_EQ(cookieField("noeq; token=t=1", "token"), "t=1");
  EXPECT_EQ(cookieField("a=1", "token"), "");

  const std::string hex = "0123456789abcdef0123456789ABCDEF";
  AgentLoginResponse r;
  // The blank uid parameter is passed over and the 32-hex agentId is used.
  r.Url = "/Home/Index?uid=%20&agentId=" + hex;
  EXPECT_EQ(parseAgentUID(r), hex);
  r.Url = "/Home/Index";
  r.Info = R"({"Id":")" + hex + R"("})";
  EXPECT_EQ(parseAgentUID(r), hex);
  r.Info.clear();
  r.Url = "/x/" + hex;
  EXPECT_EQ(parseAgentUID(r), hex);
  // The id after uid= wins over the earlier bare 32-hex run, and it is returned lowercased.
  EXPECT_EQ(uidFromPage("id 11111111111111111111111111111111 link uid=" + hex), ToLowerASCII(hex));

  AgentSession s{"u", "l", "t", "c", "", "", "http://o", "a", "secret", "2026-01-02 03:04:05", "m"};
  std::string json = MarshalAgentSession(s);
  // The raw cookie is not written to the stored JSON. Here it is empty, so the round trip still
  // compares equal.
  EXPECT_EQ(json.find("raw_cookie"), std::string::npos);
  auto back = ParseAgentSession(json);
  ASSERT_FALSE(back.err);
  EXPECT_EQ(back.value, s);
  // Without a raw cookie, the header is built from the token and the cf_bm value.
  EXPECT_EQ(agentCookieHeader(s), "token=t; __cf_bm=c");
  s.RawCookie = " Cookie: a=1; token=t ";
  // A raw cookie replaces the built header once its "Cookie:" prefix and padding are stripped.
  EXPECT_EQ(agentCookieHeader(s), "a=1; token=t");
}

}  // namespace
}  // namespace vo28::api
