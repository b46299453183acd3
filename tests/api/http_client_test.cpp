// The HTTP layer on the wire: loopback fakes for the member site, proxies and SOCKS5.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "api/answer_limit.h"
#include "api/http_client.h"
#include "api/site_request.h"
#include "api/socks5.h"
#include "api/transport.h"
#include "core/context.h"
#include "core/time_source.h"
#include "kit/connect_proxy.h"
#include "kit/fake_site.h"
#include "kit/fake_socks5.h"
#include "kit/proxy_process.h"
#include "kit/test_ca.h"

namespace vo28::api {
namespace {

using testkit::ConnectProxy;
using testkit::FakeSite;
using testkit::FakeSocks5;
using testkit::Socks5Conn;
using testkit::TestCA;

TestCA& CA() {
  static TestCA ca;
  return ca;
}

class HTTPLayer : public ::testing::Test {
 protected:
  void SetUp() override { testing::TrustRootCA(CA().CaPEM()); }
  void TearDown() override { testing::TrustRootCA(""); }

  static Result<Response> Get(const Client& c, const std::string& url, const RequestOptions& o = {}) {
    Request r;
    r.url = url;
    applyDefaultHeaders(r, o);
    return c.Do(Context::Background(), r);
  }
};

TEST_F(HTTPLayer, DirectEveryStatusIsAnAnswerAndGzipIsDecoded) {
  FakeSite site;
  site.Reply("/err", 500, "{\"State\":0}");
  site.On("/gz", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(2000, 'z'), "text/plain");  // cpp-httplib compresses when asked
  });
  Client c = NewClient();
  auto r = Get(c, site.URL() + "/err");
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.value.status, 500);
  EXPECT_EQ(r.value.body, "{\"State\":0}");
  auto g = Get(c, site.URL() + "/gz");
  ASSERT_FALSE(g.err);
  EXPECT_EQ(g.value.body, std::string(2000, 'z'));
  auto reqs = site.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_NE(reqs[1].Header("Accept-Encoding").find("gzip"), std::string::npos);
  EXPECT_EQ(reqs[0].Header("Origin"), site.URL());
  // Both requests went over one kept-alive connection.
  EXPECT_EQ(reqs[0].remote_port, reqs[1].remote_port);
}

// A small gzip answer that inflates past the cap fails the request with the cap's own error
// (the request did leave); an answer of exactly the cap is read whole.
TEST_F(HTTPLayer, AnAnswerIsCutAtTheSizeCapOnceDecoded) {
  FakeSite site;
  site.On("/bomb", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kMaxAnswerBytes + 1, '0'), "text/plain");  // compressed on the wire
  });
  site.On("/full", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kMaxAnswerBytes, '1'), "text/plain");
  });
  Client c = NewClient();
  auto bomb = Get(c, site.URL() + "/bomb");
  ASSERT_TRUE(bomb.err);
  EXPECT_TRUE(IsAnswerTooLarge(bomb.err)) << bomb.err.message();
  EXPECT_FALSE(RequestNotSent(bomb.err));
  EXPECT_NE(bomb.err.message().find("answer larger than 8 MB"), std::string::npos) << bomb.err.message();
  EXPECT_TRUE(bomb.value.body.empty());
  auto full = Get(c, site.URL() + "/full");
  ASSERT_FALSE(full.err) << full.err.message();
  EXPECT_EQ(full.value.body.size(), kMaxAnswerBytes);
  auto reqs = site.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_NE(reqs[0].Header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(HTTPLayer, HttpProxyForwardsPlainAndTunnelsHttpsWithBasicAuth) {
  FakeSite plain;
  FakeSite tls(CA());
  plain.Reply("/p", 200, "plain");
  tls.Reply("/s", 200, "secure");
  ConnectProxy proxy("pu", "pw:x");
  Client c = NewSiteClient("http://pu:pw%3Ax@127.0.0.1:" + std::to_string(proxy.Port()), "", "", "");
  auto r1 = Get(c, plain.URL() + "/p");
  ASSERT_FALSE(r1.err) << r1.err.message();
  EXPECT_EQ(r1.value.body, "plain");
  auto r2 = Get(c, tls.URL("localhost") + "/s");
  ASSERT_FALSE(r2.err) << r2.err.message();
  EXPECT_EQ(r2.value.body, "secure");
  auto seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].request_line, "GET " + plain.URL() + "/p HTTP/1.1");
  EXPECT_EQ(seen[1].request_line, "CONNECT localhost:" + std::to_string(tls.Port()) + " HTTP/1.1");
  for (const auto& s : seen) EXPECT_EQ(s.proxy_authorization, testkit::BasicAuth("pu", "pw:x"));

  // Wrong credentials: the proxy's 407 is an answer for a plain target.
  ConnectProxy strict("pu", "other");
  Client bad = NewSiteClient("http://pu:pw@127.0.0.1:" + std::to_string(strict.Port()), "", "", "");
  auto r3 = Get(bad, plain.URL() + "/p");
  ASSERT_FALSE(r3.err);
  EXPECT_EQ(r3.value.status, 407);
}

