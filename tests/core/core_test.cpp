/*
 * Tests of the core helpers: Error chains with typed detail, text formatting of floats, quoted
 * strings and durations, UTF-8 cutting and ASCII case, cancellable contexts with deadlines, and
 * Ticker and OneShotTimer. Timing tests run on a VirtualTime and use WaitForSleepers until a
 * thread is parked before advancing, so results do not hang on thread scheduling. An OnExit guard
 * cancels and joins helper threads on every way out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/context.h"
#include "core/error.h"
#include "core/format.h"
#include "core/timers.h"
#include "support/on_exit.h"

using namespace std::chrono_literals;
using namespace vo28;

namespace {

// Detail type carried by a typed error; As<SiteBlock> finds it through any number of wraps.
struct SiteBlock : ErrorDetail {
  int status = 403;
};

TEST(Error, WrapKeepsCauseAndTypedDetail) {
  Error none;
  EXPECT_FALSE(none);
  // The empty Error tests false and prints as "<nil>".
  EXPECT_EQ(none.message(), "<nil>");
  auto d = std::make_shared<SiteBlock>();
  Error blocked = Error::Typed("captcha 403", d);
  Error wrapped = Error::Wrap("登录失败: captcha 403", blocked);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped.message(), "登录失败: captcha 403");
  ASSERT_NE(wrapped.As<SiteBlock>(), nullptr);
  EXPECT_EQ(wrapped.As<SiteBlock>()->status, 403);
  // Is searches the receiver's cause chain only: a wrapper matches its cause, but the cause does
  // not match its wrapper.
  EXPECT_TRUE(wrapped.Is(blocked));
  EXPECT_FALSE(blocked.Is(wrapped));
  EXPECT_EQ(Error::New("x").As<SiteBlock>(), nullptr);
}

TEST(Format, FloatV) {
  struct Case { double in; const char* out; };
  // Each double prints as the shortest text that reads back to it. Exponent form starts at 1e21
  // and below 1e-4, always with at least two exponent digits.
  for (auto c : {Case{1.25, "1.25"}, Case{3, "3"}, Case{-0.5, "-0.5"}, Case{0, "0"}, Case{123456, "123456"},
                 Case{1e21, "1e+21"}, Case{1e20, "100000000000000000000"}, Case{0.0001, "0.0001"},
                 Case{0.00001, "1e-05"}, Case{0.1 + 0.2, "0.30000000000000004"}, Case{2.5e-7, "2.5e-07"}}) {
    EXPECT_EQ(FormatFloatV(c.in), c.out) << c.in;
  }
}

TEST(Format, Quote) {
  EXPECT_EQ(Quote("abc"), "\"abc\"");
  // Quote and backslash are escaped. \n, \t and \r get their short escapes, and other control
  // bytes and invalid UTF-8 bytes become \x pairs. Valid multibyte characters, even an invisible
  // one like U+200B, pass through unchanged.
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(Quote("line\nnext\ttab\r"), "\"line\\nnext\\ttab\\r\"");
  EXPECT_EQ(Quote("开奖"), "\"开奖\"");
  EXPECT_EQ(Quote(std::string("\x01\x7f", 2)), "\"\\x01\\x7f\"");
  EXPECT_EQ(Quote(std::string("\xff", 1)), "\"\\xff\"");
  EXPECT_EQ(Quote("\u200b"), "\"\u200b\"");
}

TEST(Format, Duration) {
  struct Case { std::chrono::nanoseconds d; const char* out; };
  // Each duration is a decimal in its largest unit with trailing zeros dropped: 123500ms is 2
  // minutes and 3.5 s, giving 2m3.5s. Below one second it falls to ms, µs or ns, and zero prints
  // as 0s.
  for (auto c : {Case{0ns, "0s"}, Case{1250ms, "1.25s"}, Case{123500ms, "2m3.5s"}, Case{850ms, "850ms"},
                 Case{1500us, "1.5ms"}, Case{999ns, "999ns"}, Case{1h, "1h0m0s"}, Case{3723s, "1h2m3s"},
                 Case{-1500ms, "-1.5s"}, Case{2us, "2µs"}, Case{60s, "1m0s"}}) {
    EXPECT_EQ(FormatDuration(c.d), c.out);
  }
}

TEST(Format, CutUTF8NeverSplitsACharacter) {
  std::string s = "ab中文";  // 2 + 3 + 3 bytes
  EXPECT_EQ(CutUTF8(s, 100), s);
  EXPECT_EQ(CutUTF8(s, 2), "ab");
  EXPECT_EQ(CutUTF8(s, 3), "ab");
  // A cut at 4 bytes would end inside the 3-byte 中 that starts at byte 2, so it backs off to "ab";
  // at 5 bytes the whole character fits.
  EXPECT_EQ(CutUTF8(s, 4), "ab");
  EXPECT_EQ(CutUTF8(s, 5), "ab中");
  EXPECT_EQ(CutUTF8(s, 7), "ab中");
  EXPECT_EQ(CutUTF8(s, 0), "");
}

TEST(Format, TrimAndCase) {
  EXPECT_EQ(TrimSpace(" \t a b \r\n"), "a b");
  // Only ASCII letters change case; multibyte text passes through untouched.
  EXPECT_EQ(ToLowerASCII("DeBuG中"), "debug中");
  EXPECT_EQ(ToUpperASCII("jnd282"), "JND282");
  EXPECT_TRUE(EqualFoldASCII("Random_Bet", "random_bet"));
  EXPECT_FALSE(EqualFoldASCII("random", "randoms"));
}

TEST(Context, CancelPropagatesToChildrenOnly) {
  auto root = Context::Background();
  auto [parent, cancel_parent] = WithCancel(root);
  auto [child, cancel_child] = WithCancel(parent);
  auto [sibling, cancel_sibling] = WithCancel(root);
  cancel_child();
  // Cancelling a child never reaches its parent.
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(parent.Done());
  cancel_parent();
  EXPECT_TRUE(parent.Done());
  EXPECT_TRUE(parent.Err().Is(ContextCanceled()));
  EXPECT_FALSE(sibling.Done());
  EXPECT_FALSE(root.Done());
  EXPECT_FALSE(root.Err());
  // A child made from an ended parent is ended at once.
  auto [late, cancel_late] = WithCancel(parent);
  EXPECT_TRUE(late.Done());
  cancel_sibling();
  cancel_late();
}

TEST(Context, DeadlineFollowsTheVirtualClock) {
  VirtualTime vt;
  auto root = Context::Background(vt);
  auto [ctx, cancel] = WithTimeout(root, 15s);
  // The inner 60 s timeout is capped at the parent's 15 s deadline, as the equal deadlines show.
  auto [inner, cancel_inner] = WithTimeout(ctx, 60s);  // cannot outlive its parent
  EXPECT_EQ(*inner.Deadline(), *ctx.Deadline());
  vt.Advance(14s);
  EXPECT_FALSE(ctx.Done());
  vt.Advance(1s);
  // The deadline fires on the virtual clock exactly at 15 s, not one second before.
  EXPECT_TRUE(ctx.Done());
  EXPECT_TRUE(ctx.Err().Is(ContextDeadlineExceeded()));
  // The inner context ends with deadline exceeded, taken from its parent, not with a cancel.
  EXPECT_TRUE(inner.Err().Is(ContextDeadlineExceeded()));
  cancel();
  cancel_inner();
}

TEST(Context, SleepEndsWhenCancelled) {
  VirtualTime vt;
  auto [ctx, cancel] = WithCancel(Context::Background(vt));
  std::atomic<int> result{-1};
  // SleepCtx returns false when the context ends first and true when the whole duration passes.
  std::thread t([&, c = ctx] { result = SleepCtx(c, 1h) ? 1 : 0; });
  // On every way out the sleeper is let go and joined (a failed ASSERT returns early).
  testsupport::OnExit release([&, cancel = cancel] {
    cancel();
    if (t.joinable()) t.join();
  });
  // Cancelling before the thread sleeps would only test the early return, so the test waits until
  // one sleeper is parked.
  ASSERT_TRUE(vt.WaitForSleepers(1));
  cancel();
  t.join();
  EXPECT_EQ(result, 0);

  auto [ctx2, cancel2] = WithCancel(Context::Background(vt));
  std::thread t2([&, c = ctx2] { result = SleepCtx(c, 5s) ? 1 : 0; });
  testsupport::OnExit release2([&, cancel2 = cancel2] {
    cancel2();
    if (t2.joinable()) t2.join();
  });
  ASSERT_TRUE(vt.WaitForSleepers(1));
  vt.Advance(5s);
  t2.join();
  EXPECT_EQ(result, 1);
}

TEST(Context, RealDeadlineFires) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 20ms);
  // On the real clock, the 20 ms deadline cuts the 10 s sleep short.
  EXPECT_FALSE(SleepCtx(ctx, 10s));
  EXPECT_TRUE(ctx.Err().Is(ContextDeadlineExceeded()));
  cancel();
}

TEST(Ticker, KeepsAtMostOnePendingTick) {
  VirtualTime vt;
  Ticker t(vt, 1s);
  std::stop_source ss;
  // The consumer was busy for 3.5 periods: one tick is pending, the missed ones are gone.
  vt.Advance(3500ms);
  // After 3.5 s, the ticks at 1, 2 and 3 s have collapsed into one pending tick that Wait takes at
  // once; the next is due at 4 s.
  EXPECT_TRUE(t.Wait(ss.get_token()));  // immediate
  std::atomic<bool> got{false};
  std::thread th, th2;
  // On every way out the waiters are let go and joined (a failed ASSERT returns early).
  testsupport::OnExit release([&] {
    ss.request_stop();
    if (th.joinable()) th.join();
    if (th2.joinable()) th2.join();
  });
  th = std::thread([&] { got = t.Wait(ss.get_token()); });
  ASSERT_TRUE(vt.WaitForSleepers(1));
  EXPECT_FALSE(got);
  vt.Advance(500ms);  // the next tick is at 4 s
  th.join();
  EXPECT_TRUE(got);
  th2 = std::thread([&] { got = t.Wait(ss.get_token()); });
  ASSERT_TRUE(vt.WaitForSleepers(1));
  // A stop request ends a parked Wait with false.
  ss.request_stop();
  th2.join();
  EXPECT_FALSE(got);
}

TEST(OneShotTimer, RestartDropsThePendingCall) {
  VirtualTime vt;
  int fired = 0;
  OneShotTimer timer(vt, [&] { ++fired; });
  timer.Start(260ms);
  vt.Advance(200ms);
  // Start restarts the timer, moving the due time from 260 ms to 460 ms, so nothing has fired at
  // 400 ms.
  timer.Start(260ms);  // debounce: the earlier call is dropped
  vt.Advance(200ms);
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(timer.Pending());
  vt.Advance(60ms);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.Pending());
  // StartIfIdle starts the timer only when nothing is pending, so the second call sees the 1 s
  // wait and refuses. Stop returns true because it cancelled a pending call.
  EXPECT_TRUE(timer.StartIfIdle(1s));
  EXPECT_FALSE(timer.StartIfIdle(10ms));
  EXPECT_TRUE(timer.Stop());
  vt.Advance(2s);
  EXPECT_EQ(fired, 1);
}

TEST(OneShotTimer, RunsOnTheSystemClock) {
  std::atomic<int> fired{0};
  OneShotTimer timer(SystemTime(), [&] { ++fired; });
  timer.Start(5ms);
  // A generous bound: the loop ends as soon as the call came, however loaded the machine.
  for (int i = 0; i < 30000 && fired == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(fired, 1);
}

}  // namespace
