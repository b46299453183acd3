// Outside input that must neither crash the client, nor be misread, nor leak a secret: proxy
// texts with passwords, pasted cookies spanning lines, cookies that "never expire", answers
// nested without end, numbers out of range, damaged stored sessions.
#include <gtest/gtest.h>

#include <string>

#include "api/agent_session.h"
#include "api/cookie_jar.h"
#include "api/http_client.h"
#include "api/json_members.h"
#include "api/json_values.h"
#include "api/login_answer.h"
#include "api/placebet.h"
#include "api/proxy.h"
#include "api/site_request.h"
#include "core/context.h"
#include "core/time_source.h"
#include "kit/fake_site.h"

namespace vo28::api {
namespace {

using testkit::FakeSite;

std::string nested(const std::string& open, const std::string& inner, const std::string& close, int depth) {
  std::string s;
  s.reserve((open.size() + close.size()) * depth + inner.size());
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(ProxySecrets, ARefusedProxyTextNeverShowsItsPassword) {
  struct Case {
    const char* text;
    const char* shown;  // what the error may quote instead
  };
  const Case cases[] = {
      {"socks5://user:S3cretPw@bad host:1080", "socks5://user:xxxxx@bad host:1080"},
      {"http://user:S3cretPw@proxy.example:80{", "http://user:xxxxx@proxy.example:80{"},
      {"user:S3cretPw@10.0.0.1:abc", "socks5://user:xxxxx@10.0.0.1:abc"},
      {"socks5://user:S3cretPw%zz@10.0.0.1:1080", ""},
  };
  for (const auto& c : cases) {
    auto p = ParseProxy(c.text);
    ASSERT_TRUE(p.err) << c.text;
    EXPECT_EQ(p.err.message().find("S3cretPw"), std::string::npos) << p.err.message();
    EXPECT_EQ(p.err.message().rfind("代理地址无法解析: ", 0), 0u) << p.err.message();
    if (*c.shown) {
      EXPECT_NE(p.err.message().find(c.shown), std::string::npos) << p.err.message();
    }
  }

  // Every request of an account with such a proxy fails with that text: still no password.
  FakeSite site;
  site.Reply("/x", 200, "ok");
  Client client = NewSiteClient("socks5://user:S3cretPw@bad host:1080", "", "", site.URL());
  Request r;
  r.url = site.URL() + "/x";
  auto res = client.Do(Context::Background(), r);
  ASSERT_TRUE(res.err);
  EXPECT_EQ(res.err.message().find("S3cretPw"), std::string::npos) << res.err.message();
  EXPECT_TRUE(site.Requests().empty());
}

TEST(HeaderInjection, ALineBreakInAHeaderRefusesTheRequestBeforeItIsSent) {
  FakeSite site;
  site.Reply("/x", 200, "ok");
  // A cookie pasted as several header lines keeps everything after "Cookie:", line breaks too.
  const std::string pasted = "Cookie: token=abc\r\nX-Smuggled: 1";
  Client client = NewSiteClient("", pasted, "", site.URL());
  Request r;
  r.url = site.URL() + "/x";
  auto res = client.Do(Context::Background(), r);
  ASSERT_TRUE(res.err);
  EXPECT_NE(res.err.message().find("invalid header field value for \"Cookie\""), std::string::npos)
      << res.err.message();

  // The same for a key typed with a line break and for a caller's own header.
  Client plain = NewClient();
  Request k;
  k.url = site.URL() + "/x";
  k.header.Set("X-API-Key", "key\nX-Smuggled: 1");
  auto kr = plain.Do(Context::Background(), k);
  ASSERT_TRUE(kr.err);
  EXPECT_NE(kr.err.message().find("invalid header field value for \"X-API-Key\""), std::string::npos);
  EXPECT_TRUE(site.Requests().empty());

  // Every other control character is refused too: a bare CR, 0x01, DEL.
  for (const std::string bad : {std::string("a\rb"), std::string("a\x01b"), std::string("a\x7f"), std::string("\0x", 2)}) {
    Request h;
    h.url = site.URL() + "/x";
    h.header.Set("X-Note", bad);
    auto hr = plain.Do(Context::Background(), h);
    ASSERT_TRUE(hr.err) << ::testing::PrintToString(bad);
    EXPECT_NE(hr.err.message().find("invalid header field value for \"X-Note\""), std::string::npos)
        << hr.err.message();
  }
  EXPECT_TRUE(site.Requests().empty());

  // Tabs and non-ASCII text stay allowed.
  Request ok;
  ok.url = site.URL() + "/x";
  ok.header.Set("X-Note", "a\tb 中文");
  auto okr = plain.Do(Context::Background(), ok);
  ASSERT_FALSE(okr.err) << okr.err.message();
  ASSERT_EQ(site.Requests().size(), 1u);
  EXPECT_EQ(site.Requests()[0].Header("X-Note"), "a\tb 中文");
}

TEST(CookieJarExpiry, CookiesThatNeverExpireStayInTheJar) {
  CookieJar jar;
  auto u = ParseURL("https://site.example/Member/Login");
  ASSERT_FALSE(u.err);
  jar.SetCookies(u.value, {"token=t1; Path=/; Expires=Fri, 31 Dec 9999 23:59:59 GMT",
                           "__cf_bm=c1; Path=/; Max-Age=99999999999",
                           "keep=k1; Path=/; Max-Age=9223372036854775807",
                           "gone=g1; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"});
  auto home = ParseURL("https://site.example/");
  EXPECT_EQ(jar.Header(home.value), "token=t1; __cf_bm=c1; keep=k1");
  WallTime d{};
  ASSERT_TRUE(ParseCookieDate("Fri, 31 Dec 9999 23:59:59 GMT", d));
  EXPECT_GT(d, std::chrono::system_clock::now() + std::chrono::hours(24 * 365 * 200));
}

// The date of 1 Jan 2026 00:00:00 UTC plus `secs`.
WallTime at2026(std::int64_t secs = 0) { return WallTime{} + std::chrono::seconds(1767225600 + secs); }

TEST(CookieDates, ReadLikeRFC6265AndNeverOverflow) {
  using std::chrono::seconds;
  struct Case {
    const char* text;
    bool ok;
    std::int64_t unix_seconds;  // when ok
  };
  const Case cases[] = {
      {"Wed, 21 Oct 2015 07:28:00 GMT", true, 1445412480},
      {"Sunday, 06-Nov-94 08:49:37 GMT", true, 784111777},
      {"Sun Nov  6 8:9:7 1994", true, 784109347},
      {"Thu, 29 Feb 2024 23:59:59 GMT", true, 1709251199},
      // A run of digits before the day is no day and no year; it is skipped, not summed.
      {"12345678901 Wed, 21 Oct 2015 07:28:00 GMT", true, 1445412480},
      {"99999999999999999999999 21 Oct 2015 07:28:00", true, 1445412480},
      {"21 Oct 99999999999 2015 07:28:00", true, 1445412480},
      // Dates that do not exist are no dates, they do not roll over into the next month.
      {"Thu, 31 Feb 2000 00:00:00 GMT", false, 0},
      {"Thu, 29 Feb 2100 00:00:00 GMT", false, 0},
      {"31 Apr 2030 10:00:00", false, 0},
      {"32 Jan 2030 10:00:00", false, 0},
      {"0 Jan 2030 10:00:00", false, 0},
      // A time field is one or two digits and nothing else (the seconds may carry a tail).
      {"21 Oct 2015 1a:2:3", false, 0},
      {"21 Oct 2015 1:2a:3", false, 0},
      {"21 Oct 2015 001:02:03", false, 0},
      {"21 Oct 2015 01:02:003", false, 0},
      {"21 Oct 2015 :02:03", false, 0},
      {"21 Oct 2015 1:2:3GMT", true, 1445389323},
      {"21 Oct 2015 24:00:00", false, 0},
      {"21 Oct 1600 00:00:00", false, 0},
      {"21 Oct 2015", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WallTime d{};
    ASSERT_EQ(ParseCookieDate(c.text, d), c.ok);
    if (c.ok) EXPECT_EQ(d, WallTime{} + seconds(c.unix_seconds));
  }

  // Both ends are clamped: the far past stays in the past, the far future in the future.
  WallTime early{}, late{};
  ASSERT_TRUE(ParseCookieDate("Thu, 01 Jan 1601 00:00:00 GMT", early));
  ASSERT_TRUE(ParseCookieDate("Fri, 31 Dec 9999 23:59:59 GMT", late));
  EXPECT_LT(early, WallTime{});
  EXPECT_GT(late, at2026() + std::chrono::hours(24 * 365 * 200));
}

TEST(CookieDates, PastDatesDeleteUnreadableDatesLeaveASessionCookie) {
  VirtualTime vt(at2026());
  CookieJar jar(vt);
  const auto home = ParseURL("https://site.example/");
  ASSERT_FALSE(home.err);
  jar.SetCookies(home.value, {"sid=1; Path=/", "old=1; Path=/", "digits=1; Path=/"});
  ASSERT_EQ(jar.Header(home.value), "sid=1; old=1; digits=1");
  // The usual deletion cookie, dated 1601, and a past date behind a long run of digits.
  jar.SetCookies(home.value, {"sid=1; Path=/; Expires=Thu, 01 Jan 1601 00:00:00 GMT",
                              "old=1; Path=/; Expires=Mon, 01 Jan 1653 00:00:00 GMT",
                              "digits=1; Path=/; Expires=12345678901 Wed, 21 Oct 2015 07:28:00 GMT"});
  EXPECT_EQ(jar.Header(home.value), "");

  // An Expires that is no date is ignored: the cookie lives for the session.
  jar.SetCookies(home.value, {"feb=1; Path=/; Expires=Thu, 31 Feb 2000 00:00:00 GMT",
                              "t=1; Path=/; Expires=Wed, 21 Oct 2015 1a:2:3 GMT"});
  auto kept = jar.Cookies(home.value);
  ASSERT_EQ(kept.size(), 2u);
  for (const auto& c : kept) EXPECT_FALSE(c.persistent) << c.name;
  vt.SetWall(at2026(3600LL * 24 * 365 * 100));
  EXPECT_EQ(jar.Header(home.value), "feb=1; t=1");

  // A far-future date keeps the cookie however far the clock moves in our lifetime.
  jar.SetCookies(home.value, {"keep=1; Path=/; Expires=Fri, 31 Dec 9999 23:59:59 GMT"});
  EXPECT_EQ(jar.Header(home.value), "feb=1; t=1; keep=1");
}

TEST(AnswerNumbers, AStateOutOfRangeNeverProvesASession) {
  // A State that is no 64-bit integer does not decode, so it proves nothing (it must not wrap
  // around to a harmless value).
  for (const char* body : {R"({"State":18446744073709551615,"Msg":"ok"})", R"({"State":1e300})",
                           R"({"State":-1e300})", R"({"State":9.3e18})"}) {
    EXPECT_FALSE(businessResponseOK(body)) << body;
  }
  EXPECT_TRUE(businessResponseOK(R"({"State":1.0,"Msg":"ok"})"));
  EXPECT_TRUE(businessResponseOK(R"({"State":9223372036854775807})"));
}

TEST(DeepAnswers, NestingWithoutEndIsRefusedInsteadOfExhaustingTheStack) {
  const int deep = 300000;
  // The logout id searched under data at any depth.
  const std::string login = nested(R"({"data":)", R"({"Id":7})", "}", deep);
  EXPECT_EQ(ParseMemberLogoutID(login), "");
  EXPECT_FALSE(LoginSuccess(login));
  EXPECT_FALSE(LoginNeedsPasswordChange(nested(R"({"Url":"x","a":)", "1", "}", deep)));
  EXPECT_FALSE(businessResponseOK(nested(R"({"a":)", "1", "}", deep)));

  // A confirm-bet answer with a deep member is a failure, never a success.
  const std::string confirm = R"({"succeed":1,"x":)" + nested("[", "1", "]", deep) + "}";
  auto cr = ParseConfirmBetResult(confirm);
  EXPECT_FALSE(cr.Success);
  EXPECT_TRUE(ParseConfirmBetAcceptedOdds(confirm).empty());
  EXPECT_TRUE(ParsePlaceBetOddsRows(nested("[", R"({"KeyCode":"DX1","Odds":1.98})", "]", deep)).err);

  // Record-style readers refuse it with an error.
  auto pj = jsonm::Parse(nested("[", "", "]", deep));
  ASSERT_TRUE(pj.err);
  EXPECT_EQ(pj.err.message(), "json: exceeded max depth");
  AgentLoginResponse reply;
  EXPECT_TRUE(DecodeAgentLoginResponse(nested(R"({"LoginInfo":)", "1", "}", deep), reply));

  // Brackets inside texts do not count, and ordinary nesting reads as before.
  EXPECT_FALSE(jsonNestedTooDeep(R"({"a":")" + std::string(5000, '[') + R"("})"));
  EXPECT_EQ(ParseMemberLogoutID(nested(R"({"data":)", R"({"Id":" 77 "})", "}", 50)), "77");
  EXPECT_EQ(ParseMemberLogoutID(R"({"data":{"x":1},"Data":{"MemberId":1024}})"), "1024");
}

TEST(AgentSessionSecrets, ADamagedStoredSessionIsNotEchoedInTheError) {
  AgentSession s;
  s.UID = "0123456789abcdef0123456789abcdef";
  s.Token = "TOKENSECRET";
  s.Password = "PwSecret";
  std::string stored = MarshalAgentSession(s);
  for (std::string damaged : {stored.substr(0, stored.size() - 3), "x" + stored}) {
    auto r = ParseAgentSession(damaged);
    ASSERT_TRUE(r.err);
    for (const char* secret : {"0123456789abcdef", "TOKENSECRET", "PwSecret"}) {
      EXPECT_EQ(r.err.message().find(secret), std::string::npos) << r.err.message();
    }
  }
  auto back = ParseAgentSession(stored);
  ASSERT_FALSE(back.err) << back.err.message();
  EXPECT_EQ(back.value, s);
}

}  // namespace
}  // namespace vo28::api