// A request that may leave only before a moment (a bet, which the site books into whichever
// issue is open when it arrives) is checked once more right before it goes out, after the
// connection, the proxy's tunnel and TLS stand: past that moment, on the clock it names, it
// never reaches the server and ends as never sent.
TEST_F(HTTPLayer, ARequestPastItsMomentToLeaveNeverReachesTheServer) {
  using std::chrono::seconds;
  FakeSite tls(CA());
  tls.Reply("/bet", 200, "{}");
  ConnectProxy proxy;
  VirtualTime clock;
  struct Case {
    const char* name;
    bool viaProxy;
    Nanos leaveIn;      // the moment to leave, from the hand-over
    Nanos tunnelTakes;  // what the proxy's tunnel takes on that clock
    bool reaches;
  };
  const Case cases[] = {
      {"direct, well before its moment", false, seconds(5), Nanos::zero(), true},
      {"direct, its moment already passed", false, Nanos::zero(), Nanos::zero(), false},
      {"tunnelled, in time", true, seconds(3), seconds(2), true},
      {"tunnelled, the moment passes while the tunnel is made", true, seconds(1), seconds(2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tls.ClearRequests();
    proxy.OnRequest([&clock, d = c.tunnelTakes](const testkit::ProxiedRequest&) { clock.Advance(d); });
    Client client = c.viaProxy ? NewSiteClient("http://127.0.0.1:" + std::to_string(proxy.Port()), "", "", "")
                               : NewClient();
    Request r;
    r.method = "POST";
    r.url = tls.URL("localhost") + "/bet";
    r.body = "betNum=1";
    r.once = true;
    const auto handedOver = clock.SteadyNow();
    r.leaveBefore = SendLimit{handedOver + c.leaveIn, &clock};
    auto leftAt = std::make_shared<std::atomic<Nanos::rep>>(0);
    r.leaveBefore->leftAt = leftAt;
    auto res = client.Do(Context::Background(), r);
    if (c.reaches) {
      ASSERT_FALSE(res.err) << res.err.message();
      EXPECT_EQ(tls.Requests().size(), 1u);
      // The moment it was let go, on the limit's clock: once the tunnel stood.
      EXPECT_EQ(leftAt->load(), (handedOver + c.tunnelTakes).time_since_epoch().count());
      continue;
    }
    EXPECT_EQ(leftAt->load(), 0) << "no stamp for a request that never left";
    ASSERT_TRUE(res.err);
    EXPECT_TRUE(RequestNotSent(res.err)) << res.err.message();
    EXPECT_TRUE(TooLateToSend(res.err)) << res.err.message();
    EXPECT_EQ(res.err.message().rfind("Post \"" + r.url + "\": ", 0), 0u) << res.err.message();
    EXPECT_TRUE(tls.Requests().empty());
  }
  EXPECT_EQ(proxy.Requests().size(), 2u);
}

TEST_F(HTTPLayer, TinyproxyCarriesPlainRequests) {
  auto dir = std::filesystem::temp_directory_path() / ("vo28-tp-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto tp = testkit::ProxyProcess::Tinyproxy(dir.string());
  if (!tp.Running()) GTEST_SKIP() << "tinyproxy did not start";
  FakeSite site;
  site.Reply("/x", 200, "via tinyproxy");
  Client c = NewSiteClient("http://127.0.0.1:" + std::to_string(tp.Port()), "", "", "");
  auto r = Get(c, site.URL() + "/x");
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.value.body, "via tinyproxy");
  std::filesystem::remove_all(dir);
}

TEST_F(HTTPLayer, Socks5WithoutAuthSendsTheHostNameAndCarriesTls) {
  FakeSite tls(CA());
  tls.Reply("/s", 200, "over socks");
  FakeSocks5 socks([](FakeSocks5& s, Socks5Conn& c) { FakeSocks5::ServeStandard(s, c); });
  Client c = NewSiteClient("127.0.0.1:" + std::to_string(socks.Port()), "", "", "");
  auto r = Get(c, tls.URL("localhost") + "/s");
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.value.body, "over socks");
  auto r2 = Get(c, tls.URL("localhost") + "/s");
  ASSERT_FALSE(r2.err);
  EXPECT_EQ(socks.Connections(), 1);  // the tunnel is kept and reused
  ASSERT_EQ(socks.Targets().size(), 1u);
  EXPECT_EQ(socks.Targets()[0], "localhost");
  ASSERT_TRUE(socks.WaitEnded(0));
}

TEST_F(HTTPLayer, Socks5WithAuthAgainstMicrosocks) {
  auto ms = testkit::ProxyProcess::Microsocks("user1", "secret");
  if (!ms.Running()) GTEST_SKIP() << "microsocks did not start";
  FakeSite site;
  site.Reply("/m", 200, "ms");
  auto good = NewSiteClient("socks5h://user1:secret@127.0.0.1:" + std::to_string(ms.Port()), "", "", "");
  auto r = Get(good, site.URL() + "/m");
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.value.body, "ms");
  auto bad = NewSiteClient("SOCKS5://user1:wrong@127.0.0.1:" + std::to_string(ms.Port()), "", "", "");
  auto r2 = Get(bad, site.URL() + "/m");
  ASSERT_TRUE(r2.err);
  EXPECT_NE(r2.err.message().find("SOCKS5 代理用户名或密码错误"), std::string::npos) << r2.err.message();
  EXPECT_EQ(r2.err.message().rfind("Get \"" + site.URL() + "/m\": ", 0), 0u);
}

