// Member login against the fake member site over loopback: cookie reuse, priming, the captcha
// paths with their fallbacks and the block, the captcha passes and the logout.
#include <gtest/gtest.h>

#include <future>

#include "api/member_login.h"
#include "core/context.h"
#include "core/time_source.h"
#include "kit/fake_site_member_ops.h"
#include "support/on_exit.h"

namespace vo28::api {
namespace {

using testkit::FakeMemberSite;
using testkit::FakeSite;
using testkit::RecordedRequest;
using namespace std::chrono_literals;

// Turns recorded requests into "METHOD path" strings so that a whole request sequence can be
// compared in one assertion.
std::vector<std::string> paths(const std::vector<RecordedRequest>& reqs) {
  std::vector<std::string> out;
  for (const auto& r : reqs) out.push_back(r.method + " " + r.path);
  return out;
}

std::vector<RecordedRequest> onPath(const std::vector<RecordedRequest>& reqs, const std::string& path) {
  std::vector<RecordedRequest> out;
  for (const auto& r : reqs) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

class MemberLogin : public ::testing::Test {
 protected:
  // The prompt records each image it is shown and hands out the queued answers one by one. Once
  // the queue is empty it returns an empty string, which the login treats as a cancelled prompt
  // (see the first case of PassesEndOnCancelWrongCaptchaAndWrongPassword).
  void SetUp() override {
    SetManualCaptchaHook([this](const std::string& image) {
      images.push_back(image);
      if (typed.empty()) return std::string();
      auto t = typed.front();
      typed.erase(typed.begin());
      return t;
    });
  }
  void TearDown() override { SetManualCaptchaHook(nullptr); }

  RequestOptions opts(std::string cookie = "") {
    // The Referer is the site URL with a trailing slash and the Origin is the URL without one;
    // these are the values the POST checks expect.
    return RequestOptions{std::move(cookie), std::string(defaultUserAgent), fake.URL() + "/", fake.URL()};
  }
  Result<LoginOutcome> login(const RequestOptions& o) {
    // The "JND282" lottery type is what shows up as `lotteryType=JND282` in the quota query when a
    // stored cookie is checked.
    return LoginWithAutoCaptcha(client, Context::Background(), fake.URL(), fake.account, fake.password, "JND282", o);
  }

  FakeSite site;
  FakeMemberSite fake{site};
  Client client = NewClient();
  std::vector<std::string> typed;   // what the operator types, pass by pass
  std::vector<std::string> images;  // what the prompt was shown
};

TEST_F(MemberLogin, LiveStoredCookieIsReusedWithOneQuotaRequest) {
  // This builds "token=tok-live-1; __cf_bm=bm1", and that header is sent unchanged on the single
  // quota request.
  auto r = login(opts(CookieHeader(FakeMemberSite::kLiveToken, "bm1")));
  ASSERT_TRUE(r.ok()) << r.err.message();
  EXPECT_EQ(r.value.Code, "__COOKIE_REUSE_OK__");
  ASSERT_TRUE(r.value.Resp);
  EXPECT_NE(r.value.Resp->body.find("\"State\":1"), std::string::npos);
  auto reqs = site.Requests();
  ASSERT_EQ(paths(reqs), std::vector<std::string>{"GET /PlaceBet/QueryResult"});
  EXPECT_EQ(reqs[0].query, "lotteryType=JND282");
  EXPECT_EQ(reqs[0].Header("Cookie"), "token=tok-live-1; __cf_bm=bm1");
  EXPECT_EQ(reqs[0].Header("X-Requested-With"), "XMLHttpRequest");
  EXPECT_TRUE(images.empty());
}

TEST_F(MemberLogin, DeadStoredCookieLogsInWithCaptchaCarryingThatCookie) {
  // Both ways of reporting a dead cookie, a login page or an expired answer, must lead to the same
  // captcha login.
  for (auto mode : {FakeMemberSite::Quota::LoginPage, FakeMemberSite::Quota::Expired}) {
    site.ClearRequests();
    fake.SetQuota(mode);
    // The spaces around the typed code are trimmed, and that is why the outcome Code is exactly
    // "4821".
    typed = {" 4821 "};
    const std::string stored = "token=tok-old; __cf_bm=bm-old";
    auto r = login(opts(stored));
    ASSERT_TRUE(r.ok()) << r.err.message();
    EXPECT_EQ(r.value.Code, "4821");
    ASSERT_TRUE(r.value.Resp);
    EXPECT_TRUE(LoginSuccess(r.value.Resp->body));
    EXPECT_EQ(ParseMemberLogoutID(r.value.Resp->body), "1024");
    auto reqs = site.Requests();
    EXPECT_EQ(paths(reqs), (std::vector<std::string>{"GET /PlaceBet/QueryResult", "GET /", "GET /Free/VCode",
                                                     "POST /Member/AjaxLogin"}));
    // The captcha fetch and the POST must both begin with the stored cookie; rfind(stored, 0) == 0
    // is a prefix check.
    for (const auto& req : {reqs[2], reqs[3]}) {
      EXPECT_EQ(req.Header("Cookie").rfind(stored, 0), 0u) << req.path << ": " << req.Header("Cookie");
    }
    EXPECT_EQ(images.back(), fake.image);
    // After the login the jar holds the live token from the site, not the dead one from the
    // options.
    EXPECT_EQ(client.ExtractCookieFields(fake.URL()).first, FakeMemberSite::kLiveToken);
  }
  fake.SetQuota(FakeMemberSite::Quota::Live);  // live again, yet the stored cookie above is a dead one
}

TEST_F(MemberLogin, WithoutStoredCookieTheCaptchaCarriesThePrimedCookies) {
  typed = {"4821"};
  auto r = login(opts());
  ASSERT_TRUE(r.ok()) << r.err.message();
  auto reqs = site.Requests();
  ASSERT_EQ(paths(reqs), (std::vector<std::string>{"GET /", "GET /Free/VCode", "POST /Member/AjaxLogin"}));
  // The options' cookie first, then the jar's own cookies for the site.
  EXPECT_EQ(reqs[1].Header("Cookie"), "token=tok-prime; __cf_bm=bm-prime; token=tok-prime; __cf_bm=bm-prime");
  const auto& post = reqs[2];
  EXPECT_EQ(post.Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
  EXPECT_EQ(post.Header("X-Requested-With"), "XMLHttpRequest");
  EXPECT_EQ(post.Header("Accept"), "application/json, text/javascript, */*; q=0.01");
  EXPECT_EQ(post.Header("Referer"), fake.URL() + "/");
  EXPECT_EQ(post.Header("Origin"), fake.URL());
  EXPECT_EQ(post.Header("User-Agent"), defaultUserAgent);
  EXPECT_EQ(post.body, "account=member01&code=4821&password=secret");
  // The cache-busting query is "_=0." followed by exactly 16 characters, so the total length is 4
  // + 16 = 20.
  ASSERT_EQ(post.query.size(), std::string("_=0.").size() + 16) << post.query;
  EXPECT_EQ(post.query.rfind("_=0.", 0), 0u);
  // The priming page is asked for as a browser would.
  EXPECT_EQ(reqs[0].Header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(reqs[0].Header("Sec-Fetch-Mode"), "navigate");
  EXPECT_EQ(reqs[1].Header("Accept"), "application/json, text/javascript, */*; q=0.01");
  EXPECT_EQ(reqs[1].Header("Sec-Fetch-Dest"), "document");
}

TEST_F(MemberLogin, PassesEndOnCancelWrongCaptchaAndWrongPassword) {
  // Cancelled in pass 1.
  typed = {};
  // With no typed answer the first prompt already returns empty. The login gives up before posting
  // and reports the cancellation text.
  auto cancelled = login(opts());
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.err.message(), "手动输入验证码后仍未登录成功。站点返回：已取消手动输入验证码");
  EXPECT_EQ(onPath(site.Requests(), "/Member/AjaxLogin").size(), 0u);

  // A wrong captcha three times: three passes, the third answer is the reason.
  site.ClearRequests();
  // Only three passes are made, so the fourth, correct answer is never used, and the reply to
  // "3333" becomes the error.
  typed = {"1111", "2222", "3333", "4821"};
  auto wrong = login(opts());
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.err.message(), "手动输入验证码后仍未登录成功。站点返回：{\"State\":0,\"Msg\":\"验证码错误，请重新输入\"}");
  auto posts = onPath(site.Requests(), "/Member/AjaxLogin");
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[2].body, "account=member01&code=3333&password=secret");

  // A wrong password stops after pass 1; so does a locked account.
  for (bool lockedAccount : {false, true}) {
    site.ClearRequests();
    fake.locked = lockedAccount;
    // A second answer is queued only to show that it is not used: one POST is made either way.
    typed = {"4821", "4821"};
    auto r = LoginWithAutoCaptcha(client, Context::Background(), fake.URL(), fake.account,
                                  lockedAccount ? fake.password : "bad", "JND282", opts());
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.err.message().find(lockedAccount ? "锁定" : "密码错误"), std::string::npos) << r.err.message();
    EXPECT_EQ(onPath(site.Requests(), "/Member/AjaxLogin").size(), 1u);
  }
}

TEST_F(MemberLogin, NoPromptInstalledIsAnError) {
  // If no prompt is installed, the login fails with the UI-not-ready message instead of trying
  // anything else.
  SetManualCaptchaHook(nullptr);
  auto r = login(opts());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err.message(), "界面未就绪，无法弹出验证码输入框；请稍后重试或重启软件");
}

