// Pure rules of the HTTP layer: proxy texts, cookie texts, the jar, answer judgements.
#include <gtest/gtest.h>

#include <cerrno>

#include "api/cookie_jar.h"
#include "api/http_client.h"
#include "api/proxy.h"
#include "api/site_request.h"
#include "api/transport.h"
#include "core/context.h"

namespace vo28::api {
namespace {

URLParts U(const std::string& url) { return ParseURL(url).value; }

TEST(ParseProxy, TextsAndKeys) {
  struct Case {
    std::string text;
    std::string key;  // empty: no proxy
    std::string err;
  } cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"1.2.3.4:1080", "socks5://1.2.3.4:1080", ""},
      {"SOCKS5://h:1", "socks5://h:1", ""},
      {"socks5h://u:p@h:1", "socks5h://u:p@h:1", ""},
      {"socks://h:9", "socks://h:9", ""},
      {"http://u:p%40x@proxy.local:3128", "http://u:p%40x@proxy.local:3128", ""},
      {"https://proxy.local", "https://proxy.local", ""},
      {"ftp://h:21", "", "不支持的代理类型 \"ftp\"（支持 socks5 / http / https）"},
      {"socks5://", "", "代理地址缺少 主机:端口"},
      {"http://h:abc", "", "代理地址无法解析: parse \"http://h:abc\": invalid port \":abc\" after host"},
      {"http://a b:1", "", "代理地址无法解析: parse \"http://a b:1\": invalid character \" \" in host name"},
  };
  for (const auto& c : cases) {
    auto r = ParseProxy(c.text);
    EXPECT_EQ(r.err ? r.err.message() : "", c.err) << c.text;
    if (c.err.empty()) {
      ASSERT_EQ(r.value.has_value(), !c.key.empty()) << c.text;
      if (r.value) EXPECT_EQ(transportKey(r.value), c.key) << c.text;
    }
  }
  EXPECT_EQ(transportKey(std::nullopt), "direct");
}

TEST(ParseProxy, SameCredentialsShareOneTransportOthersGetTheirOwn) {
  auto a = transportFor(ParseProxy("socks5://u:p1@10.0.0.1:1080").value);
  auto b = transportFor(ParseProxy("socks5://u:p1@10.0.0.1:1080").value);
  auto c = transportFor(ParseProxy("socks5://u:p2@10.0.0.1:1080").value);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(transportFor(ParseProxy("10.0.0.1:1080").value), transportFor(ParseProxy("socks5://10.0.0.1:1080").value));
}

TEST(EnvProxy, SchemesLoopbackAndNoProxy) {
  EnvProxy env("proxy.local:3128", "https://sp.local", "internal.example, .corp.example,10.1.0.0/16,*.wild.example");
  EXPECT_EQ(env.ProxyFor(U("http://a.example/x")), "http://proxy.local:3128");
  EXPECT_EQ(env.ProxyFor(U("https://a.example/x")), "https://sp.local:443");
  EXPECT_EQ(env.ProxyFor(U("http://127.0.0.1:8080/")), "");
  EXPECT_EQ(env.ProxyFor(U("http://localhost/")), "");
  EXPECT_EQ(env.ProxyFor(U("http://internal.example/")), "");
  EXPECT_EQ(env.ProxyFor(U("http://db.internal.example/")), "");
  // A suffix only counts on a label boundary.
  EXPECT_EQ(env.ProxyFor(U("http://notinternal.example/")), "http://proxy.local:3128");
  EXPECT_EQ(env.ProxyFor(U("http://xcorp.example/")), "http://proxy.local:3128");
  EXPECT_EQ(env.ProxyFor(U("http://x.corp.example/")), "");
  EXPECT_EQ(env.ProxyFor(U("http://10.1.2.3/")), "");
  EXPECT_EQ(env.ProxyFor(U("http://10.2.2.3/")), "http://proxy.local:3128");
  EXPECT_EQ(env.ProxyFor(U("http://a.wild.example/")), "");
  EXPECT_EQ(EnvProxy("", "", "").ProxyFor(U("http://a.example/")), "");
  EXPECT_EQ(EnvProxy("h:1", "", "*").ProxyFor(U("http://a.example/")), "");
}

