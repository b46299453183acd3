// The loopback kit's own guarantee: a model whose handlers the fake site calls may be declared
// after the site (and so destroyed first); its handlers go with it, and a call of one still
// running ends before the model does.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>

#include "kit/fake_site_member_ops.h"

namespace vo28::testkit {
namespace {

TEST(LoopbackKit, ModelGoneBeforeTheSiteLeavesNothingToCall) {
  FakeSite site;
  auto member = std::make_unique<FakeMemberSite>(site);
  httplib::Client cli("127.0.0.1", site.Port());
  auto before = cli.Get("/Free/VCode");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 200);
  member.reset();
  auto after = cli.Get("/Free/VCode");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 404);
}

TEST(LoopbackKit, ForgetWaitsForTheCallsUnderWay) {
  FakeSite site;
  const int owner = 0;
  std::latch entered(1), release(1);
  std::atomic<bool> forgotten{false};
  std::atomic<bool> forgottenWhileRunning{true};
  site.On(
      "/slow",
      [&](const httplib::Request&, httplib::Response& res) {
        entered.count_down();
        release.wait();
        forgottenWhileRunning = forgotten.load();
        res.body = "done";
      },
      &owner);
  site.On("/quick", [](const httplib::Request&, httplib::Response& res) { res.body = "quick"; }, &owner);
  std::string answer;
  std::thread caller([&] {
    httplib::Client cli("127.0.0.1", site.Port());
    if (auto r = cli.Get("/slow")) answer = r->body;
  });
  entered.wait();
  std::thread forget([&] {
    site.Forget(&owner);
    forgotten = true;
  });
  // Once the owner's handlers are gone from the routes, new calls find nothing; the running
  // one goes on.
  httplib::Client probe("127.0.0.1", site.Port());
  for (;;) {
    auto r = probe.Get("/quick");
    ASSERT_TRUE(r);
    if (r->status == 404) break;
  }
  release.count_down();
  caller.join();
  forget.join();
  EXPECT_EQ(answer, "done");
  EXPECT_FALSE(forgottenWhileRunning);
  EXPECT_TRUE(forgotten);
}

}  // namespace
}  // namespace vo28::testkit