TEST_F(HTTPLayer, Socks5HandshakeErrorsAndBytes) {
  struct Case {
    const char* name;
    bool auth;
    std::string target;
    std::vector<std::string> replies;  // written after each read of the client's message
    std::string err;                   // empty: success
    std::string sent;                  // bytes the proxy received
  } cases[] = {
      {"method 255", false, "h.example:80", {std::string("\x05\xff", 2)}, "SOCKS5 代理不支持认证方式 255",
       std::string("\x05\x01\x00", 3)},
      {"bad credentials", true, "h.example:80", {std::string("\x05\x02", 2), std::string("\x01\x01", 2)},
       "SOCKS5 代理用户名或密码错误", std::string("\x05\x02\x00\x02\x01\x01u\x02pw", 10)},
      {"port 0 before connect", true, "h.example:0", {std::string("\x05\x02", 2), std::string("\x01\x00", 2)},
       "目标端口异常 \"0\"", std::string("\x05\x02\x00\x02\x01\x01u\x02pw", 10)},
      {"auth asked without user", false, "h.example:80", {std::string("\x05\x02", 2)}, "SOCKS5 代理要求用户名/密码",
       std::string("\x05\x01\x00", 3)},
      {"bad version", false, "h.example:80", {std::string("\x04\x00", 2)}, "SOCKS5 代理响应异常（版本 4）",
       std::string("\x05\x01\x00", 3)},
      {"refused", false, "h.example:80", {std::string("\x05\x00", 2), std::string("\x05\x05\x00\x01", 4)},
       "SOCKS5 代理拒绝连接（code=5）", std::string("\x05\x01\x00\x05\x01\x00\x03\x09h.example\x00\x50", 19)},
      {"address type 9", false, "h.example:80", {std::string("\x05\x00", 2), std::string("\x05\x00\x00\x09", 4)},
       "SOCKS5 响应地址类型异常（9）", std::string("\x05\x01\x00\x05\x01\x00\x03\x09h.example\x00\x50", 19)},
      {"closed before greeting reply", false, "h.example:80", {}, "SOCKS5 握手响应读取失败: EOF",
       std::string("\x05\x01\x00", 3)},
      {"bound IPv6 address", false, "10.0.0.1:443",
       {std::string("\x05\x00", 2), std::string("\x05\x00\x00\x04", 4) + std::string(16, '\x01') + "\x01\xbb" + "NEXT"},
       "", std::string("\x05\x01\x00\x05\x01\x00\x03\x08" "10.0.0.1\x01\xbb", 18)},
      {"bound name", false, "h.example:80",
       {std::string("\x05\x00", 2), std::string("\x05\x00\x00\x03\x03" "abc\x00\x50", 10) + "NEXT"}, "",
       std::string("\x05\x01\x00\x05\x01\x00\x03\x09h.example\x00\x50", 19)},
  };
  for (const auto& c : cases) {
    // Message sizes the client sends, in order: greeting, auth, connect request.
    FakeSocks5 socks([&](FakeSocks5&, Socks5Conn& conn) {
      std::size_t greet = c.auth ? 4 : 3;
      if (!conn.Read(greet)) return;
      std::size_t i = 0;
      if (i < c.replies.size()) conn.Write(c.replies[i++]);
      else return;
      if (c.auth && c.replies[0][1] == '\x02') {
        if (!conn.Read(1 + 1 + 1 + 1 + 2)) return;
        if (i < c.replies.size()) conn.Write(c.replies[i++]);
      }
      if (i < c.replies.size()) {
        std::string host, port;
        SplitHostPort(c.target, host, port);
        if (!conn.Read(4 + 1 + host.size() + 2)) return;
        conn.Write(c.replies[i++]);
      }
      char b;
      ::recv(conn.fd(), &b, 1, 0);  // wait for the client to close
    });
    socks5Dialer d;
    d.addr = socks.Addr();
    if (c.auth) d.user = Socks5Auth{"u", "pw"};
    auto r = d.DialContext(c.target, std::chrono::steady_clock::now() + std::chrono::seconds(5), -1);
    if (c.err.empty()) {
      ASSERT_FALSE(r.err) << c.name << ": " << r.err.message();
      // The reply was consumed exactly: the next bytes are the target's.
      char buf[4];
      ASSERT_EQ(::recv(r.value, buf, 4, MSG_WAITALL), 4) << c.name;
      EXPECT_EQ(std::string(buf, 4), "NEXT") << c.name;
      ::close(r.value);
    } else {
      ASSERT_TRUE(r.err) << c.name;
      EXPECT_EQ(r.err.message(), c.err) << c.name;
    }
    ASSERT_TRUE(socks.WaitEnded(1)) << c.name;
    EXPECT_EQ(socks.Received()[0], c.sent) << c.name;
  }
}

