// Requests that wait for their answers hold no thread each: hundreds of them at one moment (the
// send moment of hundreds of accounts) run on the transport's few I/O threads, and scheduler
// tasks that wait for them give their workers back. Threads are counted in /proc/self/task.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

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
