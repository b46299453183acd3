/*
 * Checks the window's pure helpers without a QApplication: table column widths, the window size
 * for each screen and DPI, the title and countdown text, parsing of query bodies and sessions,
 * user list ordering and row colours. The console log queue, the rate limiter and the UI watchdog
 * are driven by hand through VirtualTime. The watchdog runs on its own std::jthread against a fake
 * UI thread whose posted closures can be held back and released later.
 */
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "core/time_source.h"
#include "ui/mainwindow/shell/column_layout.h"
#include "ui/mainwindow/shell/console_log.h"
#include "ui/mainwindow/shell/ui_helpers.h"
#include "ui/mainwindow/shell/ui_watchdog.h"
#include "ui/mainwindow/shell/window_fit.h"

using namespace vo28;
using namespace vo28::ui::mainwindow;
using V = std::vector<int>;

TEST(ColumnLayout, AccountTable) {
  auto sum = [](const V& v) { return std::accumulate(v.begin(), v.end(), 0); };
  // At 1000 the widths fill the table exactly. At 900, column 3 drops to 20 and the sum of 968 is
  // wider than the table, so the table scrolls.
  auto w = accountTableWidths(1000);
  EXPECT_EQ(w[3], 52);
  EXPECT_EQ(sum(w), 1000);
  w = accountTableWidths(900);
  EXPECT_EQ(w[3], 20);
  EXPECT_EQ(sum(w), 968);
  EXPECT_EQ(accountTableWidths(1208)[3], 260);
  // Column 3 is 260 at both 1208 and 1300. At 1300 the fourteen widths still add up to exactly
  // 1300, so the extra space goes to the other columns.
  EXPECT_EQ(accountTableWidths(1300), (V{36, 108, 97, 260, 81, 57, 82, 81, 74, 104, 104, 72, 72, 72}));
}

TEST(ColumnLayout, SpreadAndStatsTables) {
  // The six report widths add up to exactly 500.
  EXPECT_EQ(*spreadWidths(ReportSpec(), 500), (V{101, 57, 90, 89, 73, 90}));
  EXPECT_EQ(*spreadWidths(SimRecordSpec(), 1424), (V{119, 91, 97, 151, 91, 85, 424, 93, 105, 89, 79}));
  EXPECT_EQ(*spreadWidths(ReportSpec(), 100), ReportSpec().base);  // narrower: base widths, the table scrolls
  // Narrower than its base sum, the bet records' order contents give up width, down to 200;
  // only then does the table scroll.
  EXPECT_EQ(*spreadWidths(SimRecordSpec(), 1310), (V{118, 90, 96, 150, 90, 84, 320, 92, 104, 88, 78}));
  // At 1000 the seventh column stops at its floor of 200; the sum is 1190, wider than 1000, so the
  // table scrolls.
  EXPECT_EQ(*spreadWidths(SimRecordSpec(), 1000), (V{118, 90, 96, 150, 90, 84, 200, 92, 104, 88, 78}));
  EXPECT_FALSE(spreadWidths(ReportSpec(), 0));
  // The 1-pixel spacer of the recent draws never grows.
  EXPECT_EQ((*spreadWidths(HomeRecentDrawsSpec(), 2000))[1], 1);

  // At 600 and 564 the eight widths add up to the given width (564 = 60 + 7 × 72). At 500 they add
  // up to 682, more than the width, and at 700 they add up to 700 again.
  EXPECT_EQ(*accountStatsWidths(600), (V{69, 80, 74, 75, 75, 75, 76, 76}));
  EXPECT_EQ(*accountStatsWidths(564), (V{60, 72, 72, 72, 72, 72, 72, 72}));
  EXPECT_EQ(*accountStatsWidths(500), (V{90, 96, 80, 80, 80, 80, 88, 88}));
  EXPECT_EQ(*accountStatsWidths(700), (V{93, 96, 83, 82, 82, 82, 91, 91}));
  EXPECT_FALSE(accountStatsWidths(0));
  // A negative first width with no second value gives 1000 from 1048, while a positive first width
  // is returned unchanged.
  EXPECT_EQ(availableWidth(-5, std::nullopt, 1048), 1000);
  EXPECT_EQ(availableWidth(1200, 800, 1048), 1200);
}