TEST_F(MemberLogin, LoginAskingForPasswordChange) {
  fake.mustChangePassword = true;
  typed = {"4821"};
  auto r = login(opts());
  ASSERT_TRUE(r.ok()) << r.err.message();
  EXPECT_TRUE(LoginNeedsPasswordChange(r.value.Resp->body));
}

TEST_F(MemberLogin, CaptchaPathFallsBackAfter404) {
  fake.Queue("/Free/VCode", {404, "nope"});
  // The 404 on the first captcha path sends the fetch on to the next spelling, which serves the
  // image.
  fake.Queue("/Free/vcode", {200, fake.image, {}, "image/png"});
  auto r = GetVCode(client, Context::Background(), fake.URL() + "/", opts());
  ASSERT_TRUE(r.ok()) << r.err.message();
  EXPECT_EQ(r.value.body, fake.image);
  EXPECT_EQ(paths(site.Requests()), (std::vector<std::string>{"GET /Free/VCode", "GET /Free/vcode"}));
}

TEST_F(MemberLogin, Captcha403IsASiteBlockWithItsExplanation) {
  struct Case {
    FakeMemberSite::Answer answer;
    std::string startsWith;
  };
  const std::string challenge = "获取验证码失败：站点 CDN 人机校验拦截（HTTP 403 · Cloudflare Challenge）";
  const std::string exitIP = "获取验证码失败：站点拒绝访问（HTTP 403）：当前网络出口 IP 很可能被站点限制了";
  const std::string plain = "获取验证码失败：站点拒绝访问（HTTP 403）。请先用浏览器打开该站点确认能否正常进入";
  // Detection follows the server's answer. A challenge page body or a cf-mitigated header means a
  // CDN challenge. An openresty body, or a Server header that names Cloudflare even with padding
  // spaces and a different case, points to the exit IP. Anything else gets the plain text.
  for (const auto& c : std::vector<Case>{
           {{403, "<html>Just a moment...</html>", {}, "text/html"}, challenge},
           {{403, "x", {{"cf-mitigated", "challenge"}}, "text/html"}, challenge},
           {{403, "<center>openresty</center>", {}, "text/html"}, exitIP},
           {{403, "denied", {{"Server", " Cloudflare "}}, "text/html"}, exitIP},
           {{403, "denied", {}, "text/html"}, plain},
       }) {
    site.ClearRequests();
    fake.Queue("/Free/VCode", c.answer);
    typed = {"4821"};
    auto r = login(opts());
    ASSERT_FALSE(r.ok());
    const auto* blocked = r.err.As<BlockedError>();
    ASSERT_NE(blocked, nullptr) << r.err.message();
    EXPECT_EQ(blocked->Status, 403);
    EXPECT_EQ(blocked->Msg.rfind(c.startsWith, 0), 0u) << blocked->Msg;
    EXPECT_EQ(r.err.message(), "手动输入验证码后仍未登录成功。站点返回：" + blocked->Msg);
    // A 403 ends the login at once: there is no retry, no fallback to other captcha paths, and the
    // operator is never prompted.
    EXPECT_EQ(onPath(site.Requests(), "/Free/VCode").size(), 1u);
    EXPECT_EQ(onPath(site.Requests(), "/Free/vcode").size(), 0u);
    EXPECT_TRUE(images.empty());
  }
}

