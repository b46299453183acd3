// The simulated-to-real switch: threshold, automatic and asking modes, the declined pause,
// the per-threshold mark, and only running accounts.
#include "records/sim_to_real.h"

#include <gtest/gtest.h>

#include "records/stats_window.h"
#include "records_testing.h"

namespace vo28::records {
namespace {

class SimToRealTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // The wall clock is pinned, because the decline mark stores the clock's time as this same UTC
    // text, and the 30-minute quiet period and the 60-second log rate move only with
    // clock_.Advance.
    clock_.SetWall(WallTime{} + std::chrono::seconds(parseUTCText("2026-12-13 02:00:00").value()));
    // The switcher shares the fixture's stores and reports through host_, which records stops,
    // starts, reloads, info boxes, questions and log lines for the checks below.
    sw_ = std::make_unique<SimToReal>(db_.get(), accounts_.get(), settings_.get(), host_, clock_);
  }
  std::string env(std::int64_t id) { return q("SELECT bet_env FROM accounts WHERE id = " + std::to_string(id)); }
  std::unique_ptr<SimToReal> sw_;
};

// shortestG keeps plain digits below a million and uses exponent form from a million on, with
// every digit it needs (1234567.5 gives 1.2345675e+06). thresholdText takes cents and writes plain
// yuan: 100000000 gives 1000000 and 1250 gives 12.5.
TEST(SimToRealRules, ShortestForms) {
  EXPECT_EQ(shortestG(100), "100");
  EXPECT_EQ(shortestG(12.5), "12.5");
  EXPECT_EQ(shortestG(1000000), "1e+06");
  EXPECT_EQ(shortestG(1500000), "1.5e+06");
  EXPECT_EQ(shortestG(1234567.5), "1.2345675e+06");
  EXPECT_EQ(thresholdText(100000000), "1000000");
  EXPECT_EQ(thresholdText(1250), "12.5");
}

TEST_F(SimToRealTest, ThresholdReachedExactlyAndOffValues) {
  const auto id = addAccount("sim", "running");
  setting("sim_to_real_auto", "1");
  // Zero, blank, non-numeric and negative amounts turn the switch off, even for a loss of 1000000
  // cents.
  for (const char* off : {"0", "", "abc", "-5"}) {
    setting("sim_to_real_amount", off);
    sw_->maybeSwitchSimToReal(ctx_, id, "u", -1000000);
    EXPECT_EQ(env(id), "sim") << off;
  }
  setting("sim_to_real_amount", "100");
  // Losses come in cents. At a 100-yuan threshold a loss of 9999 cents stays simulated, and
  // exactly 10000 switches.
  sw_->maybeSwitchSimToReal(ctx_, id, "u", -9999);
  EXPECT_EQ(env(id), "sim");
  sw_->maybeSwitchSimToReal(ctx_, id, " u ", -10000);
  EXPECT_EQ(env(id), "real");
  // The mark ends with the threshold it fired at, written in shortestG form, and it keeps that
  // same threshold from switching twice.
  EXPECT_EQ(settingOf("sim_to_real_switched:" + std::to_string(id)), "1:100");
  // A switch stops the account's runner once, starts it again once and asks for one reload.
  EXPECT_EQ(host_.stopped, std::vector<std::int64_t>{id});
  EXPECT_EQ(host_.started, std::vector<std::int64_t>{id});
  EXPECT_EQ(host_.reloads.load(), 1);
  ASSERT_EQ(host_.infos.size(), 1u);
  EXPECT_EQ(
      host_.infos[0],
      "已切换到真实环境|账号 u 已达到模拟亏损 100.00（阈值 100.00），已切到「真实投注」并自动继续。\n\n请确认站点额度充足。");
  EXPECT_TRUE(host_.questions.empty());
  // Set back to simulation: not again at 100, once more at a new threshold.
  exec("UPDATE accounts SET bet_env = 'sim' WHERE id = " + std::to_string(id));
  // The mark still holds 100, so a deeper loss does nothing. At a new threshold of 150, 14999
  // cents stay simulated and 15000 switch.
  sw_->maybeSwitchSimToReal(ctx_, id, "u", -20000);
  EXPECT_EQ(env(id), "sim");
  setting("sim_to_real_amount", "150");
  sw_->maybeSwitchSimToReal(ctx_, id, "u", -14999);
  EXPECT_EQ(env(id), "sim");
  sw_->maybeSwitchSimToReal(ctx_, id, "u", -15000);
  EXPECT_EQ(env(id), "real");
  EXPECT_EQ(settingOf("sim_to_real_switched:" + std::to_string(id)), "1:150");
}