TEST(WindowFit, WorkedTable) {
  // Each case holds the content size, the DPI and the work area, followed by the expected usable
  // logical size, cap percent and final window size.
  struct Case {
    int cw, ch, dpi;
    std::optional<WorkArea> work;
    int lw, lh, cap, w, h;
  } cases[] = {
      {1280, 800, 96, WorkArea{0, 0, 1920, 1040}, 1896, 1008, 68, 1280, 685},
      {1280, 800, 144, WorkArea{0, 0, 2880, 1680}, 1904, 1098, 64, 1218, 702},
      {1280, 800, 120, WorkArea{0, 0, 2560, 1400}, 2028, 1094, 70, 1280, 765},
      {1280, 800, 192, WorkArea{0, 0, 3840, 2080}, 1908, 1024, 60, 1144, 614},
      {1280, 800, 96, WorkArea{0, 0, 1366, 728}, 1342, 696, 55, 738, 382},
      {1600, 1000, 96, WorkArea{0, 0, 2560, 1400}, 2536, 1368, 75, 1600, 1000},
      {800, 600, 96, WorkArea{0, 0, 3840, 2120}, 3816, 2088, 75, 960, 640},
      {1280, 800, 96, std::nullopt, 0, 0, 100, 1280, 800},
  };
  for (const auto& c : cases) {
    auto f = computeWindowFitInfoFor(c.cw, c.ch, c.dpi, c.work);
    EXPECT_EQ(f.usableLogicalWidth, c.lw) << c.cw << "@" << c.dpi;
    EXPECT_EQ(f.usableLogicalHeight, c.lh) << c.cw << "@" << c.dpi;
    EXPECT_EQ(f.capPercent, c.cap) << c.cw << "@" << c.dpi;
    EXPECT_EQ(f.width, c.w) << c.cw << "@" << c.dpi;
    EXPECT_EQ(f.height, c.h) << c.cw << "@" << c.dpi;
  }
  // A DPI below 96 is reported as 96.
  EXPECT_EQ(computeWindowFitInfoFor(1280, 800, 50, std::nullopt).dpi, 96);
  EXPECT_EQ(adaptiveWindowCapPercent(300, 1000, 600), 47);
  // Across scales from 100 to 300 and widths from 800 to 4000 at a 16:9 height, the cap always
  // stays between 45 and 75.
  for (int s : {100, 125, 150, 175, 200, 300}) {
    for (int w : {800, 1300, 1366, 1600, 1920, 2200, 4000}) {
      int c = adaptiveWindowCapPercent(s, w, w * 9 / 16);
      EXPECT_GE(c, 45);
      EXPECT_LE(c, 75);
    }
  }
}

TEST(UIHelpers, PreviousIssueAndTitle) {
  // The numbers are split on commas, blanks are dropped, and the rest is joined with " + " and
  // summed. Any part that is not a number turns the result into the parts joined by spaces, with
  // no sum.
  EXPECT_EQ(formatPreLotteryNumbers("3,5,8"), "3 + 5 + 8 = 16");
  EXPECT_EQ(formatPreLotteryNumbers("3, ,8"), "3 + 8 = 11");
  EXPECT_EQ(formatPreLotteryNumbers("3,x,8"), "3 x 8");
  EXPECT_EQ(formatPreLotteryNumbers(" , "), "");
  // Site numbers at the edges of 64 bits add up exactly, never wrapping around.
  EXPECT_EQ(formatPreLotteryNumbers("9223372036854775807,9223372036854775807,1"),
            "9223372036854775807 + 9223372036854775807 + 1 = 18446744073709551615");
  EXPECT_EQ(formatPreLotteryNumbers("-9223372036854775808,-9223372036854775808"),
            "-9223372036854775808 + -9223372036854775808 = -18446744073709551616");
  // A leading plus sign is kept in the text exactly as the site sent it.
  EXPECT_EQ(formatPreLotteryNumbers("9223372036854775807,-1,+2"), "9223372036854775807 + -1 + +2 = 9223372036854775808");
  // A blank issue and blank numbers give only a dash after the label.
  EXPECT_EQ(formatPreIssueBlock(" ", " "), "上期 —");
  EXPECT_EQ(formatPreIssueBlock("3001", ""), "上期第3001期");
  EXPECT_EQ(formatPreIssueBlock("", "1,2,3"), "上期 1 + 2 + 3 = 6");
  EXPECT_EQ(formatPreIssueBlock("3001", "1,2,3"), "上期第3001期 1 + 2 + 3 = 6");
  // Seconds are shown as mm:ss: 75 becomes 01:15, negative values become 00:00, and minutes above
  // 99 carry on as 100:00 instead of wrapping.
  EXPECT_EQ(formatInstallCountdown(75), "01:15");
  EXPECT_EQ(formatInstallCountdown(-5), "00:00");
  EXPECT_EQ(formatInstallCountdown(6000), "100:00");
  EXPECT_EQ(baseWindowTitle("  ", ""), "VU28vadado · vdev");
  // The install's fields here read as current issue, previous issue, numbers, seconds to close (75
  // shown as 01:15) and seconds to draw (95 shown as 01:35). The lower-case lottery code still
  // maps to its display name.
  EXPECT_EQ(formatMainWindowTitleWithInstall("T · v1", "jnd282", {"3002", "3001", "1,2,3", 75, 95}),
            "T · v1    ·    加拿大2.0 上期第3001期 1 + 2 + 3 = 6 本期3002期 距封盘 01:15 距开奖 01:35");
  // An empty install struct fills in dashes for the issues and 00:00 for both countdowns.
  EXPECT_EQ(formatMainWindowTitleWithInstall("T", "JND28WEB", {}), "T    ·    加拿大网盘 上期 — 本期—期 距封盘 00:00 距开奖 00:00");
}

