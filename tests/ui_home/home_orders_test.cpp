// The home page's order tables and schedule controls through the real widgets, offscreen, on
// a real database with the view on a virtual clock.
#include <chrono>
#include <filesystem>
#include <thread>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "bootstrap/deps.h"
#include "db/db_testing.h"
#include "db/open.h"
#include "platform/protect.h"
#include "ui/homeorders/model.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/home/home_orders.h"
#include "ui_pages/pages_testing.h"
#include "ui_pages/window_on_db.h"

using namespace vo28;
using namespace vo28::testing;
using namespace vo28::ui::mainwindow;
namespace fs = std::filesystem;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Checks the condition before each pump, and once more after the deadline; 15 s is the default
// limit.
template <class F>
bool waitFor(F cond, std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    pump(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

// Adds helpers that seed accounts, orders and draws straight into the fixture's database on the
// virtual clock, read settings back and save a picture of the window.
class HomePageTest : public WindowOnDatabase {
 protected:
  std::int64_t addAccount(const std::string& user, const std::string& mode) {
    model::Account a;
    a.Username = user;
    a.Password = "secret";
    a.URL = "http://127.0.0.1:9/Member/Login";
    a.LotteryType = "JND282";
    a.Pan = "A";
    a.BetMode = mode;
    a.BetEnv = "real";
    auto id = deps_->Accounts.Insert(Context::Background(vt_), a);
    EXPECT_TRUE(id.ok()) << id.err.message();
    return id.value;
  }
  // Runs raw SQL and stops the test on failure, printing the statement.
  void exec(const std::string& sql, const db::Args& args = {}) {
    auto r = db_->Exec(Context::Background(vt_), sql, args);
    ASSERT_TRUE(r.ok()) << r.err.message() << " " << sql;
  }
  void order(std::int64_t acc, const std::string& issue, const std::string& code, const std::string& amount) {
    exec("INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, amount, odds) VALUES (?, 'JND282', ?, ?, ?, '1.98')",
         {acc, issue, code, amount});
  }
  void draw(std::int64_t acc, const std::string& issue, const std::string& result) {
    exec("INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) "
         "VALUES (?, 'JND282', '2026-12-14', ?, '2026-12-14 10:00:00', ?)",
         {acc, issue, result});
  }
  // "<err>" marks a failed read, so it cannot be mistaken for an unset setting, which reads as "".
  std::string setting(const std::string& key) {
    auto r = deps_->AppSettings.Get(Context::Background(vt_), key);
    return r.ok() ? r.value : "<err>";
  }
  // The window is resized to 1280 by 800 and laid out at once before the grab, so the picture does
  // not depend on pending layout events; VO28_BINARY_DIR picks the folder, else the working
  // directory.
  void render(const char* name) {
    const char* bin = std::getenv("VO28_BINARY_DIR");
    fs::path out = fs::path(bin ? bin : ".") / "page-renders";
    fs::create_directories(out);
    v_->mw->resize(1280, 800);
    pump(10);
    v_->applyLayoutNow(false);
    pump(10);
    ASSERT_TRUE(v_->mw->grab().save(QString::fromStdString((out / name).string()), "PNG"));
  }
  // Reads 0 until the home order tables exist, so waits can start before start-up finishes.
  int refreshes() { return v_->homeOrders ? v_->homeOrders->refreshes.load() : 0; }

};

}  // namespace

TEST_F(HomePageTest, OrderTablesShowTheOpenAndThePreviousIssueAndKeepTheSelection) {
  auto a = addAccount("alice", "random_bet");
  auto b = addAccount("bob", "tg_bet");
  // Six of alice's orders plus one of bob's give 7 unsettled rows for issue 1000; issue 999 gets
  // three orders and one simulated bet record, so 4 rows below.
  for (int i = 0; i < 6; ++i) order(a, "1000", i % 2 ? "DX1" : "ZH7", std::to_string(10 + i));
  order(b, "1000", "B2QH7", "5");
  order(a, "999", "DX1", "100");
  order(b, "999", "BZ4", "10");
  order(a, "999", "LHH_L", "50");
  draw(a, "999", "4,5,5");
  draw(b, "999", "1,2,3");
  exec("INSERT INTO sim_bet_records (account_id, username, lottery_type, issue, bet_mode, key_code, amount, odds, profit, "
       "hit_status) VALUES (?, 'alice', 'JND282', '999', 'AI预测', 'DS3', '20', '1.98', '19.6', '中')",
       {a});
  v_->startSequence(QIcon());
  // Waits for the first refresh to fill the upper table with all 7 open orders.
  ASSERT_TRUE(waitFor([&] { return refreshes() >= 1 && v_->homeOrders->upper->RowCount() == 7; }));
  auto* up = v_->homeOrders->upper.get();
  auto* low = v_->homeOrders->lower.get();
  EXPECT_EQ(v_->home.currentIssueUnsettledGB->title(), u("上部分：当前未结算 · 本期 1000 · 未结 7 笔"));
  EXPECT_EQ(up->Value(0, 0), "bob");
  EXPECT_EQ(up->Value(0, 3), "十位");
  EXPECT_EQ(up->Value(0, 6), "真实");
  ASSERT_EQ(low->RowCount(), 4);
  std::multiset<std::string> got;
  for (int r = 0; r < low->RowCount(); ++r) got.insert(low->Value(r, 4) + " " + low->Value(r, 6) + " " + low->Value(r, 7));
  // A multiset compares the label, profit and hit columns regardless of row order; the simulated
  // record's profit "19.6" shows as 19.60.
  EXPECT_EQ(got, (std::multiset<std::string>{"大 60.00 中", "豹子 -10.00 挂", "龙 -50.00 挂", "单 19.60 中"}));
  // The table shows the columns of the lower table with the environment and the highlight.
  auto* ptv = v_->home.previousIssueOrdersTV.data();
  ASSERT_EQ(ptv->model()->columnCount(), 9);
  EXPECT_EQ(ptv->model()->headerData(7, Qt::Horizontal).toString(), u("中挂"));

  // The selection survives a refresh that adds rows above it.
  ptv->setCurrentIndex(ptv->model()->index(2, 0));
  const auto key = low->Value(2, 4) + low->Value(2, 6);
  order(a, "999", "DS4", "30");
  const int before = refreshes();
  v_->requestCurrentIssueRefresh();
  ASSERT_TRUE(waitFor([&] { return refreshes() > before && low->RowCount() == 5; }));
  ASSERT_TRUE(ptv->currentIndex().isValid());
  EXPECT_EQ(low->Value(ptv->currentIndex().row(), 4) + low->Value(ptv->currentIndex().row(), 6), key);
  EXPECT_EQ(ptv->currentIndex().row(), 3);

  render("home-orders.png");
}

// Showing the home page refreshes its order tables at once, without waiting for the 5 s loop
// (the clock stands still here).
TEST_F(HomePageTest, ShowingTheHomePageRefreshesTheOrderTables) {
  BoxCatcher boxes;  // the report page shown meanwhile asks for a connected account
  auto a = addAccount("alice", "random_bet");
  order(a, "1000", "DX1", "10");
  v_->startSequence(QIcon());
  ASSERT_TRUE(waitFor([&] { return refreshes() >= 1 && v_->homeOrders->upper->RowCount() == 1; }));
  // syncing is read under the same mutex the refresher guards it with.
  auto idle = [&] {
    std::lock_guard lk(v_->homeOrders->mu);
    return !v_->homeOrders->syncing;
  };
  // The order is added while another page is shown; waiting for idle and pumping proves nothing
  // refreshes the table there, since the virtual clock never reaches the 5 s loop.
  v_->switchPage(3);
  order(a, "1000", "DX2", "20");
  ASSERT_TRUE(waitFor(idle));
  pump(20);
  EXPECT_EQ(v_->homeOrders->upper->RowCount(), 1) << "nothing else refreshed it";
  v_->switchPage(0);
  // Only the return to page 0 can have triggered this refresh.
  EXPECT_TRUE(waitFor([&] { return v_->homeOrders->upper->RowCount() == 2; }));
}

TEST_F(HomePageTest, ScheduleControlsSaveAndShowTheirHints) {
  BoxCatcher boxes;
  v_->startSequence(QIcon());
  EXPECT_EQ(v_->home.autoSchedHintLbl->text(), u("未启用"));
  EXPECT_EQ(v_->home.creditSchedHintLbl->text(), u("未开启"));
  auto* row = v_->home.autoStartCheck->parentWidget();

  v_->home.autoStartCheck->setChecked(true);
  // 25 is no valid hour, so saving is refused with a notice and auto_bet_start_on stays unset.
  v_->home.autoStartEdit->setText(u("25:00"));
  click(row, "保存定时");
  ASSERT_TRUE(waitFor([&] { return !boxes.boxes.empty(); }));
  EXPECT_EQ(boxes.takeOne().text, "定时开启的时间格式不对，请填 HH:MM（例 22:20）。");
  EXPECT_EQ(setting("auto_bet_start_on"), "");

  // This loosely written start time is stored normalised as 07:05, and the hint then shows both
  // the start and the stop time.
  v_->home.autoStartEdit->setText(u(" 7\xEF\xBC\x9A" "5"));
  v_->home.autoStopCheck->setChecked(true);
  v_->home.autoStopEdit->setText(u("23:00"));
  click(row, "保存定时");
  ASSERT_TRUE(waitFor([&] { return !boxes.boxes.empty(); }));
  EXPECT_EQ(boxes.takeOne().text, "定时投注已保存。");
  EXPECT_EQ(setting("auto_bet_start_time"), "07:05");
  EXPECT_EQ(setting("auto_bet_start_on"), "1");
  EXPECT_EQ(v_->home.autoSchedHintLbl->text(), u("每天 07:05 自动开启 · 每天 23:00 自动关闭"));

  // The credit checkbox saves on click, with no save button, writing both credit_schedule_on and
  // credit_auto_open_bet.
  v_->home.creditScheduleCheck->click();
  EXPECT_EQ(setting("credit_schedule_on"), "1");
  EXPECT_EQ(setting("credit_auto_open_bet"), "1");
  const auto hint = v_->home.creditSchedHintLbl->text();
  // The hint depends on where the current time falls in the trading cycle, so either phase's
  // prefix is accepted.
  EXPECT_TRUE(hint.startsWith(u("交易中 · 距封盘 ")) || hint.startsWith(u("封盘中 · 距开盘 "))) << hint.toStdString();
}
