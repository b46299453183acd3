// Names of sites and HTTP proxies are looked up by the transport's own lookups, one per distinct
// name in flight, shared by every exchange that waits for it and kept a short while: an exchange
// waiting for a name holds no thread or descriptor of its own, so a name server that never
// answers costs one thread per name, not one per request. Threads are counted in
// /proc/self/task, descriptors in /proc/self/fd; nothing here depends on wall time.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "api/exchanges.h"
#include "api/lookup_hook.h"
#include "api/name_lookup.h"
#include "api/proxy.h"
#include "api/transport.h"
#include "core/context.h"
#include "kit/connect_proxy.h"
#include "kit/fault_site.h"
#include "kit/net_util.h"
#include "support/on_exit.h"

using namespace std::chrono_literals;

namespace vo28::api {
namespace {

int entriesOf(const char* dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}
int threadsNow() { return entriesOf("/proc/self/task"); }
int descriptorsNow() { return entriesOf("/proc/self/fd"); }

std::shared_ptr<Transport> transportOf(const std::string& proxy) {
  auto p = ParseProxy(proxy);
  EXPECT_FALSE(p.err) << proxy;
  return transportFor(p.value);
}

// 20 exchanges whose site name hangs and 20 whose HTTP proxy's name hangs, on both kinds of
// end (stopped, and out of time while the name is still looked up): once they have ended they
// leave nothing behind but the one lookup per name still under way, and nothing at all once
// those lookups end.
TEST(NameLookups, ExchangesEndedWhileTheirNameHangsLeaveNoThreadOrDescriptor) {
  auto direct = transportFor(std::nullopt);
  auto viaProxy = transportOf("http://dead-proxy.hang.test:3128");
  Exchanges ex;
  // The I/O threads are up before anything is counted.
  const std::string refused = "http://127.0.0.1:" + std::to_string(testkit::FreePort()) + "/q";
  const int warm = ex.Start(*direct, Context::Background(), get(refused));
  ASSERT_TRUE(ex.Wait({warm}));

  testsupport::HoldLookups();
  testsupport::OnExit release([] { testsupport::ReleaseLookups(); });
  const int threads0 = threadsNow();
  const int fds0 = descriptorsNow();

  std::vector<int> stopped, timed;
  std::vector<std::function<void()>> cancels;
  for (int i = 0; i < 20; ++i) {
    Transport& t = i % 2 ? *viaProxy : *direct;
    const std::string url = (i % 2 ? "http://h.example/q" : "http://site.hang.test/q") + std::to_string(i);
    if (i % 4 < 2) {
      auto [ctx, cancel] = WithCancel(Context::Background());
      cancels.push_back(cancel);
      stopped.push_back(ex.Start(t, ctx, get(url)));
    } else {
      Request r = get(url);
      r.deadline = std::chrono::steady_clock::now() + 300ms;
      timed.push_back(ex.Start(t, Context::Background(), r));
    }
  }
  // The same again on the same two names: still one lookup each.
  for (int i = 0; i < 20; ++i) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    cancels.push_back(cancel);
    stopped.push_back(ex.Start(i % 2 ? *viaProxy : *direct, ctx,
                               get(i % 2 ? "https://h.example/p" : "http://site.hang.test/p")));
  }
  ASSERT_TRUE(testsupport::WaitLookupsHeld(2));

  ASSERT_TRUE(ex.Wait(timed));
  for (int i : timed) {
    auto r = ex.Get(i);
    ASSERT_TRUE(r.err);
    EXPECT_TRUE(r.err.message().find(": Resolving timed out after ") != std::string::npos) << r.err.message();
    EXPECT_TRUE(r.err.As<NetErrorDetail>() && r.err.As<NetErrorDetail>()->kind == NetErrorDetail::Kind::Timeout)
        << r.err.message();
    EXPECT_TRUE(RequestNotSent(r.err)) << r.err.message();
  }
  EXPECT_EQ(ex.Ended(stopped), 0);
  for (auto& c : cancels) c();
  ASSERT_TRUE(ex.Wait(stopped));
  for (int i : stopped) {
    auto r = ex.Get(i);
    EXPECT_TRUE(r.err.message().ends_with(": context canceled")) << r.err.message();
    EXPECT_TRUE(RequestNotSent(r.err)) << r.err.message();
  }

  // All 40 and the 20 after them have ended; the two names are still being looked up.
  EXPECT_EQ(testsupport::LookupsHeld(), 2) << "one lookup per distinct name";
  EXPECT_LE(threadsNow() - threads0, 2) << "threads left behind by ended exchanges";
  EXPECT_LE(descriptorsNow() - fds0, 0) << "descriptors left behind by ended exchanges";