TEST(UIHelpers, QueryAmounts) {
  // Each case is a response body, followed by the expected quota and unsettled amount.
  struct Case {
    const char* body;
    const char* quota;
    const char* unsettled;
  } cases[] = {
      {R"({"balance":"","data":{"Balance":"12.50"}})", "12.50", ""},
      {R"({"data":{"accountLimit":12.50,"x":{"accountLimit":99}},"UnResult":3000})", "12.5", "3000"},
      {R"({"a":{"余额":1,"可用余额":2}})", "2", ""},
      {R"({"a":{"账户余额":1,"余额":2}})", "2", ""},
      {R"({"money":null,"credit":true,"quota":"<nil>","可用额度":"7","未结金额":"1.5"})", "7", "1.5"},
      {"<html>login</html>", "", ""},
      {R"([{"b":{"balance":1}},{"balance":2}])", "2", ""},
      {R"({"balance":1e21})", "1000000000000000000000", ""},
  };
  for (const auto& c : cases) {
    auto [q, u] = parseQueryAmounts(c.body);
    EXPECT_EQ(q, c.quota) << c.body;
    EXPECT_EQ(u, c.unsettled) << c.body;
  }
}

TEST(UIHelpers, CompactJSONAndSession) {
  EXPECT_EQ(compactJSON(""), "");
  // Whitespace outside strings is removed; number text such as 2.50 and escaped quotes inside
  // strings stay as they were.
  EXPECT_EQ(compactJSON("{ \"a b\" : [ 1 , 2.50 ],\n \"c\":\"x \\\" y\" }"), "{\"a b\":[1,2.50],\"c\":\"x \\\" y\"}");
  // Text that does not parse as JSON is returned unchanged.
  EXPECT_EQ(compactJSON("not json { }"), "not json { }");

  // Status 401 or 403 marks the session invalid whatever the body. With 200, a login page or a
  // form posting to AjaxLogin marks it invalid too, but a JSON body that only mentions the VCode
  // path does not.
  EXPECT_TRUE(querySessionLooksInvalid(401, "{}"));
  EXPECT_TRUE(querySessionLooksInvalid(403, ""));
  EXPECT_TRUE(querySessionLooksInvalid(200, "<html>用户登录</html>"));
  EXPECT_TRUE(querySessionLooksInvalid(200, "\n  <html><form action=\"/Member/AjaxLogin\"></html>"));
  EXPECT_FALSE(querySessionLooksInvalid(200, R"({"msg":"/Free/VCode"})"));
  // A status of -1 with an ordinary page is not treated as a lapsed session.
  EXPECT_FALSE(querySessionLooksInvalid(-1, "<html>home</html>"));
  EXPECT_EQ(rawLotteryTypeOf("加拿大网盘"), "JND28WEB");
  EXPECT_EQ(rawLotteryTypeOf("加拿大2.0"), "JND282");
}