TEST_F(MemberLogin, Captcha5xxWaitsHalfASecondThenASecondThenMovesOn) {
  VirtualTime vt;
  // Three 500s on the first path are followed by success on the second, so both backoff waits can
  // be timed with virtual time.
  for (int i = 0; i < 3; ++i) fake.Queue("/Free/VCode", {500, "boom"});
  fake.Queue("/Free/vcode", {200, fake.image, {}, "image/png"});
  auto [ctx, cancel] = WithCancel(Context::Background(vt));
  auto fut = std::async(std::launch::async, [&, c = ctx] { return GetVCode(client, c, fake.URL(), opts()); });
  // Declared after the future, so it runs first: a failed check must not leave the request
  // parked on a clock that nothing advances any more while the future's destructor joins it.
  testsupport::OnExit release([cancel = cancel] { cancel(); });
  ASSERT_TRUE(vt.WaitForSleepers(1));
  EXPECT_EQ(site.Requests().size(), 1u);
  // At 499ms the retry is still asleep; at 500ms the second request goes out.
  vt.Advance(499ms);
  EXPECT_EQ(vt.Sleepers(), 1);
  vt.Advance(1ms);
  ASSERT_TRUE(site.WaitForRequests(2));
  ASSERT_TRUE(vt.WaitForSleepers(1));
  // The second wait is one second: at 999ms there are still only two requests, and at 1000ms the
  // third one fires.
  vt.Advance(999ms);
  EXPECT_EQ(vt.Sleepers(), 1);
  EXPECT_EQ(site.Requests().size(), 2u);
  vt.Advance(1ms);
  auto r = fut.get();  // the third 500 moves on to the next path at once
  ASSERT_TRUE(r.ok()) << r.err.message();
  EXPECT_EQ(paths(site.Requests()),
            (std::vector<std::string>{"GET /Free/VCode", "GET /Free/VCode", "GET /Free/VCode", "GET /Free/vcode"}));
}