  // Once the lookups end, their threads go too.
  testsupport::ReleaseLookups();
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (threadsNow() > threads0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_LE(threadsNow(), threads0);
  EXPECT_LE(descriptorsNow(), fds0);
}

// A name that cannot be found ends the exchange with the text it always had, naming the site or
// the proxy, and nothing was sent.
TEST(NameLookups, AnUnknownNameKeepsItsErrorText) {
  const struct {
    std::string proxy, url, err;
  } cases[] = {
      {"", "http://site.fail.test/q", "Could not resolve host: site.fail.test"},
      {"", "https://site.fail.test:8443/q", "Could not resolve host: site.fail.test"},
      {"http://proxy.fail.test:3128", "http://h.example/q", "Could not resolve proxy: proxy.fail.test"},
      {"http://proxy.fail.test:3128", "https://h.example/q", "Could not resolve proxy: proxy.fail.test"},
  };
  for (const auto& c : cases) {
    auto t = c.proxy.empty() ? transportFor(std::nullopt) : transportOf(c.proxy);
    Request r = get(c.url);
    auto res = t->RoundTrip(Context::Background(), r);
    ASSERT_TRUE(res.err) << c.url;
    EXPECT_EQ(res.err.message(), "Get \"" + c.url + "\": " + c.err);
    EXPECT_TRUE(RequestNotSent(res.err)) << c.url;
  }
}

// Exchanges to one name at once share its one lookup; the answer is kept for the next ones, and
// the site sees its own name, not the address.
TEST(NameLookups, OneLookupServesEveryExchangeOfItsName) {
  testkit::FaultSite site([](const testkit::RawRequest& r) { return testkit::RawAction::JSON(r.Header("host")); });
  ASSERT_TRUE(site.Ok());
  const std::string host = "shared.slow.test:" + std::to_string(site.Port());
  auto direct = transportFor(std::nullopt);
  Exchanges ex;
  testsupport::HoldLookups();
  testsupport::OnExit release([] { testsupport::ReleaseLookups(); });
  std::vector<int> first;
  for (int i = 0; i < 12; ++i) first.push_back(ex.Start(*direct, Context::Background(), get("http://" + host + "/q")));
  ASSERT_TRUE(testsupport::WaitLookupsHeld(1));
  testsupport::ReleaseLookups();
  ASSERT_TRUE(ex.Wait(first));
  const int later = ex.Start(*direct, Context::Background(), get("http://" + host + "/later"));
  ASSERT_TRUE(ex.Wait({later}));
  first.push_back(later);
  for (int i : first) {
    auto r = ex.Get(i);
    ASSERT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(r.value.body, host);
  }
  EXPECT_EQ(testsupport::LookupsOf("shared.slow.test"), 1);
}

// An HTTP proxy written by name is reached at its looked-up address, and the request it gets
// names the site as the caller wrote it: the proxy, not this side, finds the site.
TEST(NameLookups, AProxyWrittenByNameCarriesTheRequest) {
  testkit::FaultSite site([](const testkit::RawRequest& r) { return testkit::RawAction::JSON(r.path); });
  ASSERT_TRUE(site.Ok());
  testkit::ConnectProxy proxy;
  auto viaProxy = transportOf("http://named-proxy.slow.test:" + std::to_string(proxy.Port()));
  const std::string url = site.URL() + "/through";
  Request r = get(url);
  auto res = viaProxy->RoundTrip(Context::Background(), r);
  ASSERT_FALSE(res.err) << res.err.message();
  EXPECT_EQ(res.value.body, "/through");
  auto seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].request_line, "GET " + url + " HTTP/1.1");
  EXPECT_EQ(testsupport::LookupsOf("named-proxy.slow.test"), 1);
}

testkit::RawAction answerThePath(const testkit::RawRequest& r) { return testkit::RawAction::JSON(r.path); }
// "/q" of `site` reached by `name`.
std::string urlAt(const std::string& name, const testkit::FaultSite& site) {
  return "http://" + name + ":" + std::to_string(site.Port()) + "/q";
}

// An answer past its time goes on serving while the name server does not answer: the exchanges
// still reach the site at the old addresses, and the name is asked again after each lookup
// that got no answer.
TEST(NameLookups, AnOldAnswerServesWhileTheNameServerDoesNotAnswer) {
  testkit::FaultSite site(answerThePath);
  ASSERT_TRUE(site.Ok());
  const std::string name = "kept.mute.test";
  const std::string url = urlAt(name, site);
  auto direct = transportFor(std::nullopt);
  Request first = get(url);
  auto res = direct->RoundTrip(Context::Background(), first);
  ASSERT_FALSE(res.err) << res.err.message();

  testing::AgeNames(31s);
  testsupport::MuteNameServer();
  // The first exchange sends the name to be looked up again; once that lookup has got no
  // answer, a later one sends it again: each in between is served by the old answer.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (testsupport::LookupsOf(name) < 3 && std::chrono::steady_clock::now() < until) {
    Request r = get(url);
    res = direct->RoundTrip(Context::Background(), r);
    ASSERT_FALSE(res.err) << res.err.message();
    EXPECT_EQ(res.value.body, "/q");
  }
  EXPECT_GE(testsupport::LookupsOf(name), 3);
}

