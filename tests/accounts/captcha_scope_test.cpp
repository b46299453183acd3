// The silent-captcha scope of a connect belongs to its task: a connect that waits for an answer
// is set aside and its worker runs other tasks meanwhile, which must not see the scope.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "accounts/captcha.h"
#include "core/fiber.h"
#include "core/scheduler.h"
#include "core/time_source.h"

namespace vo28::accounts {
namespace {

using namespace std::chrono_literals;

TEST(SilentCaptchaScope, FollowsItsTaskAcrossAWaitAndStaysOutOfTheOthers) {
  VirtualTime vt;
  // One worker: while the silent connect waits, the plain one runs on the same thread.
  Scheduler s(vt, Scheduler::Options{.CoreWorkers = 1, .MaxWorkers = 1});
  std::mutex mu;
  std::condition_variable cv;
  std::vector<fiber::Wake> wakes;
  std::atomic<int> silentBefore{0}, silentAfter{0}, plainSawSilent{0}, plainDone{0};
  s.Post([&] {
    SilentCaptchaScope quiet;
    silentBefore = captchaSilentHere() ? 1 : -1;
    fiber::Await([&](fiber::Wake w) {
      std::lock_guard lk(mu);
      wakes.push_back(std::move(w));
      cv.notify_all();
    });
    silentAfter = captchaSilentHere() ? 1 : -1;
  });
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, 20s, [&] { return !wakes.empty(); }));
  }
  s.Post([&] {
    plainSawSilent = captchaSilentHere() ? 1 : 0;
    ++plainDone;
  });
  auto until = [](auto done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
  };
  ASSERT_TRUE(until([&] { return plainDone.load() == 1; })) << "the waiting connect kept the only worker";
  EXPECT_EQ(plainSawSilent.load(), 0) << "a connect that is not silent would never show its captcha";
  {
    std::lock_guard lk(mu);
    for (auto& w : wakes) w();
  }
  ASSERT_TRUE(until([&] { return silentAfter.load() != 0; }));
  EXPECT_EQ(silentBefore.load(), 1);
  EXPECT_EQ(silentAfter.load(), 1);
  EXPECT_FALSE(captchaSilentHere());
}

}  // namespace
}  // namespace vo28::accounts
