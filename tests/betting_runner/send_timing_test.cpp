// When the runner's bets leave against the close: the window's seconds for every setting, with
// answers that take their time, and passes that read their answers late. The site counts its
// seconds rounded up, and its confirm form names no issue: an order that arrives after the
// close goes into the next issue, which the runner then bets again.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "betting_runner/runner_testing.h"

namespace vo28::betting::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class SendTimingTest : public RunnerTest {
 protected:
  // A site of its own in front of the model: each answer takes `before` on the test's clock
  // before the site reads the request and `after` once it has answered; `late`, when it says
  // so for a current-issue question, adds its time after the answer (read late by the pass).
  struct Slow {
    milliseconds before{0}, after{0};
    std::function<std::optional<Nanos>()> late;
  };
  std::unique_ptr<testkit::FaultSite> slowSite(Slow s) {
    auto site = std::make_unique<testkit::FaultSite>([this, s](const testkit::RawRequest& r) {
      clock_.Advance(s.before);
      auto a = model_->Handler()(r);
      clock_.Advance(s.after);
      if (s.late && r.path == "/PlaceBet/GetCurrentInstall") {
        if (auto d = s.late()) clock_.Advance(*d);
      }
      return a;
    });
    EXPECT_TRUE(site->Ok());
    return site;
  }
  std::int64_t addAccountAt(const std::string& token, const testkit::FaultSite& site) {
    auto id = addAccount(token);
    exec("UPDATE accounts SET url = '" + site.URL() + "' WHERE id = " + std::to_string(id));
    return id;
  }
  // The account's orders per issue the site booked them into.
  std::map<std::string, int> bookedOf(const std::string& token) {
    std::map<std::string, int> booked;
    for (const auto& o : model_->Orders()) {
      if (o.token == token) ++booked[o.issue];
    }
    return booked;
  }
  // Orders the site booked into another issue than the one their send record names.
  int bookedElsewhere(const std::string& token) {
    int n = 0;
    for (const auto& o : model_->Orders()) {
      if (o.token != token) continue;
      const auto meant = q("SELECT issue FROM bet_send_records WHERE bet_num = '" + o.betNum + "'");
      n += meant != o.issue ? 1 : 0;
    }
    return n;
  }
  std::vector<std::string> missed() {
    std::lock_guard lk(host_.mu);
    return host_.missed;
  }
  // Moves the clock on in steps until it reads `at` seconds of the site (the site's answers
  // move it too).
  void runTo(double at) {
    settle();
    while (siteSeconds() < at - 1e-6) {
      clock_.Advance(milliseconds(100));
      settle();
    }
  }
};

// Every setting of the seconds before the close bets every issue once, the least one (1 s)
// included, whose count of 1 from a site that rounds up may already lie within the last second,
// where nothing leaves any more: the window then aims at the latest count past that margin.
// No order ever lands in another issue, whatever the answers take, and none leaves before the
// window asked for.
TEST_F(SendTimingTest, EverySettingBetsEachIssueOnceBeforeItsClose) {
  struct Case {
    TriggerMode mode;
    int v;
    milliseconds answer;  // half before the site reads the request, half after
  };
  const Case cases[] = {
      {TriggerMode::Window, 1, milliseconds(0)},   {TriggerMode::Window, 1, milliseconds(400)},
      {TriggerMode::Window, 2, milliseconds(0)},   {TriggerMode::Window, 2, milliseconds(400)},
      {TriggerMode::Window, 5, milliseconds(0)},   {TriggerMode::Window, 5, milliseconds(400)},
      {TriggerMode::Realtime, 1, milliseconds(400)}, {TriggerMode::Delay, 1, milliseconds(400)},
  };
  constexpr int kIssues = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode) << " V=" << c.v << " answer "
                                      << c.answer.count() << " ms");
    renewEngine();
    host_.mode = c.mode;
    host_.seconds = c.v;
    auto site = slowSite({c.answer / 2, c.answer - c.answer / 2, nullptr});
    const std::string token = fmt::format("tok-{}-{}-{}", static_cast<int>(c.mode), c.v, c.answer.count());
    auto id = addAccountAt(token, *site);
    usePlanePlacer({"main"});
    const double issueStart = std::ceil(siteSeconds() / 60) * 60;  // an issue closing 50 s after it opens
    const auto first = model_->IssueAt(seconds(static_cast<std::int64_t>(issueStart) + 1));
    runTo(issueStart + 0.5);
    engine_->startBetRunner(id);
    runTo(issueStart + 60.0 * (kIssues - 1) + 52);  // past the last issue's close
    engine_->stopBetRunner(id);
    settle();
    const auto booked = bookedOf(token);
    for (int k = 0; k < kIssues; ++k) EXPECT_TRUE(booked.count(std::to_string(first + k))) << "issue " << first + k;
    int orders = 0;
    for (const auto& [issue, n] : booked) {
      EXPECT_EQ(n, 1) << "issue " << issue;
      orders += n;
    }
    EXPECT_EQ(bookedElsewhere(token), 0);
    EXPECT_TRUE(missed().empty()) << missed().front();
    // Each confirm-bet left on the wire before its reckoned close less the margin, by its own stamp.
    const auto stamps = engine_->Confirm().Stamps();
    EXPECT_EQ(stamps.left, static_cast<std::uint64_t>(orders));
    EXPECT_EQ(stamps.late, 0u);
    for (const auto& o : model_->Orders()) {
      if (o.token != token) continue;
      EXPECT_GT(o.secondsBeforeClose, 0.0) << o.issue;
      if (c.mode == TriggerMode::Window) {
        // A setting below the window's seconds may bet from 300 ms before them (the moment the
        // program picked); any other no earlier than V.
        const double latest = c.v < windowTargetSeconds(c.v) ? windowTargetSeconds(c.v) + 0.35 : c.v;
        EXPECT_LE(o.secondsBeforeClose, latest) << o.issue;
      }
    }
  }
}