TEST_F(HTTPLayer, Socks5CredentialsLongerThan255BytesAreRefused) {
  socks5Dialer d;
  d.addr = "127.0.0.1:1";
  d.user = Socks5Auth{std::string(256, 'u'), "p"};
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto err = d.handshake(sv[0], "h:80", std::chrono::steady_clock::now() + std::chrono::seconds(1), -1);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("255"), std::string::npos);
  char b;
  EXPECT_EQ(::recv(sv[1], &b, 1, MSG_DONTWAIT), -1);  // nothing was sent
  ::close(sv[0]);
  ::close(sv[1]);
}
}  // namespace
}  // namespace vo28::api

namespace vo28::api {
namespace {

using testkit::FakeSite;
using testkit::TestCA;

class HTTPClientRules : public ::testing::Test {
 protected:
  void SetUp() override { testing::TrustRootCA(ca_.CaPEM()); }
  void TearDown() override { testing::TrustRootCA(""); }
  TestCA ca_;
};

TEST_F(HTTPClientRules, CookieOrderOnTheWireAndInjectionOnlyForTheMemberHost) {
  FakeSite member;
  FakeSite other;
  member.Reply("/login", 200, "{}", {{"Set-Cookie", "jar1=j; Path=/"}});
  member.Reply("/q", 200, "{}");
  other.Reply("/api", 200, "{}");
  const std::string memberURL = member.URL("localhost");
  Client c = NewSiteClient("", "Cookie: bc=1; bd=2", " Browser/9 ", memberURL);
  auto send = [&](const std::string& url, const RequestOptions& o) {
    Request r;
    r.url = url;
    applyDefaultHeaders(r, o);
    return c.Do(Context::Background(), r);
  };
  ASSERT_FALSE(send(memberURL + "/login", {}).err);
  RequestOptions opts{CookieHeader("tk", ""), std::string(defaultUserAgent), "", ""};
  ASSERT_FALSE(send(memberURL + "/q", opts).err);
  ASSERT_FALSE(send(other.URL() + "/api", opts).err);

  auto m = member.Requests();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].Header("Cookie"), "bc=1; bd=2");
  EXPECT_EQ(m[1].HeaderValues("Cookie"), std::vector<std::string>{"token=tk; jar1=j; bc=1; bd=2"});
  EXPECT_EQ(m[1].Header("User-Agent"), "Browser/9");
  auto o = other.Requests();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].Header("Cookie"), "token=tk");
  EXPECT_EQ(o[0].Header("User-Agent"), std::string(defaultUserAgent));
  // A client with an injector does not close the shared transport's connections.
  EXPECT_NE(dynamic_cast<cookieInjector*>(c.httpClient->transport.get()), nullptr);
}

