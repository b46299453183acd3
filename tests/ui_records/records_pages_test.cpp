// The records pages through the window's widgets, offscreen, on a real database and the
// loopback member site: the bet-records page, the home statistics, the settled-today page
// with its recent issues, the history report and the unsettled page. With VO28_RENDER_DIR
// set, each page is also written there as a PNG to be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "bootstrap/deps.h"
#include "db/db_testing.h"
#include "db/open.h"
#include "kit/fake_site.h"
#include "kit/fake_site_member_ops.h"
#include "platform/protect.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/records/records_feature.h"

namespace vo28 {
namespace {

namespace fs = std::filesystem;
using ui::mainwindow::mainView;

// One QApplication for the whole process, built on first use and never deleted. argc and argv are
// static because QApplication keeps referring to them for its whole lifetime.
QApplication& app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// Spins the Qt event loop in 20 ms slices until cond holds, returning false once ms have passed.
// Posted events are flushed each round so results posted from background tasks reach the widgets.
// Given a condition that is always false, it becomes a plain wait that keeps events flowing.
bool waitFor(const std::function<bool()>& cond, int ms = 15000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents();
  }
  return true;
}

// Closes message boxes as they show and keeps their title and text.
struct Boxes {
  // A 5 ms timer polls the top-level widgets, so a box opened with exec() is caught from inside
  // its own nested event loop. Each visible box is recorded as "title|text" and closed with
  // done(0), which is never a Yes answer.
  Boxes() {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      for (auto* w : QApplication::topLevelWidgets()) {
        auto* b = qobject_cast<QMessageBox*>(w);
        if (!b || !b->isVisible()) continue;
        seen.push_back(b->windowTitle().toStdString() + "|" + b->text().toStdString());
        b->done(0);
      }
    });
    timer.start();
  }
  QTimer timer;
  std::vector<std::string> seen;
};

// Fixture: a real database under a key file in a temporary folder, plus a loopback site with the
// member-site handlers that the report pages query.
class RecordsPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    platform::SetKeyFileForTesting(dir_.path() / "data.key");
    auto opened = db::Open(Context::Background(), dir_.file("app.db"));
    ASSERT_TRUE(opened.ok()) << opened.err.message();
    handle_ = std::move(opened.value);
    deps_ = std::make_unique<bootstrap::Deps>(*handle_, config::Defaults(), dir_.path().string());
  }
  void TearDown() override {
    // The view is shut down before its window is deleted. Deps was built over *handle_, so it is
    // reset before the handle closes.
    if (view_) {
      view_->shutdown();
      delete view_->mw.data();
      view_.reset();
    }
    deps_.reset();
    handle_->Close();
  }
  // Inserts an account pointed at the fake site and returns its ID. With live set it carries the
  // fake's live token, so member-site queries are answered; without it the account counts as never
  // connected.
  std::int64_t account(const std::string& user, const std::string& env, bool live) {
    model::Account a;
    a.Username = user;
    a.Password = "pw";
    a.URL = site_.URL();
    a.LotteryType = "JND282";
    a.BetEnv = env;
    a.BetMode = "tg_bet";
    if (live) a.Token = testkit::FakeMemberSite::kLiveToken;
    auto id = deps_->Accounts.Insert(Context::Background(), a);
    EXPECT_TRUE(id.ok()) << id.err.message();
    return id.value;
  }
  void exec(const std::string& sql) { testing::RawExec(dir_.file("app.db"), sql); }
  // Builds and shows the window, then loads the accounts so every account combo lists them in the
  // order of view_->data->Rows.
  void open() {
    view_ = std::make_unique<mainView>(Context::Background(), ui::WindowDepsFrom(*deps_), false);
    ASSERT_FALSE(view_->buildWindow(ui::mainwindow::computeWindowFitInfoFor(1400, 900, 96, std::nullopt), QIcon()));
    view_->mw->resize(1400, 860);
    view_->mw->show();
    ASSERT_FALSE(view_->reloadAccounts());
  }
  // Maps an account ID to its combo index; returns -1 when absent, which clears a combo's
  // selection.
  int rowOf(std::int64_t id) {
    for (int i = 0; i < view_->data->RowCount(); ++i) {
      if (view_->data->Rows[i].ID == id) return i;
    }
    return -1;
  }
  // Does nothing unless VO28_RENDER_DIR is set. Otherwise it waits 400 ms for the layout and saves
  // a grab of the whole window under name.
  void render(int page, const std::string& name) {
    const char* dir = std::getenv("VO28_RENDER_DIR");
    if (!dir || !view_->mw) return;
    waitFor([] { return false; }, 400);  // the debounced layout
    fs::create_directories(dir);
    view_->mw->grab().save(QString::fromStdString((fs::path(dir) / (name + ".png")).string()));
    (void)page;
  }

  testing::TempDir dir_;
  std::unique_ptr<db::DB> handle_;
  std::unique_ptr<bootstrap::Deps> deps_;
  testkit::FakeSite site_;
  testkit::FakeMemberSite member_{site_};
  std::unique_ptr<mainView> view_;
};