TEST(UIHelpers, UserListState) {
  EXPECT_EQ(describeUserListState("", "", ""), "默认顺序");
  // " on" is trimmed and still means only the enabled rows.
  EXPECT_EQ(describeUserListState(" on", "desc", "reverse_first"), "状态:仅开启 比例:高→低 方式:反投在前");
  auto t = userListHeaderTitles("off", "asc", "follow_first");
  EXPECT_EQ(t.mode, "投注方式 ▲跟投");
  EXPECT_EQ(t.ratio, "投注比例 ▲低→高");
  EXPECT_EQ(t.status, "状态 ●仅关闭");
  EXPECT_DOUBLE_EQ(parseRatioPercent(" 12.5 % "), 12.5);
  EXPECT_DOUBLE_EQ(parseRatioPercent("abc"), 0);

  // Four rows. The ratio "1" parses as 1 and so sorts below "5%".
  std::vector<std::string> status = {"开启", "关闭", "开启", "开启"};
  std::vector<std::string> mode = {"反投", "跟投", "跟投", "反投"};
  std::vector<std::string> ratio = {"5%", "10%", "1", "5%"};
  auto order = [&](const char* sv, const char* rs, const char* ms) {
    return userListOrder(
        4, sv, rs, ms, [&](int i) { return status[i]; }, [&](int i) { return mode[i]; },
        [&](int i) { return parseRatioPercent(ratio[i]); });
  };
  EXPECT_EQ(order("on", "", ""), (V{0, 2, 3}));
  EXPECT_EQ(order("off", "", ""), (V{1}));
  // Ties keep their input order: rows 0 and 3 (both 5%) stay in the order 0 then 3, both
  // descending and ascending.
  EXPECT_EQ(order("", "desc", ""), (V{1, 0, 3, 2}));
  EXPECT_EQ(order("", "asc", ""), (V{2, 0, 3, 1}));
  // Sorting by mode puts one mode's rows first and keeps input order within each group: 1, 2 are
  // the follow rows, and 0, 3 the reverse rows.
  EXPECT_EQ(order("", "", "follow_first"), (V{1, 2, 0, 3}));
  EXPECT_EQ(order("", "", "reverse_first"), (V{0, 3, 1, 2}));
}

TEST(UIHelpers, RowColours) {
  for (const char* s : {"中", "中奖", " 中 "}) EXPECT_TRUE(rowHasWin(s)) << s;
  for (const char* s : {"挂", "待开奖", "待结算", "", "输"}) EXPECT_FALSE(rowHasWin(s)) << s;
  // Currency signs and thousands commas are accepted; zero, negative values and text are not
  // positive.
  for (const char* s : {"+1,200.50", "￥3", "¥0.01"}) EXPECT_TRUE(rowIsPositive(s)) << s;
  for (const char* s : {"0", "-5", "abc", ""}) EXPECT_FALSE(rowIsPositive(s)) << s;
}

TEST(ConsoleLog, ErrorWords) {
  struct Case {
    const char* line;
    bool err;
  } cases[] = {
      {"[10:00:00] 登录失败", true},     {"[10:00:00] Error reading", true}, {"[10:00:00] x error y", true},
      {"[10:00:00] id=1 err=boom", true}, {"[10:00:00] stderr=boom", false},  {"[10:00:00] 会话失效", true},
      {"[10:00:00] all good", false},
      // A quoted name is not a report; the words around it still are.
      {"[10:00:00] 打码: 已注册「自动打码失败 → 人工输入」兜底", false},
      {"[10:00:00] 代理续期失败: a x（请到「代理登录」页手动重登）", true},
      {"[10:00:00] 自动重连: 账号=a(#1) 因「GetCurrentInstall 返回会话失效(id=1)」掉线，8s 后自动重连", true},
      {"[10:00:00] 切到「错误页」后 登录失败", true},
      {"[10:00:00] 「a」与「b」都正常", false},
      {"[10:00:00] 未闭合「登录失败", true},
  };
  for (const auto& c : cases) EXPECT_EQ(looksLikeErrorLog(c.line), c.err) << c.line;
}

TEST(ConsoleLog, QueueKeepsTheLast800InOneBatch) {
  VirtualTime vt;
  std::vector<std::string> batches;
  // The sink receives each flushed batch as one string in which every line ends in \r\n.
  ConsoleQueue q(vt, [&](std::string s) { batches.push_back(std::move(s)); });
  for (int i = 0; i < 1000; ++i) q.Enqueue("l" + std::to_string(i));
  // Nothing is delivered before 200 ms of virtual time; the whole backlog is flushed at 200 ms.
  vt.Advance(std::chrono::milliseconds(199));
  EXPECT_TRUE(batches.empty());
  vt.Advance(std::chrono::milliseconds(1));
  ASSERT_EQ(batches.size(), 1u);
  // Of the 1000 lines, only the newest 800 (l200 to l999) survive.
  EXPECT_TRUE(batches[0].starts_with("l200\r\n"));
  EXPECT_TRUE(batches[0].ends_with("l999\r\n"));
  EXPECT_EQ(std::count(batches[0].begin(), batches[0].end(), '\n'), 800);
  q.Enqueue("next");
  vt.Advance(std::chrono::milliseconds(200));
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1], "next\r\n");
}