TEST_F(HTTPClientRules, CloseIdleConnectionsOpensAFreshConnection) {
  FakeSite site;
  site.Reply("/x", 200, "ok");
  Client c = NewClient();
  auto transport = std::dynamic_pointer_cast<Transport>(c.httpClient->transport);
  ASSERT_NE(transport, nullptr);
  Request r;
  r.url = site.URL() + "/x";
  ASSERT_FALSE(c.Do(Context::Background(), r).err);
  ASSERT_FALSE(c.Do(Context::Background(), r).err);
  c.closeIdleConnections();
  ASSERT_FALSE(c.Do(Context::Background(), r).err);
  auto reqs = site.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].remote_port, reqs[1].remote_port);
  EXPECT_NE(reqs[1].remote_port, reqs[2].remote_port);
  Client none;
  none.closeIdleConnections();  // no sender: nothing happens
}

TEST_F(HTTPClientRules, UntrustedCertificateIsRefused) {
  TestCA stranger;
  FakeSite site(stranger);
  site.Reply("/x", 200, "secret");
  Client c = NewClient();
  Request r;
  r.url = site.URL("localhost") + "/x";
  auto res = c.Do(Context::Background(), r);
  ASSERT_TRUE(res.err);
  EXPECT_EQ(res.err.message().rfind("Get \"" + r.url + "\": ", 0), 0u) << res.err.message();
  EXPECT_TRUE(site.Requests().empty());
  FakeSite trusted(ca_);
  trusted.Reply("/x", 200, "fine");
  r.url = trusted.URL("localhost") + "/x";
  auto ok = c.Do(Context::Background(), r);
  ASSERT_FALSE(ok.err) << ok.err.message();
  EXPECT_EQ(ok.value.body, "fine");
}