TEST_F(RecordsPagesTest, BetRecordsPageGroupsIssuesAndShowsTheDetail) {
  const auto id = account("simuser", "sim", false);
  // Each of the six issues gets a follow bet of 10 at 1.98, alternately missed (-10.00) and hit
  // (+9.80), plus a reverse bet with no result. The page groups them into six issue rows, newest
  // first.
  for (int i = 0; i < 6; ++i) {
    const std::string issue = std::to_string(3400100 + i);
    exec(
        "INSERT INTO sim_bet_records (account_id, username, lottery_type, issue, bet_mode, key_code, odds, amount, "
        "hit_status, profit, follow_mode, source_user) VALUES (" +
        std::to_string(id) + ", 'simuser', 'JND282', '" + issue + "', 'TG投注', 'DX1', '1.98', '10', '" +
        (i % 2 ? "中" : "挂") + "', '" + (i % 2 ? "9.80" : "-10.00") + "', 'follow', 'alice,bob')");
    exec(
        "INSERT INTO sim_bet_records (account_id, username, lottery_type, issue, bet_mode, key_code, odds, amount, "
        "follow_mode, source_user) VALUES (" +
        std::to_string(id) + ", 'simuser', 'JND282', '" + issue +
        "', 'TG投注', 'B2QH7', '9.5', '5', 'reverse', 'carol')");
  }
  open();
  auto& v = *view_;
  v.betRecords.accountCombo->setCurrentIndex(rowOf(id));
  // betRecordLoads counts completed loads; taking it before switching pages makes the wait below
  // see this load.
  const int before = v.records->betRecordLoads.load();
  v.switchPage(9);
  ASSERT_TRUE(waitFor([&] { return v.records->betRecordLoads.load() > before; }));
  auto* m = v.records->simRecordModel;
  ASSERT_EQ(m->RowCount(), 6);
  EXPECT_EQ(m->Value(0, 1), "3400105");
  EXPECT_EQ(m->Value(0, 3), "TG alice,bob,carol");
  EXPECT_EQ(m->Value(0, 4), "跟投+反投");
  EXPECT_EQ(m->Value(0, 6), "2-7=5 总和-大=10");
  EXPECT_EQ(m->Value(0, 9), "部分开奖");
  // Totals from the inserts: 12 bets with 3 hits gives 3/12 = 25.00%. The result is 3 × 9.80 − 3 ×
  // 10.00 = -0.60, and the six unsettled reverse bets count as placed but not hit.
  EXPECT_EQ(v.betRecords.statsSimLabel->text().toStdString(),
            "模拟统计：总注 12 | 命中 3 | 胜率 25.00% | 输赢 -0.60  （双面 3/6 组合 0/0 单球 0/6）");
  EXPECT_NE(
      v.betRecords.detailEdit->toPlainText().toStdString().find("期数 3400105 ｜ 加拿大2.0 ｜ 来源 TG alice,bob,carol"),
      std::string::npos);
  // Another row becomes the detail.
  v.betRecords.table->selectRow(2);
  // Selecting row 2 replaces the detail text with that row's issue.
  EXPECT_NE(v.betRecords.detailEdit->toPlainText().toStdString().find("期数 3400103"), std::string::npos);
  render(9, "bet_records");
}

