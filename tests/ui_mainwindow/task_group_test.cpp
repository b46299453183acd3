#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include <unistd.h>

#include "ui/mainwindow/shell/task_group.h"

using namespace std::chrono_literals;
using vo28::ui::mainwindow::TaskGroup;

namespace {
// Waits (bounded) for a condition another thread makes true.
template <class F>
bool eventually(F f) {
  for (int i = 0; i < 2000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return f();
}
}  // namespace

TEST(TaskGroupTest, TasksOneAfterAnotherShareOneThread) {
  TaskGroup g;
  // Kernel thread ids: the library's own ids name a reused stack, so they repeat anyway.
  std::set<pid_t> ids;
  for (int i = 0; i < 50; ++i) {
    std::promise<pid_t> p;
    auto f = p.get_future();
    ASSERT_TRUE(g.Go([&p](std::stop_token) { p.set_value(gettid()); }));
    ids.insert(f.get());
    ASSERT_TRUE(eventually([&] { return g.Running() == 0; }));
  }
  // A thread per task made fifty.
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(g.Threads(), 1);
  EXPECT_TRUE(g.StopAndWait(5s));
}

TEST(TaskGroupTest, ATaskNeverWaitsBehindABlockedOne) {
  TaskGroup g;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> done{0};
  // Two long tasks hold their threads; the third must start anyway and frees them.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(g.Go([released, &done](std::stop_token) {
      released.wait();
      ++done;
    }));
  }
  ASSERT_TRUE(g.Go([&release](std::stop_token) { release.set_value(); }));
  ASSERT_TRUE(eventually([&] { return done == 2 && g.Running() == 0; }));
  EXPECT_EQ(g.Threads(), 3);
  // Two tasks at once while three threads wait: no new thread.
  std::promise<void> again;
  auto both = again.get_future().share();
  ASSERT_TRUE(g.Go([both](std::stop_token) { both.wait(); }));
  ASSERT_TRUE(g.Go([&again](std::stop_token) { again.set_value(); }));
  ASSERT_TRUE(eventually([&] { return g.Running() == 0; }));
  EXPECT_EQ(g.Threads(), 3);
  EXPECT_TRUE(g.StopAndWait(5s));
}

TEST(TaskGroupTest, IdleThreadsEndAfterAWhileAndAtTheStop) {
  {
    TaskGroup g(20ms);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(g.Go([](std::stop_token) {}));
    EXPECT_TRUE(eventually([&] { return g.Threads() == 0; }));
  }
  TaskGroup g;
  std::atomic<bool> sawStop{false};
  ASSERT_TRUE(g.Go([](std::stop_token) {}));
  ASSERT_TRUE(g.Go([&sawStop](std::stop_token st) {
    while (!st.stop_requested()) std::this_thread::sleep_for(1ms);
    sawStop = true;
  }));
  ASSERT_TRUE(g.StopAndWait(5s));
  EXPECT_TRUE(sawStop);
  EXPECT_FALSE(g.Go([](std::stop_token) {}));
  EXPECT_TRUE(eventually([&] { return g.Threads() == 0; }));
}