TEST_F(HTTPClientRules, RedirectsKeepSecretsOnTheSameHostOnly) {
  FakeSite a;
  FakeSite b;
  b.Reply("/land", 200, "landed");
  a.Reply("/same", 302, "", {{"Location", "/next"}});
  a.Reply("/next", 302, "", {{"Location", b.URL("localhost") + "/land"}});
  a.Reply("/post", 303, "", {{"Location", "/after"}});
  a.Reply("/after", 200, "after");
  a.Reply("/loop", 302, "", {{"Location", "/loop"}});
  Client c = NewClient();
  Request r;
  r.url = a.URL() + "/same";
  for (auto [k, v] : {std::pair{"Cookie", "token=t"}, {"Authorization", "Bearer x"}, {"X-API-ID", "id"},
                      {"X-API-Key", "key"}, {"X-Other", "kept"}}) {
    r.header.Set(k, v);
  }
  auto res = c.Do(Context::Background(), r);
  ASSERT_FALSE(res.err) << res.err.message();
  EXPECT_EQ(res.value.body, "landed");
  auto ar = a.Requests();
  ASSERT_EQ(ar.size(), 2u);
  EXPECT_EQ(ar[1].path, "/next");
  EXPECT_EQ(ar[1].Header("Authorization"), "Bearer x");
  EXPECT_EQ(ar[1].Header("Cookie"), "token=t");
  auto br = b.Requests();
  ASSERT_EQ(br.size(), 1u);
  for (const char* h : {"Cookie", "Authorization", "X-API-ID", "X-API-Key"}) EXPECT_FALSE(br[0].HasHeader(h)) << h;
  EXPECT_EQ(br[0].Header("X-Other"), "kept");

  // A POST answered by 301, 302 or 303 goes on as a GET without its body: a bet form is never
  // posted a second time by a redirect.
  a.Reply("/post301", 301, "", {{"Location", "/after"}});
  a.Reply("/post302", 302, "", {{"Location", "/after"}});
  for (const char* path : {"/post", "/post301", "/post302"}) {
    const std::size_t before = a.Requests().size();
    Request post;
    post.method = "POST";
    post.url = a.URL() + path;
    post.body = "a=1";
    post.header.Set("Content-Type", "application/x-www-form-urlencoded");
    auto pr = c.Do(Context::Background(), post);
    ASSERT_FALSE(pr.err) << path;
    EXPECT_EQ(pr.value.body, "after") << path;
    auto all = a.Requests();
    ASSERT_EQ(all.size(), before + 2) << path;
    EXPECT_EQ(all[before].method, "POST") << path;
    EXPECT_EQ(all[before].body, "a=1") << path;
    EXPECT_EQ(all[before + 1].method, "GET") << path;
    EXPECT_EQ(all[before + 1].path, "/after") << path;
    EXPECT_EQ(all[before + 1].body, "") << path;
    EXPECT_FALSE(all[before + 1].HasHeader("Content-Type")) << path;
  }

  Request loop;
  loop.url = a.URL() + "/loop";
  auto lr = c.Do(Context::Background(), loop);
  ASSERT_TRUE(lr.err);
  EXPECT_NE(lr.err.message().find("stopped after 10 redirects"), std::string::npos);
}