// Exchanges that find their name's answer past its time go on with it at once, and the name is
// looked up again once for all of them, not once for each.
TEST(NameLookups, AnOldAnswerIsLookedUpAgainOncePerName) {
  testkit::FaultSite site(answerThePath);
  ASSERT_TRUE(site.Ok());
  const std::string name = "aged.slow.test";
  const std::string url = urlAt(name, site);
  auto direct = transportFor(std::nullopt);
  Exchanges ex;
  std::vector<int> all{ex.Start(*direct, Context::Background(), get(url))};
  ASSERT_TRUE(ex.Wait(all));

  testing::AgeNames(31s);
  testsupport::HoldLookups();
  testsupport::OnExit release([] { testsupport::ReleaseLookups(); });
  for (int i = 0; i < 12; ++i) all.push_back(ex.Start(*direct, Context::Background(), get(url)));
  ASSERT_TRUE(ex.Wait(all)) << "served by the old answer while the name is looked up again";
  ASSERT_TRUE(testsupport::WaitLookupsHeld(1));
  testsupport::ReleaseLookups();
  all.push_back(ex.Start(*direct, Context::Background(), get(url)));
  ASSERT_TRUE(ex.Wait(all));
  for (int i : all) {
    auto r = ex.Get(i);
    ASSERT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(r.value.body, "/q");
  }
  EXPECT_EQ(testsupport::LookupsOf(name), 2) << "one lookup per name, not one per exchange";
}

// A stop ends an exchange's wait for its name at once, while the name is still looked up: before
// another exchange of that name, started after it with a connect budget half as long (no TLS
// handshake in it), has waited its own out.
TEST(NameLookups, AStopEndsTheWaitForItsNameAtOnce) {
  auto direct = transportFor(std::nullopt);
  Exchanges ex;
  testsupport::HoldLookups();
  testsupport::OnExit release([] { testsupport::ReleaseLookups(); });
  auto [ctx, cancel] = WithCancel(Context::Background());
  const int stopped = ex.Start(*direct, ctx, get("https://stop.hang.test/q"));
  ASSERT_TRUE(testsupport::WaitLookupsHeld(1));
  auto [otherCtx, cancelOther] = WithCancel(Context::Background());
  const int other = ex.Start(*direct, otherCtx, get("http://stop.hang.test/q"));

  cancel();
  ASSERT_TRUE(ex.Wait({stopped}));
  EXPECT_EQ(ex.Ended({other}), 0) << "the stopped exchange waited out its connect budget";
  EXPECT_EQ(testsupport::LookupsHeld(), 1) << "the name is still being looked up";
  auto r = ex.Get(stopped);
  EXPECT_TRUE(r.err.message().ends_with(": context canceled")) << r.err.message();
  EXPECT_TRUE(RequestNotSent(r.err)) << r.err.message();
  cancelOther();
  EXPECT_TRUE(ex.Wait({other}));
}

// The addresses of `host` from the shared lookups, now or when its lookup ends.
std::future<Addresses> lookUp(const std::string& host) {
  auto answer = std::make_shared<std::promise<Addresses>>();
  auto later = answer->get_future();
  Addresses known;
  if (LookupHost(host, "80", known, [answer](Addresses a) { answer->set_value(std::move(a)); })) {
    answer->set_value(std::move(known));
  }
  return later;
}

// Past 512 names the cache drops those whose answer no longer serves, never one whose lookup is
// under way: whoever waits for it still gets its answer, and it is looked up only once.
TEST(NameLookups, TheCacheKeepsANameWhoseLookupIsUnderWay) {
  testsupport::HoldLookups();
  testsupport::OnExit release([] { testsupport::ReleaseLookups(); });
  const std::string name = "kept-while-asked.slow.test";
  auto first = lookUp(name);
  ASSERT_TRUE(testsupport::WaitLookupsHeld(1));
  // As many names again as the cache keeps before it sweeps: it sweeps at least once meanwhile.
  for (int i = 0; i <= 512; ++i) {
    ASSERT_EQ(lookUp("n" + std::to_string(i) + ".fail.test").wait_for(60s), std::future_status::ready);
  }
  auto second = lookUp(name);
  testsupport::ReleaseLookups();
  for (auto* answer : {&first, &second}) {
    ASSERT_EQ(answer->wait_for(60s), std::future_status::ready) << "the answer never came";
    Addresses a;
    ASSERT_NO_THROW(a = answer->get()) << "the wait for the name was dropped unanswered";
    ASSERT_FALSE(a.err) << a.err.message();
    ASSERT_EQ(a.value.size(), 1u);
    EXPECT_EQ(AddressText(a.value[0]), "127.0.0.1");
  }
  EXPECT_EQ(testsupport::LookupsOf(name), 1);
}

}  // namespace
}  // namespace vo28::api