TEST_F(RecordsPagesTest, HomeStatisticsAndStoredDayCut) {
  const auto real = account("realuser", "real", false);
  const auto sim = account("simuser", "sim", false);
  // The day cut is stored before the window opens, so the home field must show it on load.
  exec("INSERT INTO app_settings (key, value) VALUES ('stats_day_cut', '06:30')");
  exec("INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) VALUES (" +
       std::to_string(real) + ", 'JND282', '2026-12-13', '900', '', '9,9,1')");
  exec("INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, amount, odds, bet_env) VALUES (" +
       std::to_string(real) + ", 'JND282', '900', 'DX1', '100', '1.98', 'real')");
  exec("INSERT INTO sim_bet_records (account_id, lottery_type, issue, key_code, amount, hit_status, profit) VALUES (" +
       std::to_string(sim) + ", 'JND282', '901', 'DX2', '50', '挂', '-50.00')");
  open();
  auto& v = *view_;
  EXPECT_EQ(v.home.statsDayCutEdit->text().toStdString(), "06:30");
  auto* m = v.records->accountBetStatsModel;
  // Statistics are computed in the background; wait until both accounts have a row.
  ASSERT_TRUE(waitFor([&] { return m->RowCount() == 2; }));
  for (int r = 0; r < 2; ++r) {
    if (m->Value(r, 0) == "realuser") {
      // A real bet of 100 at 1.98 on a drawn issue gives 100 × 1.98 − 100 = 98.00. The simulated
      // loss of -50.00 shows in both the profit and total columns.
      EXPECT_EQ(m->Value(r, 2), "98.00");
      EXPECT_EQ(m->Value(r, 3), "100.00");
      EXPECT_EQ(m->Value(r, 7), "98.00");
    } else {
      EXPECT_EQ(m->Value(r, 4), "-50.00");
      EXPECT_EQ(m->Value(r, 5), "50.00");
      EXPECT_EQ(m->Value(r, 7), "-50.00");
      EXPECT_EQ(m->Value(r, 1), "TG投注");
    }
  }
  // The controls of the simulated-to-real row are filled once from the settings.
  EXPECT_TRUE(waitFor([&] { return v.records->simToRealSynced; }));
  v.switchPage(0);
  render(0, "home_stats");
}