TEST_F(SimToRealTest, OnlyARunningSimulatedAccountIsSwitched) {
  setting("sim_to_real_amount", "100");
  setting("sim_to_real_auto", "1");
  // Idle and paused simulated accounts stay simulated at a 500-yuan loss, and an account that is
  // already real is neither stopped nor started.
  for (const char* status : {"idle", "paused"}) {
    const auto id = addAccount("sim", status);
    sw_->maybeSwitchSimToReal(ctx_, id, "u", -50000);
    EXPECT_EQ(env(id), "sim") << status;
  }
  const auto realAcc = addAccount("real", "running");
  sw_->maybeSwitchSimToReal(ctx_, realAcc, "u", -50000);
  EXPECT_TRUE(host_.started.empty());
  EXPECT_TRUE(host_.stopped.empty());
}

// The operator acts while the question is open: the Yes that follows switches nothing and
// starts nothing, and the log says why.
TEST_F(SimToRealTest, AnAccountChangedWhileTheQuestionWasOpenIsLeftAsItIs) {
  setting("sim_to_real_amount", "100");
  struct Case {
    const char* name;
    const char* set;  // what the operator changed while the box was open
    const char* env;  // the environment afterwards
    const char* why;
  };
  const Case cases[] = {
      {"paused", "bet_status = 'paused'", "sim", "投注状态已变为 paused，本次不切换"},
      {"ended", "bet_status = 'idle'", "sim", "投注状态已变为 idle，本次不切换"},
      {"switched by hand", "bet_env = 'real', bet_status = 'paused'", "real", "投注环境已是 real，本次不切换"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = addAccount("sim", "running");
    // onAsk runs while the question is open, so each change lands after the threshold check and
    // before the Yes. The switcher must reread the account at that point and refuse.
    host_.onAsk = [&] { exec(std::string("UPDATE accounts SET ") + c.set + " WHERE id = " + std::to_string(id)); };
    sw_->maybeSwitchSimToReal(ctx_, id, "u", -20000);
    EXPECT_EQ(env(id), c.env);
    EXPECT_NE(q("SELECT bet_status FROM accounts WHERE id = " + std::to_string(id)), "running");
    EXPECT_TRUE(host_.LogHas("模拟转真实: id=" + std::to_string(id) + " 账号=u " + c.why));
    // A refused Yes writes no mark.
    EXPECT_EQ(settingOf("sim_to_real_switched:" + std::to_string(id)), "");
  }
  host_.onAsk = nullptr;
  EXPECT_EQ(host_.questions.size(), 3u);
  EXPECT_TRUE(host_.stopped.empty());
  EXPECT_TRUE(host_.started.empty());
  EXPECT_TRUE(host_.infos.empty());

  // Paused while its old runner was being stopped: real from now on, but not restarted.
  const auto id = addAccount("sim", "running");
  // onStop pauses the account while its old runner is being stopped. The environment change
  // stands, but the account is not started again.
  host_.onStop = [&] { exec("UPDATE accounts SET bet_status = 'paused' WHERE id = " + std::to_string(id)); };
  sw_->maybeSwitchSimToReal(ctx_, id, "u", -20000);
  host_.onStop = nullptr;
  EXPECT_EQ(env(id), "real");
  EXPECT_EQ(host_.stopped, std::vector<std::int64_t>{id});
  EXPECT_TRUE(host_.started.empty());
  EXPECT_TRUE(host_.LogHas("切换后账号已被改动（环境=real 状态=paused），不自动重启投注"));
}

TEST_F(SimToRealTest, AskingModeDeclineIsQuietFor30Minutes) {
  const auto id = addAccount("sim", "running");
  setting("sim_to_real_amount", "100");
  host_.answerYes = false;
  // A loss of 12345 cents shows as 123.45 yuan, and the name shows trimmed as u. A declined
  // question stores the clock's time as the mark.
  sw_->maybeSwitchSimToReal(ctx_, id, " u ", -12345);
  ASSERT_EQ(host_.questions.size(), 1u);
  EXPECT_EQ(host_.questions[0],
            "模拟亏损已达阈值|账号 u 当天模拟亏损已达 123.45 元（阈值 100.00）。\n\n是否切换到真实环境？");
  EXPECT_EQ(settingOf("sim_to_real_switched:" + std::to_string(id)), "2026-12-13 02:00:00");
  EXPECT_EQ(env(id), "sim");
  clock_.Advance(std::chrono::minutes(29));
  sw_->maybeSwitchSimToReal(ctx_, id, "u", -12345);
  EXPECT_EQ(host_.questions.size(), 1u);
  // Automatic mode ignores a declined time.
  setting("sim_to_real_auto", "1");
  sw_->maybeSwitchSimToReal(ctx_, id, "u", -12345);
  EXPECT_EQ(env(id), "real");
  exec("UPDATE accounts SET bet_env = 'sim' WHERE id = " + std::to_string(id));
  setting("sim_to_real_auto", "0");
  // The decline mark is put back at the pinned time. The earlier 29 minutes plus these 2 put the
  // clock 31 minutes past it, so the question is asked again and the Yes switches.
  setting("sim_to_real_switched:" + std::to_string(id), "2026-12-13 02:00:00");
  clock_.Advance(std::chrono::minutes(2));  // 31 minutes after the decline
  host_.answerYes = true;
  sw_->maybeSwitchSimToReal(ctx_, id, "u", -12345);
  EXPECT_EQ(host_.questions.size(), 2u);
  EXPECT_EQ(env(id), "real");
  // Without a window nothing is asked and nothing switches.
  exec("UPDATE accounts SET bet_env = 'sim' WHERE id = " + std::to_string(id));
  setting("sim_to_real_amount", "200");
  // Without a window no question is put and the account stays simulated, even at a 300-yuan loss
  // over a 200-yuan threshold.
  host_.window = false;
  sw_->maybeSwitchSimToReal(ctx_, id, "u", -30000);
  EXPECT_EQ(env(id), "sim");
}

TEST_F(SimToRealTest, MillionThresholdMarkAndCheckLineRate) {
  const auto id = addAccount("sim", "running");
  setting("sim_to_real_amount", "1000000");
  setting("sim_to_real_auto", "1");
  // A loss of 100000000 cents meets a threshold of one million yuan. The mark carries shortestG's
  // 1e+06, while the log line writes 1000000.00.
  sw_->maybeSwitchSimToReal(ctx_, id, "u", -100000000);
  EXPECT_EQ(settingOf("sim_to_real_switched:" + std::to_string(id)), "1:1e+06");
  const std::string check = "模拟转真实: 检查 id=" + std::to_string(id);
  const int lines = host_.LogCount(check);
  // The check line is logged at most once per 60 seconds per account. The call at the same instant
  // adds none, and the one a minute later logs profit 0.00 as short of the threshold.
  sw_->maybeSwitchSimToReal(ctx_, id, "u", 0);
  EXPECT_EQ(host_.LogCount(check), lines);  // once per 60 s per account
  clock_.Advance(std::chrono::seconds(60));
  sw_->maybeSwitchSimToReal(ctx_, id, "u", 0);
  EXPECT_TRUE(host_.LogHas(check + " 账号=u 模拟盈亏=0.00 阈值=1000000.00 自动=true → 未达阈值"));
}

}  // namespace
}  // namespace vo28::records