TEST(ConsoleLog, ABurstDropsOrdinaryLinesBeforeErrorsAndSkippedOrLateBets) {
  struct Case {
    std::string_view line;
    bool names;
  };
  const Case cases[] = {
      {"[10:00:00] 自动投注: 账号=m1(#2) 无法确定站点 gt（下注页不可用），本期跳过下单", true},
      {"[10:00:00] 自动投注: 随机投注 下单晚于设定时机 id=2 期号=3300001：距封盘 2.4 秒才发出", true},
      {"[10:00:00] 自动投注: 随机投注成功 期号=3300001 账号=m1(#2) 共1注", false},
      {"[10:00:00] 自动投注: 距封盘剩余 5 秒（设置 5 秒）开始下单 id=2 issue=3300001", false},
  };
  // The second argument of Enqueue marks a line as one to keep; these cases show which bet lines
  // the helper names.
  for (const auto& c : cases) EXPECT_EQ(namesASkippedOrLateBet(c.line), c.names) << c.line;

  auto lines = [](const std::string& batch) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (auto end = batch.find("\r\n"); end != std::string::npos; at = end + 2, end = batch.find("\r\n", at)) {
      out.push_back(batch.substr(at, end - at));
    }
    return out;
  };
  VirtualTime vt;
  std::vector<std::string> batches;
  ConsoleQueue q(vt, [&](std::string s) { batches.push_back(std::move(s)); });
  // Two kept lines early in a burst of 1,700 (the queue trims itself on the way): both stay,
  // in their places, with the newest 798 ordinary lines.
  q.Enqueue("skipped", true);
  for (int i = 0; i < 1700; ++i) {
    q.Enqueue("l" + std::to_string(i));
    if (i == 10) q.Enqueue("failed", true);
  }
  vt.Advance(std::chrono::milliseconds(200));
  ASSERT_EQ(batches.size(), 1u);
  auto got = lines(batches[0]);
  ASSERT_EQ(got.size(), 800u);
  EXPECT_EQ(got[0], "skipped");
  EXPECT_EQ(got[1], "failed");
  EXPECT_EQ(got[2], "l902");
  EXPECT_EQ(got.back(), "l1699");

  // More kept lines than the cap: the newest of them, and no ordinary line.
  for (int i = 0; i < 900; ++i) {
    q.Enqueue("k" + std::to_string(i), true);
    if (i % 9 == 0) q.Enqueue("plain");
  }
  vt.Advance(std::chrono::milliseconds(200));
  ASSERT_EQ(batches.size(), 2u);
  got = lines(batches[1]);
  ASSERT_EQ(got.size(), 800u);
  EXPECT_EQ(got.front(), "k100");
  EXPECT_EQ(got.back(), "k899");
  EXPECT_EQ(std::count(got.begin(), got.end(), std::string("plain")), 0);
}

TEST(ConsoleLog, AFlushDueAfterTheQueueIsGoneDeliversNothing) {
  // The window's view owns the queue; lines logged just before it goes away leave a flush on
  // the timer thread that must not reach the view's sink (nor the freed queue).
  VirtualTime vt;
  auto delivered = std::make_shared<int>(0);
  {
    // The queue is destroyed while a flush is still pending; advancing the clock afterwards must
    // not call the sink.
    ConsoleQueue q(vt, [delivered](std::string) { ++*delivered; });
    q.Enqueue("last line");
  }
  vt.Advance(std::chrono::milliseconds(500));
  EXPECT_EQ(*delivered, 0);
  // A sink dropped while a flush is pending is not called either.
  ConsoleQueue q(vt, [delivered](std::string) { ++*delivered; });
  q.Enqueue("x");
  // Clearing the sink before the flush is due leaves nothing to deliver to.
  q.SetSink(nullptr);
  vt.Advance(std::chrono::milliseconds(500));
  EXPECT_EQ(*delivered, 0);
}