TEST_F(MemberLogin, CaptchaAllPathsFailingGivesTheLastError) {
  // A 405 on every path: five paths give five requests, one each, so a 405 is not retried on the
  // same path.
  for (const char* p : {"/Free/VCode", "/Free/vcode", "/free/vcode", "/Member/VCode", "/member/vcode"}) {
    fake.Queue(p, {405, "no"});
  }
  auto r = GetVCode(client, Context::Background(), fake.URL(), opts());
  ASSERT_FALSE(r.ok());
  // The error and the value both come from the last path tried, with its status kept and its body
  // left empty.
  EXPECT_EQ(r.err.message(), "GetVCode: HTTP 405 Method Not Allowed");
  EXPECT_EQ(r.value.status, 405);
  EXPECT_TRUE(r.value.body.empty());
  EXPECT_EQ(site.Requests().size(), 5u);
}

TEST_F(MemberLogin, PrimingStopsAtTheFirstUsablePage) {
  // The spaces around the URL are trimmed, and the first page that answers usefully ends the
  // priming.
  EXPECT_TRUE(PrimeSession(client, Context::Background(), " " + fake.URL() + "/ ", opts()).ok());
  EXPECT_EQ(paths(site.Requests()), std::vector<std::string>{"GET /"});

  site.ClearRequests();
  for (const char* p : {"/", "/Home/Index", "/Member/Login"}) {
    // Two 403s per path on three paths give the six requests checked below, so each page is tried
    // twice before the next one.
    for (int i = 0; i < 2; ++i) fake.Queue(p, {403, "blocked", {{"cf-ray", "abc"}}});
  }
  auto err = PrimeSession(client, Context::Background(), fake.URL(), opts());
  EXPECT_EQ(err.message(), "PrimeSession failed");
  EXPECT_EQ(site.Requests().size(), 6u);

  site.ClearRequests();
  // The expected message names the 502 and not the 403s that came last, so a later 403 does not
  // replace a 5xx reported earlier.
  fake.Queue("/", {502, "bad"});
  fake.Queue("/", {403, "blocked"});
  fake.Queue("/Home/Index", {503, "down"});
  fake.Queue("/Home/Index", {502, "bad"});
  for (int i = 0; i < 2; ++i) fake.Queue("/Member/Login", {403, "blocked"});
  err = PrimeSession(client, Context::Background(), fake.URL(), opts());
  EXPECT_EQ(err.message(), "PrimeSession HTTP 502 Bad Gateway");

  // An unclosed IPv6 bracket makes the URL invalid, and priming fails without needing any answer
  // from the site.
  EXPECT_FALSE(PrimeSession(client, Context::Background(), "http://[::1", opts()).ok());
}

TEST_F(MemberLogin, Logout) {
  // An id that is blank after trimming is refused before any request is sent.
  auto blank = MemberLogout(client, Context::Background(), fake.URL(), "  ", opts());
  EXPECT_EQ(blank.err.message(), "member logout id empty");
  EXPECT_TRUE(site.Requests().empty());

  // The trailing slash on the base and the spaces around the id are both dropped, which gives
  // /Member/Logout?id=77 with the options' cookie as it is.
  auto r = MemberLogout(client, Context::Background(), fake.URL() + "/", " 77 ", opts("token=t"));
  ASSERT_TRUE(r.ok()) << r.err.message();
  auto reqs = site.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/Member/Logout");
  EXPECT_EQ(reqs[0].query, "id=77");
  EXPECT_EQ(reqs[0].Header("Cookie"), "token=t");
}

// The setter returns the previous flag. The test ends by setting it back to true, so the
// interactive default is left as it was found.
TEST(CaptchaInteractive, SwapReturnsThePreviousValue) {
  EXPECT_TRUE(CaptchaInteractive());
  EXPECT_TRUE(SetCaptchaInteractive(false));
  EXPECT_FALSE(CaptchaInteractive());
  EXPECT_FALSE(SetCaptchaInteractive(true));
  EXPECT_TRUE(CaptchaInteractive());
}

}  // namespace
}  // namespace vo28::api