TEST_F(RecordsPagesTest, SettledTodayPageWithRecentIssuesAndTheOtherReports) {
  const auto id = account("liveuser", "real", true);
  // Three issues, each with a draw and two real orders, feed the recent-issues table. The member
  // site is queued with four settled bets.
  for (int i = 0; i < 3; ++i) {
    const std::string issue = std::to_string(3400200 + i);
    exec("INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) VALUES (" +
         std::to_string(id) + ", 'JND282', '2026-12-13', '" + issue + "', '', '3,5," + std::to_string(i + 4) + "')");
    exec("INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, amount, odds, bet_env) VALUES (" +
         std::to_string(id) + ", 'JND282', '" + issue + "', 'DX1', '100', '1.98', 'real')");
    exec("INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, amount, odds, bet_env) VALUES (" +
         std::to_string(id) + ", 'JND282', '" + issue + "', 'B1QH3', '20', '9.8', 'real')");
  }
  std::string bets;
  for (int i = 0; i < 4; ++i) {
    // Builds four bet objects: odd i wins 98 and even i loses 100.
    bets += (i ? "," : "") + std::string(R"({"OrderNo":"SN00)") + std::to_string(i) +
            R"(","BetTime":"2026-12-13 10:0)" + std::to_string(i) + R"(:00","Installments":"340020)" +
            std::to_string(i) +
            R"(","PlaceBetContent":"大","Odds":1.98,"Pan":"A","BettingAmount":100,"Rebate":"0.5","Result":)" +
            (i % 2 ? "98" : "-100") + "}";
  }
  member_.Queue("/BettingList/getBetChecked",
                {200, R"({"code":0,"data":{"totalCount":4,"startIndex":0,"rows":100,"betList":[)" + bets +
                          R"(],"sum":{"sumBetCount":4,"totalBettingAmount":400,"totalResult":-4}}})"});
  open();
  auto& v = *view_;
  Boxes boxes;
  v.reports.settledAccountCombo->setCurrentIndex(rowOf(id));
  // The report answer and the recent-issue load finish independently, so both counters must
  // advance.
  const int answers = v.records->reportAnswers.load(), recent = v.records->recentIssueLoads.load();
  v.switchPage(4);
  ASSERT_TRUE(waitFor(
      [&] { return v.records->reportAnswers.load() > answers && v.records->recentIssueLoads.load() > recent; }));
  EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
  EXPECT_EQ(v.reports.settledModel->Rows.size(), 5u);  // four bets and the summary
  EXPECT_EQ(v.reports.settledPageLbl->text().toStdString(), "共 4 笔 · 当前 1-4 · 每页 100");
  auto* r = v.records->recentIssueMd;
  ASSERT_EQ(r->RowCount(), 3);
  EXPECT_EQ(r->Value(0, 0), "3400202");
  EXPECT_EQ(r->Value(0, 1), "3+5+6");
  EXPECT_EQ(r->Value(0, 3), "大 双");
  EXPECT_EQ(r->Value(0, 9), "20");
  EXPECT_EQ(v.reports.recentIssueLabel->text().toStdString().substr(0, 20), std::string("第 1 页 · 本页 3 期").substr(0, 20));
  // All three issues fit on one page, so the next-page button stays disabled.
  EXPECT_FALSE(v.reports.recentIssueNextBtn->isEnabled());
  render(4, "settled_today");

  // History report: the month range clamped to today; the fake's empty answer is a box.
  const int h = v.records->reportAnswers.load();
  v.reports.historyAccountCombo->setCurrentIndex(rowOf(id));
  // The queued reply is consumed by the history query that switching to page 3 starts.
  member_.Queue("/BettingList/HistoryBetLists",
                {200, R"({"code":0,"data":[{"betList":[{"Date":"2026-12-01","BetCount":3,"BettingAmount":30,)"
                      R"("EffectAmount":29.5,"ReturnAmount":0.3,"Result":-5}],"sum":{"count":3,"Result":"-5"}}]})"});
  v.switchPage(3);
  ASSERT_TRUE(waitFor([&] { return v.records->reportAnswers.load() > h; }));
  EXPECT_EQ(v.reports.historyModel->Rows.size(), 2u);
  render(3, "history_report");

  // Unsettled: showing the page starts at index 0.
  const int u = v.records->reportAnswers.load();
  v.reports.unsettledAccountCombo->setCurrentIndex(rowOf(id));
  member_.Queue("/BettingList/getUncheckBetList",
                {200, R"({"code":0,"data":{"totalCount":1,"startIndex":0,"rows":15,"betList":[{"OrderNo":"U1",)"
                      R"("BetTime":"2026-12-13 10:00:00","Installments":"JND282","PlaceBetContent":"小","Pan":"A",)"
                      R"("BettingAmount":50,"Rebate":"0","Result":49}],"sum":{"sumBetCount":1}}})"});
  v.switchPage(5);
  ASSERT_TRUE(waitFor([&] { return v.records->reportAnswers.load() > u; }));
  EXPECT_EQ(v.reports.unsettledModel->Rows.size(), 2u);
  bool atZero = false;
  // Scans every recorded request, so the last unsettled request decides: it must carry
  // startIndex=0.
  for (const auto& req : site_.Requests()) {
    if (req.path == "/BettingList/getUncheckBetList") atZero = req.body.find("startIndex=0") != std::string::npos;
  }
  EXPECT_TRUE(atZero);
  render(5, "unsettled");

  // An account never connected: a box and no request.
  const auto bare = account("bare", "real", false);
  ASSERT_FALSE(v.reloadAccounts());
  v.reports.unsettledAccountCombo->setCurrentIndex(rowOf(bare));
  const int b = v.records->reportAnswers.load();
  v.records->runUnsettledQueryFromUI();
  ASSERT_TRUE(waitFor([&] { return v.records->reportAnswers.load() > b && !boxes.seen.empty(); }));
  EXPECT_EQ(boxes.seen.back(), "提示|请先连接账号后再查询（需要 Cookie）。");
}