TEST(ConsoleLog, RateLimit) {
  VirtualTime vt;
  // Each key has its own window: "other" is allowed right after "k".
  RateLimiter rl(vt);
  EXPECT_TRUE(rl.Allow("k", std::chrono::seconds(60)));
  EXPECT_TRUE(rl.Allow("other", std::chrono::seconds(60)));
  vt.Advance(std::chrono::seconds(59));
  EXPECT_FALSE(rl.Allow("k", std::chrono::seconds(60)));
  vt.Advance(std::chrono::seconds(1));
  // Exactly 60 s after the last allowed call, the key is allowed again; at 59 s it was refused.
  EXPECT_TRUE(rl.Allow("k", std::chrono::seconds(60)));
}

namespace {

// A UI thread the test controls: posted closures wait until the test lets them run.
struct FakeUI {
  // Guards both `stalled` and the queue, because post runs on the watchdog thread while the test
  // changes `stalled` and calls wake.
  std::mutex mu;
  std::deque<std::function<void()>> q;
  bool stalled = false;
  // A closure posted while the UI is not stalled runs at once on the caller's thread; while it is
  // stalled, the closure waits in the queue.
  void post(std::function<void()> fn) {
    std::lock_guard lk(mu);
    if (stalled) {
      q.push_back(std::move(fn));
    } else {
      fn();
    }
  }
  // The queue is taken under the lock but run outside it, so a queued closure can call post
  // without deadlocking.
  void wake() {
    std::deque<std::function<void()>> run;
    {
      std::lock_guard lk(mu);
      stalled = false;
      run.swap(q);
    }
    for (auto& f : run) f();
  }
};

// Runs the watchdog on a std::jthread, with its lines collected under `mu`. `th` is declared last,
// so it is destroyed first; its destructor stops and joins the thread before the clock, the fake
// UI and the lines go away.
struct WatchdogRun {
  VirtualTime vt;
  FakeUI ui;
  std::mutex mu;
  std::vector<std::string> lines;
  std::jthread th;
  void start() {
    th = std::jthread([this](std::stop_token st) {
      // The watchdog posts its checks through the fake UI and writes its lines to `lines`; the
      // stop token ends it.
      runUIWatchdog(vt, [this](std::function<void()> f) { ui.post(std::move(f)); },
                    [this](const std::string& l) {
                      std::lock_guard lk(mu);
                      lines.push_back(l);
                    },
                    st);
    });
  }
  // Advances in 1 s steps so the watchdog thread keeps up with the virtual clock.
  void run(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      // Waits up to 20 ms for the watchdog thread to be sleeping on the virtual clock before
      // advancing it, so the watchdog does not miss a step.
      vt.WaitForSleepers(1, std::chrono::milliseconds(20));
      vt.Advance(std::chrono::seconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lk(mu);
    return lines;
  }
  // Advances until `n` lines were written, at most `limit` virtual seconds: under load the
  // watchdog thread may fall a few steps behind the clock, so the test waits for the event
  // rather than counting on it within a fixed number of steps.
  bool runUntilLines(std::size_t n, int limit) {
    // Advances one second at a time, checking the line count after each step.
    for (int i = 0; i < limit && snapshot().size() < n; ++i) run(1);
    return snapshot().size() >= n;
  }
};

}  // namespace

TEST(UIWatchdog, AnsweringUIWritesNothingAndALongStallOneLinePair) {
  WatchdogRun w;
  w.start();
  w.run(30);
  // 30 seconds while the UI answers: nothing is written.
  EXPECT_TRUE(w.snapshot().empty());
  {
    std::lock_guard lk(w.ui.mu);
    w.ui.stalled = true;
  }
  // Once stalled, the first line appears after enough virtual seconds; the expected text names a
  // 15-second threshold.
  ASSERT_TRUE(w.runUntilLines(1, 600));
  w.run(40);  // a long stall still writes one line
  auto lines = w.snapshot();
  // Another 40 seconds of stall still leave exactly one line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "UI 卡顿: 主线程 15 秒未响应（检查是否有未关闭的弹窗，或某个回调里做了网络/数据库操作）");
  // Releases the queued checks, which the watchdog then sees answered.
  w.ui.wake();
  ASSERT_TRUE(w.runUntilLines(2, 600));
  w.run(20);
  lines = w.snapshot();
  // After the recovery line, 20 quiet seconds add nothing, so a single stall yields exactly one
  // pair of lines.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("UI 恢复: 主线程重新响应（本次卡顿约 ")) << lines[1];
}
