// A proxy that accepts and never answers (SOCKS5, HTTP CONNECT, TLS to an HTTPS proxy), or whose
// name never resolves, holds only the exchanges that go through it: the others on the same
// transports and I/O threads (direct, through a working SOCKS5 proxy, a confirm-bet on a fresh
// connection) get their answers while the dead ones wait, and the dead ones end with their own
// step's error, at their own budget or at once when stopped. Every assertion is about order,
// never about wall time.

#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/http_types.h"
#include "api/exchanges.h"
#include "api/lookup_hook.h"
#include "api/proxy.h"
#include "api/transport.h"
#include "core/context.h"
#include "kit/fake_site.h"
#include "kit/fake_socks5.h"
#include "kit/silent_proxy.h"
#include "kit/test_ca.h"
#include "support/on_exit.h"

using namespace std::chrono_literals;

namespace vo28::api {
namespace {

testkit::TestCA& CA() {
  static testkit::TestCA ca;
  return ca;
}

std::shared_ptr<Transport> transportOf(const std::string& proxy) {
  auto p = ParseProxy(proxy);
  EXPECT_FALSE(p.err) << proxy;
  return transportFor(p.value);
}

class DeadProxies : public ::testing::Test {
 protected:
  void SetUp() override { testing::TrustRootCA(CA().CaPEM()); }
  void TearDown() override { testing::TrustRootCA(""); }
};

TEST_F(DeadProxies, HoldOnlyTheirOwnExchangesOnTheSharedIOThreads) {
  testkit::FakeSite site(CA());
  site.Reply("/q", 200, "fresh");
  site.Reply("/bet", 200, "placed");
  testkit::FakeSocks5 working([](testkit::FakeSocks5& s, testkit::Socks5Conn& c) { testkit::FakeSocks5::ServeStandard(s, c); });
  testkit::SilentProxy deadSocks, deadHTTP, deadHTTPS;
  auto viaDeadSocks = transportOf(deadSocks.Socks5URL());
  auto viaDeadHTTP = transportOf(deadHTTP.HTTPURL());
  auto viaDeadHTTPS = transportOf("https://" + deadHTTPS.Addr());
  auto viaWorking = transportOf(working.Addr());
  auto direct = transportFor(std::nullopt);
  const std::string url = site.URL("localhost");
  Exchanges ex;
  auto background = Context::Background();

  // Twice as many dead exchanges as I/O threads of each kind, so every thread has some; two of
  // the SOCKS ones are stopped later.
  std::vector<int> deadS, deadH, stopped;  // deadH: HTTP and HTTPS proxies
  std::vector<std::function<void()>> cancels;
  for (int i = 0; i < 8; ++i) {
    deadH.push_back(ex.Start(*viaDeadHTTP, background, get(url + "/q")));
    deadH.push_back(ex.Start(*viaDeadHTTPS, background, get(url + "/q")));
    if (i < 2) {
      auto [ctx, cancel] = WithCancel(background);
      cancels.push_back(cancel);
      stopped.push_back(ex.Start(*viaDeadSocks, ctx, get(url + "/q")));
    } else {
      deadS.push_back(ex.Start(*viaDeadSocks, background, get(url + "/q")));
    }
  }
  // Every dead exchange is in its handshake: the greetings and CONNECTs have reached the proxies.
  ASSERT_TRUE(deadSocks.WaitBytes(8 * 3));
  ASSERT_TRUE(deadHTTP.WaitConnections(8));
  ASSERT_TRUE(deadHTTPS.WaitConnections(8));

  // Meanwhile the others get their answers, new SOCKS5 handshakes included, and a confirm-bet
  // leaves on a fresh connection through the working proxy and directly.
  std::vector<int> healthy;
  for (int i = 0; i < 8; ++i) {
    healthy.push_back(ex.Start(*direct, background, get(url + "/q")));
    healthy.push_back(ex.Start(*viaWorking, background, get(url + "/q")));
  }
  Request bet;
  bet.method = "POST";
  bet.url = url + "/bet";
  bet.body = "{\"n\":1}";
  bet.header.Set("Content-Type", "application/json");
  bet.once = true;
  const int betViaProxy = ex.Start(*viaWorking, background, bet);
  const int betDirect = ex.Start(*direct, background, bet);
  healthy.push_back(betViaProxy);
  healthy.push_back(betDirect);
  ASSERT_TRUE(ex.Wait(healthy));
  EXPECT_EQ(ex.Ended(deadS) + ex.Ended(deadH) + ex.Ended(stopped), 0) << "the healthy exchanges waited for a dead proxy";
  for (int i : healthy) {
    auto r = ex.Get(i);
    ASSERT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(r.value.status, 200);
  }
  EXPECT_EQ(ex.Get(betViaProxy).value.body, "placed");
  int bets = 0;
  for (const auto& r : site.Requests()) bets += r.path == "/bet";
  EXPECT_EQ(bets, 2);

  // A stop ends a handshake at once: the other dead ones are still waiting.
  for (auto& c : cancels) c();
  ASSERT_TRUE(ex.Wait(stopped));
  EXPECT_EQ(ex.Ended(deadS), 0);
  for (int i : stopped) {
    auto r = ex.Get(i);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.message(), "Get \"" + url + "/q\": context canceled");
    EXPECT_TRUE(RequestNotSent(r.err));
  }
  EXPECT_TRUE(deadSocks.WaitOpenAtMost(6));  // their sockets are closed