TEST_F(RecordsPagesTest, SimulatedToRealRowAndDayCutRowSaveWhatTheOperatorTyped) {
  exec("INSERT INTO app_settings (key, value) VALUES ('sim_to_real_amount', '12.5')");
  open();
  auto& v = *view_;
  Boxes boxes;
  auto setting = [&](const char* key) {
    auto r = deps_->AppSettings.Get(Context::Background(), key);
    return r.ok() ? r.value : std::string("<err>");
  };
  // Filling the controls writes nothing.
  v.records->syncSimToRealControls();
  EXPECT_EQ(v.systemConfig.simToRealEdit->text().toStdString(), "12.5");
  EXPECT_EQ(setting("sim_to_real_auto"), "");
  // Typing -5 stores 0 once the 800 ms pass.
  v.systemConfig.simToRealEdit->setFocus();
  v.systemConfig.simToRealEdit->selectAll();
  v.systemConfig.simToRealEdit->setText("-5");
  // Emitting textEdited by hand stands for the operator's typing; the debounced save then clamps
  // the negative amount to 0.
  emit v.systemConfig.simToRealEdit->textEdited("-5");
  ASSERT_TRUE(waitFor([&] { return setting("sim_to_real_amount") == "0"; }, 5000));
  // "保存" with -5 shows the box and stores nothing.
  ASSERT_TRUE(deps_->DB->Exec(Context::Background(), "UPDATE app_settings SET value = '7' WHERE key = 'sim_to_real_amount'").ok());
  v.records->saveSimToRealSettings();
  ASSERT_TRUE(waitFor([&] { return !boxes.seen.empty(); }));
  EXPECT_EQ(boxes.seen.back(), "提示|阈值要填数字（元），0 或留空表示关闭。");
  EXPECT_EQ(setting("sim_to_real_amount"), "7");
  v.systemConfig.simToRealEdit->setText("100");
  v.systemConfig.simToRealAutoCheck->setChecked(true);
  v.records->saveSimToRealSettings();
  ASSERT_TRUE(waitFor([&] { return boxes.seen.size() == 2; }));
  EXPECT_EQ(boxes.seen.back(), "提示|已保存：模拟当天亏损达到 100.00 元时自动切换。");
  EXPECT_EQ(setting("sim_to_real_amount"), "100");
  EXPECT_EQ(setting("sim_to_real_auto"), "1");

  // The day cut: a bad text is refused, 7:5 is stored as 07:05.
  v.home.statsDayCutEdit->setText("24:00");
  v.records->saveStatsDayCut();
  ASSERT_TRUE(waitFor([&] { return boxes.seen.size() == 3; }));
  EXPECT_EQ(boxes.seen.back(), "提示|日切时间格式不对，请填 HH:MM，例如 07:00。");
  EXPECT_EQ(setting("stats_day_cut"), "");
  v.home.statsDayCutEdit->setText("7:5");
  v.records->saveStatsDayCut();
  ASSERT_TRUE(waitFor([&] { return boxes.seen.size() == 4; }));
  EXPECT_EQ(setting("stats_day_cut"), "07:05");
  // Clearing the reset points writes both keys without a box.
  v.records->clearStatsReset();
  EXPECT_EQ(setting("stats_reset_at_sim"), "");
  EXPECT_EQ(setting("stats_reset_at_real"), "");
  EXPECT_EQ(boxes.seen.size(), 4u);
}