TEST(CookieTexts, CookieHeader) {
  EXPECT_EQ(CookieHeader(" t1 ", ""), "token=t1");
  EXPECT_EQ(CookieHeader("", "cf"), "__cf_bm=cf");
  EXPECT_EQ(CookieHeader("t", " cf "), "token=t; __cf_bm=cf");
  EXPECT_EQ(CookieHeader(" ", " "), "");
}

TEST(CookieTexts, NormalizeAndCurlHeaders) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"  a=1; b=2  ", "a=1; b=2"},
      {"\"a=1; b=2\"", "a=1; b=2"},
      {"Cookie: a=1; b=2", "a=1; b=2"},
      {"COOKIE:a=1", "a=1"},
      {"curl 'https://x/y' -H 'accept: */*' -H 'cookie: token=abc; __cf_bm=z' -H 'user-agent: UA/1'",
       "token=abc; __cf_bm=z"},
      {"curl \"https://x/?q=cookie:no\" -H \"Cookie: real=1\"", "real=1"},
      {"curl https://x --header 'Cookie: h=2'", "h=2"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeCookieHeader(c.in), c.out) << c.in;
  std::string cmd = "curl 'https://x/' -H 'User-Agent: Mozilla/5.0 (X11) Test' -H 'cookie: a=1'";
  EXPECT_EQ(extractCurlHeader(cmd, "user-agent"), "Mozilla/5.0 (X11) Test");
  EXPECT_EQ(extractCurlHeader(cmd, "referer"), "");
  // "cookie:" inside the URL is not a header; the later real one is found.
  EXPECT_EQ(extractCurlHeader("curl 'https://x/?a=cookie:b' -H 'cookie: ok=1'", "cookie"), "ok=1");
}