TEST_F(HTTPClientRules, CancellationEndsTheTransferAtOnce) {
  // Checked by the order of events, not by a tight clock: the cancel is given only once the
  // transfer is under way (the site holds the request, or the proxy has read the greeting and
  // never answers), and the call ends with the cancellation while the site still holds its
  // answer back. The one time limit is loose (half the 30 s header limit, from the cancel on),
  // so it holds on a machine running the whole suite at once.
  FakeSite site;
  site.On("/slow", [&](const httplib::Request&, httplib::Response& res) {
    site.HoldUntilReleased();
    res.set_content("late", "text/plain");
  });
  std::mutex mu;
  std::condition_variable cv;
  bool greetingRead = false;
  testkit::FakeSocks5 hanging([&](testkit::FakeSocks5&, testkit::Socks5Conn& c) {
    c.Read(3);  // greeting read, never answered
    {
      std::lock_guard lk(mu);
      greetingRead = true;
    }
    cv.notify_all();
    char b;
    ::recv(c.fd(), &b, 1, 0);
  });
  auto waitGreeting = [&] {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, std::chrono::seconds(60), [&] { return greetingRead; });
  };
  auto waitRequest = [&] {
    for (int i = 0; i < 12; ++i) {
      if (site.WaitForRequests(1)) return true;
    }
    return false;
  };
  struct Case {
    const char* name;
    Client client;
    bool viaProxy;
  } cases[] = {
      {"direct, waiting for the answer", NewClient(), false},
      {"inside the SOCKS5 handshake", NewSiteClient(hanging.Addr(), "", "", ""), true},
  };
  for (auto& c : cases) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    site.ClearRequests();
    std::atomic<bool> underWay{false};
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread stopper([&, cancel = cancel] {
      underWay = c.viaProxy ? waitGreeting() : waitRequest();
      cancelledAt = std::chrono::steady_clock::now();
      cancel();
    });
    Request r;
    r.url = site.URL() + "/slow";
    auto res = c.client.Do(ctx, r);
    auto returnedAt = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_TRUE(underWay) << c.name;
    ASSERT_TRUE(res.err) << c.name;
    EXPECT_TRUE(res.err.Is(ContextCanceled())) << c.name << ": " << res.err.message();
    EXPECT_EQ(res.err.message(), "Get \"" + r.url + "\": context canceled") << c.name;
    EXPECT_FALSE(isRetriableNetErr(res.err));
    EXPECT_LT(returnedAt - cancelledAt, std::chrono::seconds(15)) << c.name;
    if (c.viaProxy) {
      EXPECT_TRUE(site.Requests().empty()) << c.name;  // the proxy never let it through
    }
  }
  // A deadline ends it the same way and counts as retriable.
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::milliseconds(200));
  Request r;
  r.url = site.URL() + "/slow";
  auto res = NewClient().Do(ctx, r);
  ASSERT_TRUE(res.err);
  EXPECT_TRUE(res.err.Is(ContextDeadlineExceeded()));
  EXPECT_TRUE(isRetriableNetErr(res.err));
  site.Release();
}

TEST_F(HTTPClientRules, UnusableProxyTextNeverFallsBackToDirect) {
  FakeSite site;
  site.Reply("/x", 200, "ok");
  Client c = NewSiteClient("ftp://proxy.example:21", "a=1", "", site.URL());
  Request r;
  r.url = site.URL() + "/x";
  auto res = c.Do(Context::Background(), r);
  ASSERT_TRUE(res.err);
  EXPECT_EQ(res.err.message(),
            "Get \"" + r.url + "\": 不支持的代理类型 \"ftp\"（支持 socks5 / http / https）");
  EXPECT_TRUE(site.Requests().empty());
  // No proxy at all is the direct transport itself.
  auto t = transportForOption("  ", "", " ", "");
  EXPECT_EQ(t, std::static_pointer_cast<RoundTripper>(transportFor(std::nullopt)));
}

TEST_F(HTTPClientRules, EnvironmentProxyServesTheDirectTransport) {
  testkit::ConnectProxy proxy;
  FakeSite site;
  site.Reply("/x", 200, "ok");
  // Loopback targets never use the environment proxy; a name that resolves elsewhere would.
  Transport t(std::nullopt, EnvProxy("http://127.0.0.1:" + std::to_string(proxy.Port()), "", ""));
  Request r;
  r.url = site.URL() + "/x";
  auto res = t.RoundTrip(Context::Background(), r);
  ASSERT_FALSE(res.err) << res.err.message();
  EXPECT_TRUE(proxy.Requests().empty());
  Request via;
  via.url = "http://site.invalid:" + std::to_string(site.Port()) + "/x";
  auto res2 = t.RoundTrip(Context::Background(), via);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].request_line, "GET " + via.url + " HTTP/1.1");
  (void)res2;  // the proxy cannot resolve site.invalid: its 502 is an answer
}

}  // namespace
}  // namespace vo28::api
