// Requests that wait for their answers hold no thread each: hundreds of them at one moment (the
// send moment of hundreds of accounts) run on the transport's few I/O threads, and scheduler
// tasks that wait for them give their workers back. Threads are counted in /proc/self/task.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/http_client.h"
#include "api/transport.h"
#include "core/scheduler.h"
#include "kit/fault_site.h"
#include "kit/held_site.h"
#include "support/on_exit.h"

using namespace std::chrono_literals;
using namespace vo28;

namespace {

int threadsNow() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

constexpr int kRequests = 200;

// A kept connection stays watched between its requests; one the server closes while it is kept
// is given up and the next request goes out on a new one, which is kept in turn. A request
// whose answer is never seen ends at its deadline instead of hanging the test.
TEST(TransportSockets, KeptConnectionsServeRequestInTurnAndOneClosedByTheServerIsReplaced) {
  std::atomic<int> seen{0};
  testkit::FaultSite site([&](const testkit::RawRequest&) {
    return ++seen == 2 ? testkit::RawAction::JSONThenClose("{}") : testkit::RawAction::JSON("{}");
  });
  ASSERT_TRUE(site.Ok());
  auto transport = api::transportFor(std::nullopt);
  auto ctx = Context::Background(SystemTime());
  auto get = [&](int i) {
    api::Request req;
    req.url = site.URL() + "/n/" + std::to_string(i);
    req.deadline = SystemTime().SteadyNow() + 20s;
    auto r = transport->RoundTrip(ctx, req);
    return r.ok() && r.value.status == 200;
  };
  EXPECT_TRUE(get(1));
  EXPECT_TRUE(get(2));
  EXPECT_EQ(site.Connections(), 1u);
  // Room for the I/O thread to see the close on the idle socket (the outcome does not depend on it).
  std::this_thread::sleep_for(50ms);
  for (int i = 3; i <= 8; ++i) EXPECT_TRUE(get(i)) << i;
  EXPECT_EQ(site.Connections(), 2u);
}

// The login's retry closes the pools while exchanges run on them: those finish on their
// connections, the next requests open new ones (which take the numbers of the sockets just
// closed), and every answer is the one asked for. A closed pool ends on its own I/O thread,
// which forgets its sockets as they close: once nothing is in flight and the pools are closed,
// no socket is left in the loops' sets.
TEST(TransportSockets, PoolsClosedWhileExchangesRunEndOnTheirIOThreads) {
  testkit::FaultSite site([](const testkit::RawRequest& r) { return testkit::RawAction::JSON(r.path); });
  ASSERT_TRUE(site.Ok());
  api::Transport transport(std::nullopt, api::EnvProxy("", "", ""));
  auto ctx = Context::Background(SystemTime());
  constexpr int kRounds = 8, kAtOnce = 24;
  std::mutex mu;
  std::condition_variable cv;
  int done = 0;
  std::vector<std::string> wrong;
  testsupport::OnExit settle([&] {
    std::unique_lock lk(mu);
    cv.wait_for(lk, 60s, [&] { return done == kRounds * kAtOnce; });
  });
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kAtOnce; ++i) {
      const std::string path = "/r" + std::to_string(round) + "/" + std::to_string(i);
      api::Request req;
      req.url = site.URL() + path;
      req.deadline = SystemTime().SteadyNow() + 30s;
      transport.RoundTripAsync(ctx, req, [&, path](Result<api::Response> r) {
        std::lock_guard lk(mu);
        if (!r.ok()) {
          wrong.push_back(path + ": " + r.err.message());
        } else if (r.value.status != 200 || r.value.body != path) {
          wrong.push_back(path + ": " + std::to_string(r.value.status) + " " + r.value.body);
        }
        ++done;
        cv.notify_all();
      });
      if (i % 8 == 7) transport.CloseIdleConnections();
    }
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, 60s, [&] { return done == (round + 1) * kAtOnce; })) << done;
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first: " << wrong.front();
  EXPECT_GT(transport.ConnectionsOpened(), static_cast<std::uint64_t>(kRounds));

  // Nothing in flight: the last pools end on their I/O threads, which take their sockets out.
  transport.CloseIdleConnections();
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (api::testing::SocketsWatched() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(api::testing::SocketsWatched(), 0u) << "sockets of closed pools left in the loops' sets";
}

TEST(TransportThreads, HeldAnswersRunOnAFewIOThreads) {
  testkit::HeldSite site;
  const int before = threadsNow();
  auto ctx = Context::Background(SystemTime());
  auto transport = api::transportFor(std::nullopt);
  std::mutex mu;
  std::condition_variable cv;
  int done = 0, ok = 0;
  testsupport::OnExit release([&] {
    site.Release();
    std::unique_lock lk(mu);
    cv.wait_for(lk, 60s, [&] { return done == kRequests; });
  });
  for (int i = 0; i < kRequests; ++i) {
    api::Request req;
    req.url = site.URL() + "/held/" + std::to_string(i);
    transport->RoundTripAsync(ctx, req, [&](Result<api::Response> r) {
      std::lock_guard lk(mu);
      ++done;
      if (r.ok() && r.value.status == 200 && r.value.body == "ok") ++ok;
      cv.notify_all();
    });
  }
  ASSERT_TRUE(site.WaitRequests(kRequests)) << site.Requests() << " requests reached the site";
  // Every request is out and waits: the I/O threads, nothing per request.
  EXPECT_LE(threadsNow() - before, 8);
  site.Release();
  std::unique_lock lk(mu);
  ASSERT_TRUE(cv.wait_for(lk, 60s, [&] { return done == kRequests; }));
  EXPECT_EQ(ok, kRequests);
}

TEST(TransportThreads, ScheduledTasksWaitingForAnswersGiveTheirWorkersBack) {
  testkit::HeldSite site;
  const int before = threadsNow();
  auto ctx = Context::Background(SystemTime());
  std::atomic<int> done{0}, ok{0};
  auto sched = std::make_unique<Scheduler>(SystemTime());
  testsupport::OnExit release([&] {
    site.Release();
    sched->WaitQuiet(0, 60s);
  });
  for (int i = 0; i < kRequests; ++i) {
    sched->Post([&, i] {
      // The blocking client call of the engines' passes.
      auto client = api::NewClient();
      api::Request req;
      req.url = site.URL() + "/held/" + std::to_string(i);
      auto r = client.Do(ctx, req);
      if (r.ok() && r.value.status == 200 && r.value.body == "ok") ++ok;
      ++done;
    });
  }
  ASSERT_TRUE(site.WaitRequests(kRequests)) << site.Requests() << " requests reached the site";
  // The scheduler's own threads (timer, watch, a small pool) and the I/O threads; not one
  // thread per waiting request.
  EXPECT_LE(threadsNow() - before, 40);
  EXPECT_EQ(done.load(), 0);
  site.Release();
  ASSERT_TRUE(sched->WaitQuiet(0, 60s));
  EXPECT_EQ(done.load(), kRequests);
  EXPECT_EQ(ok.load(), kRequests);
}

}  // namespace