// A pass whose own current-issue answer is read long after the site gave it (its wake comes
// late on a busy machine) reckons the close from when its question left: in the modes that
// bet without the window's second look (realtime, delay, and a window runner started inside
// its window), nothing leaves for the issue that closed meanwhile, so nothing lands in the
// next one, which is bet once, by its own passes.
TEST_F(SendTimingTest, APassThatReadsItsOwnAnswerLateSendsNothingPastTheClose) {
  struct Case {
    const char* name;
    TriggerMode mode;
    int v;
    double startAt;       // seconds into the issue (it closes at 50)
    double lateFrom;      // the first answer given at or after this many seconds into the issue...
    seconds readLate;     // ...is read this long after
  };
  const Case cases[] = {
      {"realtime", TriggerMode::Realtime, 5, 0.5, 0, seconds(62)},
      {"delay", TriggerMode::Delay, 2, 0.5, 3.2, seconds(62)},
      {"window, started inside its window", TriggerMode::Window, 5, 44.5, 0, seconds(16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    renewEngine();
    host_.mode = c.mode;
    host_.seconds = c.v;
    const double issueStart = std::ceil(siteSeconds() / 60) * 60 + 60;
    std::atomic<bool> armed{true};
    auto site = slowSite({milliseconds(0), milliseconds(0), [&, issueStart]() -> std::optional<Nanos> {
                            if (siteSeconds() < issueStart + c.lateFrom || !armed.exchange(false)) return std::nullopt;
                            return c.readLate;
                          }});
    const std::string token = fmt::format("tok-late-{}", static_cast<int>(c.mode));
    auto id = addAccountAt(token, *site);
    usePlanePlacer({"main"});
    const auto first = model_->IssueAt(seconds(static_cast<std::int64_t>(issueStart) + 1));
    const std::string next = std::to_string(first + 1);
    runTo(issueStart + c.startAt);
    engine_->startBetRunner(id);
    runTo(issueStart + 60 + 52);  // past the next issue's close
    engine_->stopBetRunner(id);
    settle();
    ASSERT_FALSE(armed.load()) << "no answer was read late";
    auto booked = bookedOf(token);
    EXPECT_EQ(booked[std::to_string(first)], 0) << "nothing left for the issue whose answer came too late";
    EXPECT_EQ(booked[next], 1) << "the next issue is bet once";
    EXPECT_EQ(bookedElsewhere(token), 0);
    const auto m = missed();
    EXPECT_EQ(std::count(m.begin(), m.end(), std::to_string(id) + " " + std::to_string(first) + " 已封盘，来不及发送"), 1);
  }
}

// A pass that asks between V and V+1 seconds before the close and reads its answer a little
// late sees a count of V+1 and, in whole seconds rounded down, V left: it still waits for the
// window, on the time left as it is, instead of sending up to a second early.
TEST_F(SendTimingTest, APassBetweenVAndVPlusOneSecondsBeforeTheCloseWaitsForTheWindow) {
  host_.seconds = 5;
  // Only the pass's own current-issue answer comes late, so nothing else of the pass takes time.
  std::atomic<bool> armed{true};
  auto site = slowSite({milliseconds(0), milliseconds(0), [&]() -> std::optional<Nanos> {
                          if (!armed.exchange(false)) return std::nullopt;
                          return milliseconds(400);
                        }});
  auto id = addAccountAt("tok-a", *site);
  usePlanePlacer({"main"});
  const double issueStart = std::ceil(siteSeconds() / 60) * 60;
  // The first pass asks 5.9 s before the close (a second after the start).
  runTo(issueStart + 50 - 6.9);
  engine_->startBetRunner(id);
  runTo(issueStart + 52);
  ASSERT_FALSE(armed.load()) << "no answer was read late";
  auto orders = model_->Orders();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_LE(orders[0].secondsBeforeClose, 5.0);
  EXPECT_GT(orders[0].secondsBeforeClose, kLeaveMargin.count());
  EXPECT_EQ(bookedElsewhere("tok-a"), 0);
}

}  // namespace
}  // namespace vo28::betting::testing
