// The AI page's value analysis and its auto-analysis loop on a virtual clock against the
// loopback member site.

#include <gtest/gtest.h>

#include "ai/analysis.h"
#include "betting_runner/runner_testing.h"

namespace vo28::ai {
namespace {

TEST(ValueStats, CountsMissAndRate) {
  std::vector<betting::aiDraw> d;
  for (int i = 0; i < 29; ++i) d.push_back({1, 1, 1});
  // Fewer than 30 draws give no rows at all.
  EXPECT_TRUE(computeValueStats(d, {}).empty()) << "29 draws are too few";
  d.clear();
  // Every draw is {9,0,0} on even indices and {0,0,0} on odd ones. The window is the newest 100
  // draws (indices 20 to 119): 50 even draws plus the last one, forced to 9, give Count 51 and
  // Rate 51.00%.
  for (int i = 0; i < 120; ++i) d.push_back({i % 2 == 0 ? 9 : 0, 0, 0});  // dragon on every even draw
  d.back() = {9, 0, 0};
  // The config turns LHH_HE off, and its minimum " 5 " is trimmed to "5"; codes with no config
  // entry show 开.
  auto rows = computeValueStats(d, {{"LHH_HE", {false, " 5 ", "9"}}});
  ASSERT_EQ(rows.size(), 43u);
  auto row = [&](const std::string& code) {
    for (const auto& r : rows)
      if (r.Code == code) return r;
    return aiValueStatRow{};
  };
  EXPECT_EQ(row("LHH_L").Miss, 0) << "won by the newest draw";
  EXPECT_EQ(row("LHH_L").Count, 51);
  EXPECT_EQ(row("LHH_L").Rate, "51.00%");
  // A code that never wins in the window reports a miss equal to the window size, 100.
  EXPECT_EQ(row("LHH_H").Miss, 100) << "never won in the window";
  EXPECT_EQ(row("LHH_H").Rate, "0.00%");
  EXPECT_EQ(row("LHH_HE").Enabled, "关");
  EXPECT_EQ(row("LHH_HE").MinAmount, "5");
  EXPECT_EQ(row("DX1").Enabled, "开");
}

// The loop thread reads visibility and the selected account, so both are atomics, while the
// refresh list is guarded by `mu`.
class LoopHost final : public Host {
 public:
  bool WindowAlive() override { return true; }
  bool PageVisible() override { return visible.load(); }
  std::int64_t SelectedAccountID() override { return id.load(); }
  std::string SelectedLotteryType() override { return "JND282"; }
  void PostRefresh(std::int64_t accountId) override {
    std::lock_guard lk(mu);
    refreshes.push_back(accountId);
  }
  api::Client SiteClient(const model::Account& a) override { return api::NewSiteClient(a.Proxy, "", "", a.URL); }
  std::size_t Refreshes() {
    std::lock_guard lk(mu);
    return refreshes.size();
  }
  std::atomic<bool> visible{true};
  std::atomic<std::int64_t> id{0};
  std::mutex mu;
  std::vector<std::int64_t> refreshes;
};

class AnalysisLoopTest : public betting::testing::RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    site_->Stop();
    // Counts the current-issue requests and otherwise answers exactly as the model's handler does.
    site_ = std::make_unique<testkit::FaultSite>([this](const testkit::RawRequest& r) {
      if (r.path == "/PlaceBet/GetCurrentInstall") issueCalls_++;
      return model_->Handler()(r);
    });
    ASSERT_TRUE(site_->Ok());
  }
  std::size_t issueCalls() { return issueCalls_.load(); }
  std::atomic<std::size_t> issueCalls_{0};
  // Lets the loop reach its next sleep after each step of virtual time.
  void tick(int seconds) {
    // Waits first so the loop is parked in its sleep before time moves; then it advances in 100 ms
    // steps, so tick(5) makes 50 steps and waits for quiet after each.
    ASSERT_TRUE(clock_.WaitForQuiet(1));
    for (int i = 0; i < seconds * 10; ++i) {
      clock_.Advance(std::chrono::milliseconds(100));
      ASSERT_TRUE(clock_.WaitForQuiet(1));
    }
  }
  LoopHost h_;
};

TEST_F(AnalysisLoopTest, RefreshesWhenTheIssueChangesAndStopsWhenHidden) {
  h_.id = addAccount("tok-l", "ai_strategy");
  AnalysisLoop loop(h_, accounts_.get(), clock_);
  loop.Start();
  loop.Start();  // a second start does nothing
  ASSERT_TRUE(waitFor([&] { return h_.Refreshes() == 1; })) << "the first pass analyses at once";
  tick(5);
  EXPECT_EQ(h_.Refreshes(), 1u) << "the same issue on every tick";
  // Five seconds of ticks bring at least five issue requests, which means the issue is polled at
  // least once per virtual second.
  EXPECT_GE(issueCalls(), 5u);
  EXPECT_EQ(loop.LastIssueKey(), "3300000");
  tick(60);
  EXPECT_EQ(h_.Refreshes(), 2u) << "a new issue";
  EXPECT_EQ(loop.LastIssueKey(), "3300001");

  // Hidden: the loop stops and asks nothing more; shown again it analyses at once.
  loop.Stop();
  EXPECT_FALSE(loop.Running());
  // Stop clears the remembered issue, so the next Start sees any issue as new and refreshes at
  // once.
  EXPECT_EQ(loop.LastIssueKey(), "");
  auto calls = issueCalls();
  clock_.Advance(std::chrono::seconds(5));
  EXPECT_EQ(issueCalls(), calls);
  loop.Start();
  ASSERT_TRUE(waitFor([&] { return h_.Refreshes() == 3; }));
  loop.Stop();
}

TEST_F(AnalysisLoopTest, NoSessionOrAHiddenPageAsksNothing) {
  h_.id = addAccount("tok-n", "ai_strategy");
  // With an empty token the loop makes no site request and no refresh at all.
  exec("UPDATE accounts SET token = '' WHERE id = " + std::to_string(h_.id.load()));
  AnalysisLoop loop(h_, accounts_.get(), clock_);
  loop.Start();
  tick(3);
  EXPECT_EQ(issueCalls(), 0u);
  EXPECT_EQ(h_.Refreshes(), 0u);
  loop.Stop();
  auto id2 = addAccount("tok-h", "ai_strategy");
  h_.id = id2;
  // A hidden page with a valid session also asks nothing.
  h_.visible = false;
  loop.Start();
  tick(3);
  EXPECT_EQ(issueCalls(), 0u);
  loop.Stop();
}

}  // namespace
}  // namespace vo28::ai