// A write of the simulated-to-real row that fails is reported, never shown as saved: setting
// 0 to switch it off must not leave the old threshold armed behind a "已保存".
TEST_F(RecordsPagesTest, SimulatedToRealSavesThatFailAreReportedNotShownAsSaved) {
  exec("INSERT INTO app_settings (key, value) VALUES ('sim_to_real_amount', '50'), ('sim_to_real_auto', '1')");
  // The trigger aborts any update of a sim_to_real key with "disk full". The rows are inserted
  // before it exists, so they keep 50 and 1, and each save path fails at the database.
  exec("CREATE TRIGGER no_sim_to_real BEFORE UPDATE ON app_settings WHEN NEW.key LIKE 'sim_to_real%' "
       "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  open();
  auto& v = *view_;
  Boxes boxes;
  auto setting = [&](const char* key) { return deps_->AppSettings.Get(Context::Background(), key).value; };
  struct Case {
    const char* name;
    std::function<void()> save;
  };
  const Case cases[] = {
      {"button", [&] { v.records->saveSimToRealSettings(); }},
      {"amount only", [&] { v.records->saveSimToRealAmountOnly(); }},
      {"auto only", [&] { v.records->saveSimToRealAutoOnly(); }},
  };
  v.systemConfig.simToRealEdit->setText("0");
  v.systemConfig.simToRealAutoCheck->setChecked(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = boxes.seen.size();
    c.save();
    ASSERT_TRUE(waitFor([&] { return boxes.seen.size() == before + 1; }));
    // rfind with position 0 tests for the error title as a prefix.
    EXPECT_EQ(boxes.seen.back().rfind("错误|", 0), 0u) << boxes.seen.back();
    EXPECT_NE(boxes.seen.back().find("disk full"), std::string::npos) << boxes.seen.back();
    EXPECT_EQ(setting("sim_to_real_amount"), "50");
    EXPECT_EQ(setting("sim_to_real_auto"), "1");
  }
  // No box from any of the three paths may contain the saved text.
  for (const auto& b : boxes.seen) EXPECT_EQ(b.find("已保存"), std::string::npos) << b;
}

TEST_F(RecordsPagesTest, OnlyTheLatestBetRecordsLoadReachesThePage) {
  const auto a = account("first", "sim", false);
  const auto b = account("second", "sim", false);
  for (auto [id, issue] : {std::pair{a, "111"}, std::pair{b, "222"}}) {
    exec("INSERT INTO sim_bet_records (account_id, lottery_type, issue, key_code, amount) VALUES (" +
         std::to_string(id) + ", 'JND282', '" + issue + "', 'DX1', '10')");
  }
  open();
  auto& v = *view_;
  v.switchPage(9);
  ASSERT_TRUE(waitFor([&] { return v.records->betRecordLoads.load() > 0; }));
  // Two loads started back to back: whichever task ends first, the page shows the second.
  const int before = v.records->betRecordLoads.load();
  // Signals are blocked so that the combo changes start no loads of their own; only the two direct
  // calls run.
  v.betRecords.accountCombo->blockSignals(true);
  v.betRecords.accountCombo->setCurrentIndex(rowOf(a));
  v.records->querySimBetRecords();
  v.betRecords.accountCombo->setCurrentIndex(rowOf(b));
  v.betRecords.accountCombo->blockSignals(false);
  v.records->querySimBetRecords();
  ASSERT_TRUE(waitFor([&] { return v.records->betRecordLoads.load() > before; }));
  // Extra time for a stale result to arrive. The row must still be the second account's, and the
  // counter must have risen by exactly one.
  waitFor([] { return false; }, 300);  // a stale post, if any, would land here
  ASSERT_EQ(v.records->simRecordModel->RowCount(), 1);
  EXPECT_EQ(v.records->simRecordModel->Value(0, 1), "222");
  EXPECT_EQ(v.records->betRecordLoads.load(), before + 1);
}

TEST_F(RecordsPagesTest, AskingSwitchWaitsForTheOperatorAndRemembersANo) {
  // A running simulated account whose loss of 150 passes the stored threshold of 100 makes the
  // window ask about switching as soon as it opens.
  const auto id = account("simuser", "sim", false);
  exec("UPDATE accounts SET bet_status = 'running' WHERE id = " + std::to_string(id));
  exec("INSERT INTO app_settings (key, value) VALUES ('sim_to_real_amount', '100')");
  exec("INSERT INTO sim_bet_records (account_id, lottery_type, issue, key_code, amount, hit_status, profit) VALUES (" +
       std::to_string(id) + ", 'JND282', '901', 'DX2', '150', '挂', '-150.00')");
  Boxes boxes;  // answers every box with a close: not Yes
  open();
  auto& v = *view_;
  // The per-account key is written once the question is answered. Since Boxes never answers Yes,
  // the key records the refusal and BetEnv stays "sim".
  const std::string key = "sim_to_real_switched:" + std::to_string(id);
  ASSERT_TRUE(waitFor([&] {
    auto r = deps_->AppSettings.Get(Context::Background(), key);
    return r.ok() && !r.value.empty();
  }));
  ASSERT_FALSE(boxes.seen.empty());
  EXPECT_EQ(boxes.seen.front(), "模拟亏损已达阈值|账号 simuser 当天模拟亏损已达 150.00 元（阈值 100.00）。\n\n是否切换到真实环境？");
  auto acc = deps_->Accounts.GetByID(Context::Background(), id);
  EXPECT_EQ(acc.value.BetEnv, "sim");
  // The statistics were published after the answer.
  EXPECT_TRUE(waitFor([&] { return v.records->accountBetStatsModel->RowCount() == 1; }));
}

}  // namespace
}  // namespace vo28