  // The rest end at their own budget, with the step they were at.
  ASSERT_TRUE(ex.Wait(deadS));
  for (int i : deadS) {
    auto r = ex.Get(i);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.message(), "Get \"" + url + "/q\": SOCKS5 握手响应读取失败: i/o timeout");
    EXPECT_TRUE(r.err.As<NetErrorDetail>() && r.err.As<NetErrorDetail>()->kind == NetErrorDetail::Kind::Timeout);
    EXPECT_TRUE(RequestNotSent(r.err));
  }
  ASSERT_TRUE(ex.Wait(deadH));
  for (int i : deadH) {
    auto r = ex.Get(i);
    ASSERT_TRUE(r.err);
    EXPECT_TRUE(r.err.As<NetErrorDetail>() && r.err.As<NetErrorDetail>()->kind == NetErrorDetail::Kind::Timeout)
        << r.err.message();
    EXPECT_TRUE(RequestNotSent(r.err)) << r.err.message();
  }
  EXPECT_TRUE(deadSocks.WaitOpenAtMost(0));
  EXPECT_TRUE(deadHTTP.WaitOpenAtMost(0));
  EXPECT_TRUE(deadHTTPS.WaitOpenAtMost(0));
}

// A SOCKS5 proxy that goes silent at any step: the exchange's dial ends at its limit with the
// step it was at, through the transport as through the dialer.
TEST_F(DeadProxies, ASilentStepEndsWithItsOwnText) {
  struct Case {
    const char* name;
    bool auth;
    int answered;  // replies the proxy gives before it goes silent
    std::string err;
  } cases[] = {
      {"after the greeting", false, 0, "SOCKS5 握手响应读取失败: i/o timeout"},
      {"after the credentials", true, 1, "SOCKS5 认证响应读取失败: i/o timeout"},
      {"after the connect request", false, 1, "SOCKS5 连接响应读取失败: i/o timeout"},
      {"inside the bound address", false, 2, "SOCKS5 响应读取失败: i/o timeout"},
  };
  std::vector<std::unique_ptr<testkit::FakeSocks5>> proxies;
  Exchanges ex;
  std::vector<int> ids;
  for (const auto& c : cases) {
    proxies.push_back(std::make_unique<testkit::FakeSocks5>([&c](testkit::FakeSocks5&, testkit::Socks5Conn& conn) {
      if (!conn.Read(c.auth ? 4 : 3)) return;
      const std::vector<std::string> replies =
          c.auth ? std::vector<std::string>{std::string("\x05\x02", 2)}
                 : std::vector<std::string>{std::string("\x05\x00", 2), std::string("\x05\x00\x00\x01\x7f", 5)};
      for (int i = 0; i < c.answered; ++i) {
        conn.Write(replies[i]);
        if (i == 0 && !conn.Read(c.auth ? 6 : 4 + 1 + 9 + 2)) return;
      }
      char b;
      ::recv(conn.fd(), &b, 1, 0);  // silent until the client closes
    }));
    std::string proxy = "socks5://" + std::string(c.auth ? "u:pw@" : "") + proxies.back()->Addr();
    Request r = get("http://h.example:80/q");
    r.deadline = std::chrono::steady_clock::now() + 2s;
    ids.push_back(ex.Start(*transportOf(proxy), Context::Background(), r));
  }
  ASSERT_TRUE(ex.Wait(ids));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto r = ex.Get(ids[i]);
    EXPECT_EQ(r.err.message(), "Get \"http://h.example:80/q\": " + cases[i].err) << cases[i].name;
    EXPECT_TRUE(RequestNotSent(r.err)) << cases[i].name;
  }
}