TEST(Answers, BusinessResponseOK) {
  struct Case {
    std::string body;
    bool ok;
  } cases[] = {
      {"", false},
      {"<html>login</html>", false},
      {"{\"State\":-2}", false},
      {"{\"state\":-2,\"msg\":\"x\"}", false},
      {"{\"State\":1,\"Msg\":\"请重新登录\"}", false},
      {"{\"Msg\":\"会话过期\"}", false},
      {"{\"State\":\"1\"}", false},
      {"[1,2]", false},
      {"not json", false},
      {"{\"State\":1,\"Msg\":\"ok\"}", true},
      {"{}", true},
      {"  {\"State\":0,\"Other\":[1]}  ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(businessResponseOK(c.body), c.ok) << c.body;
}

TEST(Answers, BodySnippet) {
  EXPECT_EQ(bodySnippet("  a\r\n\tb   c \n"), "a b c");
  EXPECT_EQ(bodySnippet(std::string(1000, 'x')).size(), 300u);
  // 299 ASCII bytes then a 3-byte character: the character is left out, not cut in half.
  std::string s = std::string(299, 'x') + "中文";
  EXPECT_EQ(bodySnippet(s), std::string(299, 'x'));
}

TEST(Answers, IsRetriableNetErr) {
  using K = NetErrorDetail::Kind;
  EXPECT_FALSE(isRetriableNetErr(Error()));
  EXPECT_TRUE(isRetriableNetErr(NetError("EOF", K::EndOfStream)));
  EXPECT_TRUE(isRetriableNetErr(Error::Wrap("outer: x", NetError("i/o timeout", K::Timeout))));
  EXPECT_TRUE(isRetriableNetErr(NetError("read: connection reset by peer", K::Other, ECONNRESET)));
  EXPECT_TRUE(isRetriableNetErr(NetError("x", K::Other, ECONNABORTED)));
  EXPECT_TRUE(isRetriableNetErr(NetError("x", K::Other, ETIMEDOUT)));
  EXPECT_FALSE(isRetriableNetErr(NetError("connect: connection refused", K::Other, ECONNREFUSED)));
  EXPECT_FALSE(isRetriableNetErr(NetError("context canceled", K::Canceled)));
  EXPECT_TRUE(isRetriableNetErr(Error::New("An existing connection was forcibly closed by the remote host")));
  EXPECT_TRUE(isRetriableNetErr(Error::New("Connection Reset somewhere")));
  EXPECT_FALSE(isRetriableNetErr(Error::New("证书校验失败")));
  auto blocked = NewBlockedError(403, "站点拒绝访问");
  auto wrapped = Error::Wrap("登录失败: " + blocked.message(), blocked);
  ASSERT_NE(wrapped.As<BlockedError>(), nullptr);
  EXPECT_EQ(wrapped.As<BlockedError>()->Status, 403);
  EXPECT_EQ(wrapped.As<BlockedError>()->Error(), "站点拒绝访问");
}

TEST(Headers, DefaultBrowserAndBetListSets) {
  Request r;
  r.url = "https://m.example:8443/PlaceBet/QueryResult?x=1";
  applyDefaultHeaders(r, RequestOptions{});
  EXPECT_EQ(r.header.Get("Accept"), "application/json, text/javascript, */*; q=0.01");
  EXPECT_EQ(r.header.Get("Origin"), "https://m.example:8443");
  EXPECT_FALSE(r.header.Has("Cookie"));
  EXPECT_FALSE(r.header.Has("User-Agent"));
  EXPECT_FALSE(r.header.Has("Referer"));

  Request r2;
  r2.url = "https://m.example/a";
  applyDefaultHeaders(r2, RequestOptions{"token=t", std::string(defaultUserAgent), "https://m.example/", "https://o"});
  applyBrowserLikeHeaders(r2);
  applyBetCheckedBrowserHeaders(r2);
  EXPECT_EQ(r2.header.Get("Origin"), "https://o");
  EXPECT_EQ(r2.header.Get("Cookie"), "token=t");
  EXPECT_EQ(r2.header.Get("Referer"), "https://m.example/");
  EXPECT_EQ(r2.header.Values("Sec-Fetch-Dest"), std::vector<std::string>{"empty"});
  EXPECT_EQ(r2.header.Get("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6");
  EXPECT_EQ(r2.header.Get("Upgrade-Insecure-Requests"), "1");
  EXPECT_EQ(r2.header.Get("Pragma"), "no-cache");
}

TEST(Headers, FormEncodingAndPatterns) {
  EXPECT_EQ(EncodeForm({{"b", "x y"}, {"a", "中"}, {"betdata[0][Amount]", "5"}}),
            "a=%E4%B8%AD&b=x+y&betdata%5B0%5D%5BAmount%5D=5");
  std::string g;
  EXPECT_TRUE(RE2::PartialMatch("var HK6GameType = ' jnd ';", Patterns().hk6GameType, &g));
  EXPECT_EQ(g, "jnd");
  std::string uid;
  EXPECT_TRUE(RE2::PartialMatch("a?uid=0123456789abcdef0123456789ABCDEF&b", Patterns().agentUIDParam, &uid));
  EXPECT_EQ(uid.size(), 32u);
  std::string login;
  EXPECT_TRUE(RE2::PartialMatch("loginId=ag.01@x-y;", Patterns().agentLoginID, &login));
  EXPECT_EQ(login, "ag.01@x-y");
}

TEST(CookieJar, DomainPathExpiryAndOrder) {
  VirtualTime vt;
  CookieJar jar(vt);
  jar.SetCookies(U("https://www.site.example/Member/Login"),
                 {"a=1", "b=2; Path=/", "c=3; Domain=.site.example; Path=/Member", "d=4; Domain=other.example",
                  "e=5; Max-Age=60", "s=6; Secure", "gone=1; Max-Age=0", "q=\"quoted\"; Path=/Member/Login"});
  auto names = [&](const std::string& url) {
    std::string out;
    for (const auto& c : jar.Cookies(U(url))) out += c.name + "=" + c.value + " ";
    return out;
  };
  // Longer paths first, then older first; d was refused (foreign domain).
  EXPECT_EQ(names("https://www.site.example/Member/Login"), "q=quoted a=1 c=3 e=5 s=6 b=2 ");
  EXPECT_EQ(names("http://www.site.example/Member/Other"), "a=1 c=3 e=5 b=2 ");
  EXPECT_EQ(names("https://api.site.example/Member"), "c=3 ");
  EXPECT_EQ(names("https://www.site.example/"), "b=2 ");
  vt.Advance(std::chrono::seconds(61));
  EXPECT_EQ(names("http://www.site.example/Member/x"), "a=1 c=3 b=2 ");
  // Replacing keeps the place in the order; Max-Age=0 deletes.
  jar.SetCookies(U("https://www.site.example/Member/x"), {"a=new", "b=gone; Path=/; Max-Age=0"});
  EXPECT_EQ(names("http://www.site.example/Member/x"), "a=new c=3 ");
  jar.SetCookies(U("https://www.site.example/"), {"x=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT"});
  EXPECT_EQ(jar.Header(U("https://www.site.example/")), "");
}

// Where a cookie may go: the domain matches on a label boundary only, a path on a "/" boundary.
TEST(CookieJar, DomainAndPathBoundaries) {
  CookieJar jar;
  jar.SetCookies(U("https://site.example/"), {"host=1; Path=/", "dom=2; Domain=site.example; Path=/"});
  jar.SetCookies(U("https://www.site.example/"),
                 {"suffix=3; Domain=ite.example; Path=/", "mem=4; Path=/Member", "evil=5; Domain=evilsite.example"});
  struct Case {
    const char* url;
    const char* header;
  } cases[] = {
      {"https://site.example/", "host=1; dom=2"},
      {"https://evilsite.example/", ""},
      {"https://www.evilsite.example/", ""},
      {"https://ite.example/", ""},
      {"https://www.site.example/", "dom=2"},
      {"https://www.site.example/Member", "mem=4; dom=2"},
      {"https://www.site.example/Member/Bet", "mem=4; dom=2"},
      {"https://www.site.example/MemberX", "dom=2"},
      {"https://www.site.example/member", "dom=2"},
  };
  for (const auto& c : cases) EXPECT_EQ(jar.Header(U(c.url)), c.header) << c.url;
}

// The jar keeps what a browser keeps and no more: a cookie past 4096 bytes is dropped, a
// domain keeps its 50 newest, the whole jar its 3000 newest; expired ones give way first.
TEST(CookieJar, KeepsTheBrowsersLimitsAndDropsTheOldestPastThem) {
  VirtualTime vt;
  CookieJar jar(vt);
  const std::string fits = "big=" + std::string(4096 - 4 - 8, 'v') + "; Path=/";
  ASSERT_EQ(fits.size(), 4096u);
  jar.SetCookies(U("https://a.example/"), {fits, "huge=" + std::string(4096, 'v')});
  auto first = jar.Cookies(U("https://a.example/"));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].name, "big");

  // One domain: 60 cookies, an expiring one among the first; the newest 50 stay.
  jar.SetCookies(U("https://a.example/"), {"short=1; Max-Age=5"});
  vt.Advance(std::chrono::seconds(10));
  for (int i = 0; i < 60; ++i) jar.SetCookies(U("https://a.example/"), {"n" + std::to_string(i) + "=1"});
  auto kept = jar.Cookies(U("https://a.example/"));
  ASSERT_EQ(kept.size(), 50u);
  EXPECT_EQ(kept.front().name, "n10");
  EXPECT_EQ(kept.back().name, "n59");
  // Replacing a cookie keeps the count; other domains are not touched by one domain's excess.
  jar.SetCookies(U("https://b.example/"), {"b=1"});
  jar.SetCookies(U("https://a.example/"), {"n10=2"});
  EXPECT_EQ(jar.Cookies(U("https://a.example/")).size(), 50u);
  EXPECT_EQ(jar.Header(U("https://b.example/")), "b=1");

  // The whole jar: 3000 cookies across many domains; the oldest domains lose theirs.
  for (int d = 0; d < 70; ++d) {
    const std::string host = "https://h" + std::to_string(d) + ".example/";
    std::vector<std::string> lines;
    for (int i = 0; i < 45; ++i) lines.push_back("c" + std::to_string(i) + "=1");
    jar.SetCookies(U(host), lines);
  }
  std::size_t total = 0;
  for (int d = 0; d < 70; ++d) total += jar.Cookies(U("https://h" + std::to_string(d) + ".example/")).size();
  total += jar.Cookies(U("https://a.example/")).size() + jar.Cookies(U("https://b.example/")).size();
  EXPECT_EQ(total, 3000u);
  EXPECT_EQ(jar.Header(U("https://b.example/")), "");
  EXPECT_EQ(jar.Cookies(U("https://h69.example/")).size(), 45u);
}

// Expires dates give the exact second, each month in its place.
TEST(CookieJar, ExpiresDatesToTheSecond) {
  using namespace std::chrono;
  struct Case {
    const char* text;
    sys_days day;
    seconds time;
  } cases[] = {
      {"Wed, 21 Oct 2015 07:28:00 GMT", sys_days(2015y / October / 21), 7h + 28min},
      {"Sun, 06 Nov 1994 08:49:37 GMT", sys_days(1994y / November / 6), 8h + 49min + 37s},
      {"Thu, 01 Jan 2026 00:00:01 GMT", sys_days(2026y / January / 1), 1s},
      {"Tue, 28 Feb 2028 23:59:59 GMT", sys_days(2028y / February / 28), 23h + 59min + 59s},
      {"Sat, 31 Dec 2039 12:00:00 GMT", sys_days(2039y / December / 31), 12h},
      {"Mon, 15 Mar 2027 10:11:12 GMT", sys_days(2027y / March / 15), 10h + 11min + 12s},
      {"Sunday, 06-Nov-94 08:49:37 GMT", sys_days(1994y / November / 6), 8h + 49min + 37s},
  };
  for (const auto& c : cases) {
    WallTime got{};
    ASSERT_TRUE(ParseCookieDate(c.text, got)) << c.text;
    EXPECT_EQ(duration_cast<seconds>(got.time_since_epoch()), duration_cast<seconds>((c.day + c.time).time_since_epoch()))
        << c.text;
  }
}

TEST(CookieJar, ClientReadersTokenFirstCfBmLast) {
  Client c = NewClient();
  auto& jar = *c.httpClient->jar;
  jar.SetCookies(U("https://m.example/"), {"tokenSID=first; Path=/", "__cf_bm=one; Path=/"});
  jar.SetCookies(U("https://m.example/a/b"), {"token=second; Path=/", "__cf_bm=two; Path=/a", " =blank"});
  auto [token, cf] = c.ExtractCookieFields(" https://m.example/a/b ");
  // /a path first: __cf_bm=two then the two "/" cookies in creation order.
  EXPECT_EQ(token, "first");
  EXPECT_EQ(cf, "one");
  EXPECT_EQ(c.AllCookies("https://m.example/a/x"), "__cf_bm=two; tokenSID=first; __cf_bm=one; token=second");
  EXPECT_EQ(c.ExtractCookieFields("not a url").first, "");
  EXPECT_EQ(c.AllCookies("https://other.example/"), "");
  Client bare{newHTTPClient(false)};
  EXPECT_EQ(bare.AllCookies("https://m.example/"), "");
}

}  // namespace
}  // namespace vo28::api