// A proxy that cannot be reached ends the dial at once, naming the proxy and the cause.
TEST_F(DeadProxies, AnUnreachableProxyIsNamedWithTheCause) {
  const std::string closed = "127.0.0.1:" + std::to_string(testkit::FreePort());
  const struct {
    std::string proxy, err;
  } cases[] = {
      {closed, "连接代理 " + closed + " 失败: dial tcp " + closed + ": connect: connection refused"},
      {"proxy.fail.test:1080",
       "连接代理 proxy.fail.test:1080 失败: dial tcp proxy.fail.test:1080: lookup proxy.fail.test: " +
           std::string(gai_strerror(EAI_NONAME))},
  };
  for (const auto& c : cases) {
    Request r = get("http://h.example:80/q");
    auto res = transportOf(c.proxy)->RoundTrip(Context::Background(), r);
    EXPECT_EQ(res.err.message(), "Get \"http://h.example:80/q\": " + c.err);
    EXPECT_TRUE(RequestNotSent(res.err));
  }
}

// A proxy whose name never resolves: the SOCKS5 dial waits for its own lookup thread, libcurl's
// HTTP proxy for its resolver thread; neither holds an I/O thread, not even when it is stopped
// while the lookup still hangs, and a dial ends at its own limit with the lookup named.
TEST_F(DeadProxies, ProxyNamesWhoseLookupHangsHoldOnlyTheirOwnExchanges) {
  testkit::FakeSite site(CA());
  site.Reply("/q", 200, "fresh");
  testkit::FakeSocks5 working([](testkit::FakeSocks5& s, testkit::Socks5Conn& c) { testkit::FakeSocks5::ServeStandard(s, c); });
  testsupport::HoldLookups();
  testsupport::OnExit release([] { testsupport::ReleaseLookups(); });
  auto viaSocks = transportOf("socks5://proxy.hang.test:1080");
  auto viaHTTP = transportOf("http://web-proxy.hang.test:3128");
  auto viaWorking = transportOf(working.Addr());
  auto direct = transportFor(std::nullopt);
  const std::string url = site.URL("localhost");
  Exchanges ex;
  auto background = Context::Background();

  std::vector<int> held, timed;
  std::vector<std::function<void()>> cancels;
  for (int i = 0; i < 8; ++i) {
    auto [ctx, cancel] = WithCancel(background);
    cancels.push_back(cancel);
    held.push_back(ex.Start(i % 2 ? *viaSocks : *viaHTTP, ctx, get(url + "/q")));
  }
  // One SOCKS5 exchange with a short limit of its own: its dial ends there, naming the lookup.
  Request shortOne = get(url + "/q");
  shortOne.deadline = std::chrono::steady_clock::now() + 300ms;
  timed.push_back(ex.Start(*viaSocks, background, shortOne));
  // Both names are stuck in their lookups (one lookup serves a name's exchanges).
  ASSERT_TRUE(testsupport::WaitLookupsHeld(2));

  std::vector<int> healthy;
  for (int i = 0; i < 8; ++i) {
    healthy.push_back(ex.Start(*direct, background, get(url + "/q")));
    healthy.push_back(ex.Start(*viaWorking, background, get(url + "/q")));
  }
  ASSERT_TRUE(ex.Wait(healthy));
  for (int i : healthy) EXPECT_FALSE(ex.Get(i).err) << ex.Get(i).err.message();

  ASSERT_TRUE(ex.Wait(timed));
  EXPECT_EQ(ex.Get(timed[0]).err.message(),
            "Get \"" + url + "/q\": 连接代理 proxy.hang.test:1080 失败: dial tcp proxy.hang.test:1080: lookup "
            "proxy.hang.test: i/o timeout");
  EXPECT_EQ(ex.Ended(held), 0);

  // Stopped while the lookups still hang: each ends at once, and the I/O threads go on serving.
  for (auto& c : cancels) c();
  ASSERT_TRUE(ex.Wait(held));
  const int after = ex.Start(*direct, background, get(url + "/q"));
  ASSERT_TRUE(ex.Wait({after}));
  EXPECT_FALSE(ex.Get(after).err);
  EXPECT_GE(testsupport::LookupsHeld(), 2);
  for (int i : held) EXPECT_EQ(ex.Get(i).err.message(), "Get \"" + url + "/q\": context canceled");
}

}  // namespace
}  // namespace vo28::api
