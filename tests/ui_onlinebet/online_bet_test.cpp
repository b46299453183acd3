// The online-bet page and the odds settings page through the real widgets, against the
// loopback member site and a real database: odds of both planes, amounts typed into the grids,
// the preview, the one confirm-bet request on the wire, and the refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "applog/applog.h"
#include "betting/steps.h"
#include "bootstrap/deps.h"
#include "db/open.h"
#include "kit/fake_site.h"
#include "kit/fake_site_member_ops.h"
#include "kit/fault_site.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/shell/main_view.h"

using namespace vo28;
using namespace vo28::ui::mainwindow;
namespace fs = std::filesystem;

namespace {

// The QApplication is created on the heap once and never deleted, so it stays alive until the
// process exits, across every fixture's SetUp and TearDown.
QApplication& app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// Turns the UTF-8 literals used for titles and button texts into QString.
QString u(const char* s) { return QString::fromUtf8(s); }

// Handles events for up to 5 ms, then delivers anything still posted, such as deleteLater requests
// and queued calls from other threads.
void pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::sendPostedEvents();
}

// Pumps the event loop until the condition holds (generous bound; false when it never did).
bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  // The condition is checked before the first pump, so a condition that already holds returns at
  // once. The yield gives the site's server threads a turn between rounds.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pump();
    std::this_thread::yield();
  }
  return true;
}

void clickButton(QWidget* in, const char* text) {
  for (auto* b : in->findChildren<QPushButton*>()) {
    // click() emits clicked synchronously, so a dialog that the slot runs modally runs its loop
    // inside this call.
    if (b->text() == u(text)) return b->click();
  }
  // A missing button is recorded as a failure, and the test carries on.
  ADD_FAILURE() << "no button " << text;
}

// Acts once on the first visible dialog with the title (any title when empty); checks until
// it appears, also inside the dialogs' own event loops.
QTimer* onDialog(const QString& title, std::function<void(QDialog*)> act) {
  // The timer has no parent; it deletes itself once it has acted. A caller that expects no dialog
  // must delete the returned timer itself.
  auto* timer = new QTimer;
  timer->setInterval(10);
  // A timer fires inside nested exec() loops too, so polling every 10 ms finds dialogs that the
  // code under test opens modally.
  QObject::connect(timer, &QTimer::timeout, [timer, title, act] {
    for (auto* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(w);
      if (!d || !d->isVisible()) continue;
      if (!title.isEmpty() && d->windowTitle() != title) continue;
      // With no title given, only message boxes match, so an amount or preview dialog is never
      // mistaken for a result box.
      if (title.isEmpty() && !qobject_cast<QMessageBox*>(d)) continue;
      // The timer is stopped before act runs. act may click a button that opens another modal
      // loop, and without this the timer would fire again inside that loop.
      timer->stop();
      timer->deleteLater();
      act(d);
      return;
    }
  });
  timer->start();
  return timer;
}

// Filled in by nextBox; seen is the flag that pumpUntil waits on.
struct Box {
  bool seen = false;
  std::string title, text;
};
// The next message box: its title and text, closed with OK.
void nextBox(Box& b) {
  // The Box is captured by reference, so it must outlive the box appearing. Accepting closes the
  // box as if OK had been pressed.
  onDialog(QString(), [&b](QDialog* d) {
    auto* m = qobject_cast<QMessageBox*>(d);
    b.title = m->windowTitle().toStdString();
    b.text = m->text().toStdString();
    b.seen = true;
    m->accept();
  });
}

void pressCell(QTableView* t, int row, int col) {
  // The press goes to the centre of the cell's visual rect. It is delivered straight to the
  // viewport with sendEvent, so whatever the press opens runs before this returns.
  const QPoint p = t->visualRect(t->model()->index(row, col)).center();
  QMouseEvent e(QEvent::MouseButtonPress, QPointF(p), t->viewport()->mapToGlobal(QPointF(p)), Qt::LeftButton,
                Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(t->viewport(), &e);
}

// Types an amount through the amount dialog of a cell.
void typeAmount(QTableView* t, int row, int col, const QString& text) {
  // The dialog watcher is armed before the press because the press opens the amount dialog modally
  // and returns only after it closes.
  onDialog(u("输入金额"), [text](QDialog* d) {
    d->findChild<QLineEdit*>()->setText(text);
    clickButton(d, "确定");
  });
  pressCell(t, row, col);
}

std::string readFile(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The site's answer shape of code → odds under "data".
std::string oddsJSON(const std::vector<std::pair<std::string, std::string>>& rows) {
  // Odds are written without quotes, so they reach the page as JSON numbers. For example,
  // {{"HZ1","800"}} gives {"State":1,"data":{"HZ1":800}}.
  std::string s;
  for (const auto& [c, o] : rows) {
    if (!s.empty()) s += ",";
    s += "\"" + c + "\":" + o;
  }
  return "{\"State\":1,\"data\":{" + s + "}}";
}

std::vector<std::pair<std::string, std::string>> mainOdds() {
  std::vector<std::pair<std::string, std::string>> r;
  // 28 sum codes, 4 codes and 8 codes make 40 entries, the count the save and sync messages
  // report. HZ1 is 800, and every other HZi is "9." followed by i, so HZ28 is 9.28.
  for (int i = 1; i <= 28; ++i) r.emplace_back("HZ" + std::to_string(i), i == 1 ? "800" : "9." + std::to_string(i));
  for (const char* c : {"DX1", "DX2", "DS3", "DS4"}) r.emplace_back(c, "1.98");
  for (const char* c : {"JDX5", "JDX6", "ZH7", "ZH8", "ZH9", "ZH10", "BZ4", "SB1"}) r.emplace_back(c, "4.2");
  return r;
}

std::vector<std::pair<std::string, std::string>> singleOdds() {
  // 3 entries plus, for each of 3 balls, 10 digit codes and 4 codes: 3 + 3 × 14 = 45, the
  // single-plane count the sync reports.
  std::vector<std::pair<std::string, std::string>> r = {{"LHH_L", "1.97"}, {"LHH_H", "1.96"}, {"LHH_HE", "8.8"}};
  for (int b = 1; b <= 3; ++b) {
    for (int d = 0; d <= 9; ++d) r.emplace_back("B" + std::to_string(b) + "QH" + std::to_string(d), "9.8");
    for (const char* s : {"DA", "X", "D", "S"}) r.emplace_back("B" + std::to_string(b) + "LM_" + s, "1.99");
  }
  return r;
}

fs::path renderDir() {
  // When VO28_BINARY_DIR is unset, images go under the current directory; the folder is created on
  // each call.
  const char* bin = std::getenv("VO28_BINARY_DIR");
  fs::path out = fs::path(bin ? bin : ".") / "page-renders";
  fs::create_directories(out);
  return out;
}

// One window over a real database with one connected account on the fake member site.
struct OnlineBetTest : ::testing::Test {
  fs::path dir;
  std::unique_ptr<testkit::FakeSite> site;
  std::unique_ptr<testkit::FakeMemberSite> member;
  std::unique_ptr<db::DB> handle;
  std::unique_ptr<bootstrap::Deps> deps;
  std::unique_ptr<mainView> v;
  std::int64_t id = 0;
  std::atomic<int> emptySingle{0};  // single-plane answers without odds still to give

  void SetUp() override {
    app();
    static int n = 0;
    // The pid and a counter keep each test's directory separate, both across processes and within
    // one run.
    dir = fs::temp_directory_path() / ("vo28-ob-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_FALSE(applog::Init(dir.string()));
    site = std::make_unique<testkit::FakeSite>();
    member = std::make_unique<testkit::FakeMemberSite>(*site);
    site->On("/PlaceBet/Loaddata", [this](const httplib::Request& req, httplib::Response& res) {
      // Requests for the single-ball plane carry settingCode= in the body, and the handler tells
      // the two planes apart by that.
      const bool single = req.body.find("settingCode=") != std::string::npos;
      std::string body = single ? oddsJSON(singleOdds()) : oddsJSON(mainOdds());
      // Each single-plane request while the counter is positive gets an empty data object and uses
      // up one count. Main-plane requests are never emptied.
      if (single && emptySingle.load() > 0) {
        emptySingle.fetch_sub(1);
        body = R"({"State":1,"data":{}})";
      }
      res.set_content(body, "application/json");
    });
    auto opened = db::Open(Context::Background(), (dir / "app.db").string());
    ASSERT_TRUE(opened.ok()) << opened.err.message();
    handle = std::move(opened.value);
    deps = std::make_unique<bootstrap::Deps>(*handle, config::Defaults(), dir.string());
    model::Account a;
    a.Username = "member01";
    a.Password = "pw";
    a.URL = site->URL();
    a.LotteryType = "JND282";
    a.Pan = "A";
    a.BetEnv = "real";
    a.ConnectionStatus = "connected";
    // kLiveToken makes the fake member site treat this account as having a live session.
    a.Token = testkit::FakeMemberSite::kLiveToken;
    auto ins = deps->Accounts.Insert(Context::Background(), a);
    ASSERT_TRUE(ins.ok()) << ins.err.message();
    id = ins.value;
    v = std::make_unique<mainView>(Context::Background(), ui::WindowDepsFrom(*deps), false);
    // Nonzero returns are errors here, as with reloadAccounts below, which loads the inserted
    // account into the window.
    ASSERT_FALSE(v->buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
    v->mw->show();
    ASSERT_FALSE(v->reloadAccounts());
  }

  void TearDown() override {
    // The view is shut down and its window deleted first. Then everything else is released in
    // reverse order of construction, so deps, built over *handle, goes before the database handle.
    if (v) {
      EXPECT_TRUE(v->shutdown());
      delete v->mw.data();
      v.reset();
    }
    deps.reset();
    handle.reset();
    member.reset();
    site.reset();
    applog::Close();
    fs::remove_all(dir);
  }

  // Collects the form bodies of every Confirmbet request the fake site recorded, in arrival order.
  std::vector<std::map<std::string, std::string>> confirms() {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& r : site->Requests()) {
      if (r.path == "/PlaceBet/Confirmbet") out.push_back(testkit::rawParseForm(r.body));
    }
    return out;
  }

  // Looks only among the settings page's buttons, where the page's tool buttons are found.
  QPushButton* tool(const char* text) {
    for (auto* b : v->settingsPage()->findChildren<QPushButton*>()) {
      if (b->text() == u(text)) return b;
    }
    return nullptr;
  }

  // Shows the page (which queries the main plane) and waits for the odds.
  void openPageWithMainOdds() {
    // Page 1 is the online-bet page; showing it starts the main-plane odds query that the wait
    // below depends on.
    v->switchPage(1);
    ASSERT_TRUE(pumpUntil([&] { return v->onlineBet.hzModel->Value(0, 1) == "800"; }));
    pump();
  }

  // Reads the odds stored for this account, lottery JND282, the given plane and handicap A; a
  // failed read gives "".
  std::string stored(const std::string& plane) {
    auto r = deps->AppSettings.Get(Context::Background(), betting::oddsSettingStorageKey(id, "JND282", plane, "A"));
    return r.ok() ? r.value : "";
  }

  std::string log() { return readFile(applog::SystemLogPath()); }
};

}  // namespace

TEST_F(OnlineBetTest, OddsOfBothPlanesAreShownAndSavedUnderThePlaneTheyCameFor) {
  openPageWithMainOdds();
  EXPECT_EQ(v->onlineBet.hzModel->Value(0, 0), "和值0");
  // Comes from HZ28's odds, 9.28, in mainOdds.
  EXPECT_EQ(v->onlineBet.hzModel->Value(6, 10), "9.28");
  EXPECT_EQ(v->onlineBet.specialModel->Value(0, 1), "1.98");
  EXPECT_EQ(v->onlineBet.specialModel->Value(2, 7), "4.2");                // BZ4
  EXPECT_EQ(v->onlineBet.typeCombo->currentIndex(), 1);           // the account's JND282
  EXPECT_NE(stored("main").find("\"HZ1\":\"800\""), std::string::npos);  // the query stored them

  tool("单球1-3")->click();
  // Switching to the single-ball plane swaps which table is visible before any query is made.
  EXPECT_TRUE(v->onlineBet.singleTV->isVisibleTo(v->mw));
  EXPECT_FALSE(v->onlineBet.hzTV->isVisibleTo(v->mw));
  tool("查询赔率")->click();
  ASSERT_TRUE(pumpUntil([&] { return v->onlineBet.singleModel->Value(0, 1) == "1.97"; }));
  EXPECT_EQ(v->onlineBet.singleModel->Value(1, 3), "第二球");
  EXPECT_EQ(v->onlineBet.singleModel->Value(15, 7), "1.99");  // B3LM_S
  EXPECT_NE(stored("single13").find("LHH_L"), std::string::npos);

  // Main odds queried, the page then switched to the single balls: saving keeps them under
  // the main plane and leaves the single-ball table alone.
  tool("主势盘")->click();
  tool("查询赔率")->click();
  ASSERT_TRUE(pumpUntil([&] { return v->onlineBet.oddsPlane == "main"; }));
  ASSERT_TRUE(pumpUntil([&] { return v->onlineBet.oddsByCode.count("HZ1") == 1; }));
  // The stored main table is overwritten with one entry after the query. A save message that
  // counts 40 then proves that saving writes the odds held in memory, not what is already stored.
  ASSERT_FALSE(deps->AppSettings.Set(Context::Background(), betting::oddsSettingStorageKey(id, "JND282", "main", "A"),
                                     R"({"odds":{"DX1":"1.5"}})"));
  tool("单球1-3")->click();
  Box saved;
  nextBox(saved);
  tool("保存赔率")->click();
  ASSERT_TRUE(pumpUntil([&] { return saved.seen; }));
  EXPECT_EQ(saved.title, "提示");
  // 40 is the size of mainOdds, and HZ1 is back under the main key. The single-ball key keeps its
  // own codes and gains no HZ1.
  EXPECT_EQ(saved.text, "赔率已保存到本地（40项）。") << stored("main");
  EXPECT_NE(stored("main").find("\"HZ1\":\"800\""), std::string::npos);
  EXPECT_EQ(stored("single13").find("HZ1"), std::string::npos);
  EXPECT_NE(stored("single13").find("LHH_L"), std::string::npos);

  // "读取赔率" on the single-ball plane reads its own key back.
  tool("读取赔率")->click();
  // Reading uses the current plane's key, so only single-ball codes are loaded.
  EXPECT_EQ(v->onlineBet.oddsByCode.count("LHH_L"), 1u);
  EXPECT_EQ(v->onlineBet.oddsByCode.count("HZ1"), 0u);
  EXPECT_EQ(v->onlineBet.singleModel->Value(0, 1), "1.97");
}

TEST_F(OnlineBetTest, ConfirmedPreviewSendsOneRequestWithTheNormalisedItems) {
  openPageWithMainOdds();
  // Letters keep the dialog open with the number message.
  Box letters;
  // The first text is refused and the dialog stays open. "1e3" is then accepted, kept as typed in
  // the cell, and later sent as 1000.
  onDialog(u("输入金额"), [&](QDialog* d) {
    d->findChild<QLineEdit*>()->setText(u("abc"));
    // Armed inside act, before OK is pressed, because the refusal box opens synchronously within
    // clickButton, and the outer timer has already stopped.
    nextBox(letters);
    clickButton(d, "确定");
    EXPECT_TRUE(d->isVisible());
    d->findChild<QLineEdit*>()->setText(u("1e3"));
    clickButton(d, "确定");
  });
  pressCell(v->onlineBet.hzTV, 0, 2);
  EXPECT_TRUE(letters.seen);
  EXPECT_EQ(letters.text, "金额必须是数字（可为空表示清空）。");
  // The leading space is trimmed: the cell shows "5.0", and the amount goes out as "5". The
  // preview total is 1000 + 5 = 1005.00.
  typeAmount(v->onlineBet.specialTV, 0, 2, u(" 5.0"));  // DX1
  // The name and odds columns do not react.
  bool opened = false;
  // Armed only to detect a dialog. Pressing the name and odds columns must open nothing, and the
  // unused watcher is deleted, which also stops it.
  QTimer* guard = onDialog(u("输入金额"), [&](QDialog* d) {
    opened = true;
    clickButton(d, "取消");
  });
  pressCell(v->onlineBet.specialTV, 0, 0);
  pressCell(v->onlineBet.hzTV, 0, 1);
  pump();
  EXPECT_FALSE(opened);
  delete guard;
  EXPECT_EQ(v->onlineBet.hzModel->Value(0, 2), "1e3");
  EXPECT_EQ(v->onlineBet.specialModel->Value(0, 2), "5.0");
  EXPECT_EQ(v->onlineBet.amounts.size(), 2u);
  // Cell (0, 5) of the special table is DX2; confirming a blank amount adds no entry for it.
  typeAmount(v->onlineBet.specialTV, 0, 5, u(""));  // a blank amount leaves DX2 without one
  EXPECT_EQ(v->onlineBet.amounts.count("DX2"), 0u);

  std::vector<std::string> labels;
  std::string lines;
  onDialog(u("确认投注"), [&](QDialog* d) {
    for (auto* l : d->findChildren<QLabel*>()) labels.push_back(l->text().toStdString());
    lines = d->findChild<QPlainTextEdit*>()->toPlainText().toStdString();
    EXPECT_GE(d->width(), 640);
    clickButton(d, "再次确认并投注");
  });
  Box done;
  nextBox(done);
  tool("确认投注")->click();
  ASSERT_TRUE(pumpUntil([&] { return done.seen; }));
  EXPECT_EQ(done.title, "提示");
  EXPECT_EQ(done.text, "投注成功");
  // The result box can appear before the submission is marked finished, so the test also waits for
  // inFlight to clear.
  ASSERT_TRUE(pumpUntil([&] { return !v->onlineBet.inFlight.load(); }));

  const std::vector<std::string> wantLabels = {"请再次确认以下注单信息：",
                                               "期号: 3301234",
                                               "账号: member01",
                                               "类型: 加拿大2.0 (JND282)",
                                               "盘口: A",
                                               "大 金额: 5    小 金额: 0    合计: 1005.00",
                                               "注单:"};
  EXPECT_EQ(labels, wantLabels);
  // The HZ item comes before the special-table item, and each line shows odds and the normalised
  // amount.
  EXPECT_EQ(lines, "和值0(HZ1) @800 x 1000\n大(DX1) @1.98 x 5");

  auto sent = confirms();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["betdata[0][KeyCode]"], "HZ1");
  EXPECT_EQ(sent[0]["betdata[0][Amount]"], "1000");
  EXPECT_EQ(sent[0]["betdata[0][Odds]"], "800");
  EXPECT_EQ(sent[0]["betdata[1][KeyCode]"], "DX1");
  EXPECT_EQ(sent[0]["betdata[1][Amount]"], "5");
  EXPECT_EQ(sent[0]["betdata[1][Odds]"], "1.98");
  // There are only two items: DX2 had no amount, so it is not sent.
  EXPECT_EQ(sent[0].count("betdata[2][KeyCode]"), 0u);
  EXPECT_EQ(sent[0]["lotteryType"], "JND282");
  EXPECT_EQ(sent[0]["prompt"], "false");
  EXPECT_EQ(sent[0]["gt"], "GA");
  // Confirmed: the amounts are gone; nothing goes to the order log.
  EXPECT_TRUE(v->onlineBet.amounts.empty());
  EXPECT_EQ(v->onlineBet.hzModel->Value(0, 2), "");
  auto rows = handle->Query(Context::Background(), "SELECT COUNT(*) FROM ai_auto_bet_orders", {});
  ASSERT_TRUE(rows.ok());
  ASSERT_TRUE(rows.value.Next());
  EXPECT_EQ(rows.value.Int(0), 0);
  auto l = log();
  EXPECT_NE(l.find("在线投注 ConfirmBet 请求JSON="), std::string::npos);
  EXPECT_NE(l.find("在线投注: Confirmbet " + site->URL() + "/PlaceBet/Confirmbet?lotteryType=JND282 items=2"),
            std::string::npos);
}

TEST_F(OnlineBetTest, CancelSendsNothingAndKeepsTheAmounts) {
  openPageWithMainOdds();
  typeAmount(v->onlineBet.specialTV, 0, 2, u("20"));
  pump();
  onDialog(u("确认投注"), [](QDialog* d) { clickButton(d, "取消"); });
  tool("确认投注")->click();
  ASSERT_TRUE(pumpUntil([&] { return !v->onlineBet.inFlight.load(); }));
  // Cancelling the preview sends no request. The amount stays, and the cancel is logged with the
  // username.
  EXPECT_TRUE(confirms().empty());
  EXPECT_EQ(v->onlineBet.amounts["DX1"], "20");
  EXPECT_NE(log().find("Confirmbet 已取消: username=member01"), std::string::npos) << log();
}

TEST_F(OnlineBetTest, RefusalsBeforeAnythingIsSent) {
  openPageWithMainOdds();
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool confirm;  // whether the preview appears and is confirmed
    const char* title;
    const char* text;
    bool amountsCleared;
  };
  // The cases run in order on the same page and carry state over. Amounts left by a case that does
  // not clear them stay for the next one. The limit set by the fourth case is reset to 0 by the
  // fifth.
  const Case cases[] = {
      {"no amount", [&] {}, false, "提示", "请先在金额列输入至少一项金额。", false},
      {"zero amount without odds",
       [&] {
         v->onlineBet.amounts["DX1"] = "5";
         v->onlineBet.amounts["HZ2"] = "5";
         v->onlineBet.amounts["SB9"] = "1";
         v->onlineBet.amounts["HZ3"] = "0";
       },
       false, "提示", "金额必须是大于 0 的数字。", false},
      {"amounts on the other plane only",
       [&] {
         // The amount is only for a single-ball code while the page is on the main plane, so it
         // counts as no amount at all.
         v->onlineBet.amounts = {{"LHH_L", "5"}};
       },
       false, "提示", "请先在金额列输入至少一项金额。", false},
      {"limit with scaling on",
       [&] {
         // 500 is above the limit of 100. Even with scaling switched on, the bet is refused after
         // the preview, and the amounts are cleared.
         v->onlineBet.amounts = {{"DX1", "500"}};
         ASSERT_FALSE(deps->AppSettings.Set(Context::Background(), "bet_max_total_per_issue", "100"));
         ASSERT_FALSE(deps->AppSettings.Set(Context::Background(), "bet_scale_to_limit", "1"));
       },
       true, "投注取消", "本轮金额 500.00 超过单期总额上限 100.00（系统配置 → 投注风控 可调整）", true},
      {"issue moved on while the preview was open",
       [&] {
         ASSERT_FALSE(deps->AppSettings.Set(Context::Background(), "bet_max_total_per_issue", "0"));
         v->onlineBet.amounts = {{"DX1", "5"}};
       },
       true, "投注取消", "期号已变化（确认时第3301234期，当前第3301235期），本次未投注，请重新提交。", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    bool previewed = false;
    if (c.confirm) {
      onDialog(u("确认投注"), [&](QDialog* d) {
        previewed = true;
        if (std::string(c.name).starts_with("issue")) {
          // The current issue moves from 3301234 to 3301235 while the preview is open. The second
          // confirmation then finds a different issue and sends nothing.
          member->SetCurrentInstall(R"({"Installments":"3301235","State":1,"CloseTimeStamp":40,"OpenTimeStamp":55})");
        }
        clickButton(d, "再次确认并投注");
      });
    }
    // Snapshot for the cases whose refusal must leave the amounts untouched.
    const auto before = v->onlineBet.amounts;
    Box b;
    nextBox(b);
    tool("确认投注")->click();
    ASSERT_TRUE(pumpUntil([&] { return b.seen && !v->onlineBet.inFlight.load(); }));
    EXPECT_EQ(previewed, c.confirm);
    EXPECT_EQ(b.title, c.title);
    EXPECT_EQ(b.text, c.text);
    if (c.amountsCleared) {
      EXPECT_TRUE(v->onlineBet.amounts.empty());
    } else {
      EXPECT_EQ(v->onlineBet.amounts, before);
    }
    // Not one case reaches the wire: the count stays at zero through all five cases.
    EXPECT_TRUE(confirms().empty());
  }
  EXPECT_NE(log().find("在线投注: 账号=member01(#" + std::to_string(id) + ") 已取消本次投注："), std::string::npos);
}

TEST_F(OnlineBetTest, LostSessionIsMarkedAndOneSubmissionRunsAtATime) {
  openPageWithMainOdds();
  member->SetConfirm(testkit::FakeMemberSite::Confirm::LoginPage);
  v->onlineBet.amounts = {{"DX1", "5"}};
  Box busy, failed;
  onDialog(u("确认投注"), [&](QDialog* d) {
    // A second press while the first submission waits for its preview.
    nextBox(busy);
    tool("确认投注")->click();
    EXPECT_TRUE(busy.seen);
    clickButton(d, "再次确认并投注");
    // Armed after confirming: the failure box comes later, from the event loop, after the request
    // is answered.
    nextBox(failed);
  });
  tool("确认投注")->click();
  ASSERT_TRUE(pumpUntil([&] { return failed.seen && !v->onlineBet.inFlight.load(); }));
  EXPECT_EQ(busy.title, "提示");
  EXPECT_EQ(busy.text, "上一笔正在提交，请稍候。");
  EXPECT_EQ(failed.title, "投注失败");
  // The second press sent nothing; only the confirmed submission reached the site.
  EXPECT_EQ(confirms().size(), 1u);
  ASSERT_TRUE(pumpUntil([&] {
    // The account is marked disconnected only after the reply is handled, so the test polls the
    // database for it.
    auto a = deps->Accounts.GetByID(Context::Background(), id);
    return a.ok() && a.value.ConnectionStatus == "disconnected";
  }));
  EXPECT_NE(log().find("在线投注 返回会话失效"), std::string::npos);
}

TEST_F(OnlineBetTest, ServerErrorAfterSendingIsAnUnknownOutcomeNotAFailure) {
  openPageWithMainOdds();
  member->SetConfirm(testkit::FakeMemberSite::Confirm::ServerError);
  v->onlineBet.amounts = {{"DX1", "5"}};
  onDialog(u("确认投注"), [](QDialog* d) { clickButton(d, "再次确认并投注"); });
  Box b;
  nextBox(b);
  tool("确认投注")->click();
  ASSERT_TRUE(pumpUntil([&] { return b.seen && !v->onlineBet.inFlight.load(); }));
  EXPECT_EQ(b.title, "投注结果未知");
  EXPECT_NE(b.text.find("按已下单处理，不再重发"), std::string::npos) << b.text;
  // A server error after the request was sent is reported as unknown, and the bet is not sent
  // again.
  EXPECT_EQ(confirms().size(), 1u);
}

// The result box says what the send record says: a bet the site took is a success whatever
// the HTTP status; one whose answer was lost or unreadable is unknown, never a failure that
// invites a second submission; only a refusal is a failure.
TEST_F(OnlineBetTest, TheResultBoxFollowsTheSendRecord) {
  openPageWithMainOdds();
  using Answer = testkit::FakeMemberSite::Answer;
  struct Case {
    const char* name;
    Answer answer;
    const char* title;
    const char* text;  // a part of the box text
    const char* state;  // of the send record
  };
  const Case cases[] = {
      {"success with status 201", {201, R"({"succeed":1,"msg":"投注成功"})"}, "提示", "投注成功", "placed"},
      {"empty answer", {200, ""}, "投注结果未知", "按已下单处理，不再重发", "unknown"},
      {"server error with a JSON refusal", {500, R"({"succeed":0,"msg":"系统繁忙"})"}, "投注结果未知",
       "按已下单处理，不再重发", "unknown"},
      {"refusal", {200, R"({"succeed":0,"msg":"投注未成功：额度不足"})"}, "投注失败", "投注未成功：额度不足",
       "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case queues one answer for the next Confirmbet. The newest bet_send_records row must
    // then carry the matching state.
    member->Queue("/PlaceBet/Confirmbet", c.answer);
    v->onlineBet.amounts = {{"DX1", "5"}};
    onDialog(u("确认投注"), [](QDialog* d) { clickButton(d, "再次确认并投注"); });
    Box b;
    nextBox(b);
    tool("确认投注")->click();
    ASSERT_TRUE(pumpUntil([&] { return b.seen && !v->onlineBet.inFlight.load(); }));
    EXPECT_EQ(b.title, c.title);
    EXPECT_NE(b.text.find(c.text), std::string::npos) << b.text;
    auto rows = handle->Query(Context::Background(),
                              "SELECT plane || '|' || state FROM bet_send_records ORDER BY id DESC LIMIT 1", {});
    ASSERT_TRUE(rows.ok());
    ASSERT_TRUE(rows.value.Next());
    EXPECT_EQ(rows.value.Text(0), std::string("online|") + c.state);
  }
  // One request for each of the four cases, including those shown as unknown or failed.
  EXPECT_EQ(confirms().size(), 4u);
}

TEST_F(OnlineBetTest, OddsSettingsPageShowsRefreshesAndSyncs) {
  // Nothing stored yet: both hints, no rows.
  v->switchPage(11);
  pump();
  EXPECT_EQ(v->odds.mainModel->RowCount(), 0);
  EXPECT_TRUE(v->odds.mainHint->isVisibleTo(v->mw));
  EXPECT_EQ(v->odds.countLabel->text().toStdString(),
            "主势盘 0 条\u3000单球1-3 0 条 · JND282 · ID " + std::to_string(id));

  Box sync;
  nextBox(sync);
  clickButton(v->oddsSettingsPage(), "从网站同步");
  ASSERT_TRUE(pumpUntil([&] { return sync.seen; }));
  EXPECT_EQ(sync.title, "同步结果");
  // 40 and 45 are the sizes of mainOdds and singleOdds.
  EXPECT_EQ(sync.text, "已从网站拉取并保存到本地。\n主势盘：40 项。\n单球1-3：45 项。");
  EXPECT_EQ(v->odds.mainModel->RowCount(), 40);
  EXPECT_EQ(v->odds.singleModel->RowCount(), 45);
  EXPECT_FALSE(v->odds.mainHint->isVisibleTo(v->mw));
  // Rows are ordered by plain string comparison of the codes, so BZ4 comes before DS3, and later
  // HZ10 comes before HZ2.
  EXPECT_EQ(v->odds.mainModel->Value(0, 0), "BZ4");
  EXPECT_EQ(v->odds.mainModel->Value(1, 0), "DS3");

  // A plane answered without odds keeps its older table.
  emptySingle = 1;
  Box again;
  nextBox(again);
  clickButton(v->oddsSettingsPage(), "从网站同步");
  ASSERT_TRUE(pumpUntil([&] { return again.seen; }));
  EXPECT_EQ(again.text, "已从网站拉取并保存到本地。\n主势盘：40 项。\n单球1-3：无有效项，本地旧数据已保留。");
  EXPECT_EQ(v->odds.singleModel->RowCount(), 45);
  EXPECT_NE(log().find("赔率页同步: lot=JND282 main_n=40 single_n=0 err1=<nil> err2=<nil>"), std::string::npos);

  // A JND28WEB account turns the lottery combo to its second entry.
  ASSERT_FALSE(
      handle->Exec(Context::Background(), "UPDATE accounts SET lottery_type = 'JND28WEB' WHERE id = ?", {id}).err);
  ASSERT_FALSE(v->reloadAccounts());
  EXPECT_EQ(v->odds.lotteryCombo->currentIndex(), 1);
  EXPECT_EQ(v->odds.mainModel->RowCount(), 0);  // nothing stored for that lottery
  EXPECT_TRUE(v->odds.mainHint->isVisibleTo(v->mw));

  // A table stored before the handicap was part of the key is still shown; "SW" never is.
  ASSERT_FALSE(deps->AppSettings.Set(Context::Background(), "odds_settings:" + std::to_string(id) + ":JND28WEB:main",
                                     R"({"odds":{"HZ2":"9.5","SW":"1","HZ10":"9.9"},"names":{"HZ2":"和1"}})"));
  clickButton(v->oddsSettingsPage(), "从本地刷新");
  ASSERT_EQ(v->odds.mainModel->RowCount(), 2);
  EXPECT_EQ(v->odds.mainModel->Value(0, 0), "HZ10");
  EXPECT_EQ(v->odds.mainModel->Value(1, 1), "和1");
  EXPECT_EQ(v->odds.countLabel->text().toStdString(),
            "主势盘 2 条\u3000单球1-3 0 条 · JND28WEB · ID " + std::to_string(id));
}

TEST_F(OnlineBetTest, RendersThePagesWithOddsAndAmounts) {
  openPageWithMainOdds();
  // The window is resized and the layout applied before each grab, so the saved images share one
  // size.
  v->mw->resize(1280, 800);
  typeAmount(v->onlineBet.hzTV, 3, 5, u("100"));
  typeAmount(v->onlineBet.specialTV, 0, 2, u("50"));
  typeAmount(v->onlineBet.specialTV, 1, 8, u("12.5"));
  v->applyLayoutNow(false);
  pump();
  const auto out = renderDir();
  ASSERT_TRUE(v->mw->grab().save(QString::fromStdString((out / "online-bet-main.png").string()), "PNG"));
  tool("单球1-3")->click();
  tool("查询赔率")->click();
  ASSERT_TRUE(pumpUntil([&] { return v->onlineBet.singleModel->Value(0, 1) == "1.97"; }));
  typeAmount(v->onlineBet.singleTV, 0, 2, u("30"));
  typeAmount(v->onlineBet.singleTV, 7, 5, u("10"));
  v->applyLayoutNow(false);
  pump();
  ASSERT_TRUE(v->mw->grab().save(QString::fromStdString((out / "online-bet-single.png").string()), "PNG"));
  bool grabbed = false;
  onDialog(u("确认投注"), [&](QDialog* d) {
    grabbed = d->grab().save(QString::fromStdString((out / "online-bet-preview.png").string()), "PNG");
    clickButton(d, "取消");
  });
  tool("确认投注")->click();
  ASSERT_TRUE(pumpUntil([&] { return !v->onlineBet.inFlight.load(); }));
  EXPECT_TRUE(grabbed);
  bool amountGrabbed = false;
  onDialog(u("输入金额"), [&](QDialog* d) {
    d->findChild<QLineEdit*>()->setText(u("25"));
    amountGrabbed = d->grab().save(QString::fromStdString((out / "online-bet-amount.png").string()), "PNG");
    clickButton(d, "取消");
  });
  // The amount dialog opened here is grabbed with "25" typed in and then cancelled, so no amount
  // is added.
  pressCell(v->onlineBet.singleTV, 2, 2);
  EXPECT_TRUE(amountGrabbed);

  v->switchPage(11);
  v->applyLayoutNow(false);
  pump();
  ASSERT_TRUE(v->mw->grab().save(QString::fromStdString((out / "odds-settings.png").string()), "PNG"));
}

TEST_F(OnlineBetTest, TypeComboFollowsTheStoredCodeOfTheAccountUntilATypeIsChosen) {
  model::Account web;
  web.Username = "webuser";
  web.URL = site->URL();
  web.LotteryType = "JND28WEB";
  web.Pan = "b";
  web.ConnectionStatus = "connected";
  web.Token = testkit::FakeMemberSite::kLiveToken;
  // Handicap "b" is stored in lower case; the odds query later sends it as oddstype "B".
  auto webID = deps->Accounts.Insert(Context::Background(), web);
  ASSERT_TRUE(webID.ok());
  // This account has no token and no lottery type, so it has no stored session.
  model::Account bare;
  bare.Username = "nocookie";
  bare.URL = site->URL();
  auto bareID = deps->Accounts.Insert(Context::Background(), bare);
  ASSERT_TRUE(bareID.ok());
  ASSERT_FALSE(v->reloadAccounts());
  ASSERT_EQ(v->data->RowCount(), 3);
  // Row 1 of the table is the web account; its lottery column shows the label, not the stored
  // code.
  ASSERT_EQ(v->data->Rows[1].ID, webID.value);
  EXPECT_EQ(v->data->Rows[1].LotteryType, "加拿大网盘");  // the table shows the label

  openPageWithMainOdds();  // the first account stays selected across the reload
  EXPECT_EQ(v->onlineBet.accountCombo->currentIndex(), 2);
  EXPECT_EQ(v->onlineBet.typeCombo->currentIndex(), 1);

  v->onlineBet.accountCombo->setCurrentIndex(1);
  // Choosing the web account sets the type combo from its stored code, JND28WEB, which is index 0.
  EXPECT_EQ(v->onlineBet.typeCombo->currentIndex(), 0);  // 加拿大网盘, from the stored code
  v->onlineBet.typeCombo->setCurrentIndex(1);
  EXPECT_EQ(v->onlineBet.lotteryType, "JND282");
  site->ClearRequests();
  tool("查询赔率")->click();
  ASSERT_TRUE(pumpUntil([&] { return v->onlineBet.oddsAccountID == webID.value; }));
  bool sawType = false;
  for (const auto& r : site->Requests()) {
    if (r.path != "/PlaceBet/Loaddata") continue;
    auto form = testkit::rawParseForm(r.body);
    // Only the last Loaddata request decides the result, since each match overwrites the flag.
    sawType = form["lotteryType"] == "JND282" && form["oddstype"] == "B";
  }
  EXPECT_TRUE(sawType);
  EXPECT_NE(log().find("在线投注切换类型: JND282"), std::string::npos);

  // Another account forgets the chosen type.
  v->onlineBet.accountCombo->setCurrentIndex(1);
  v->onlineBet.accountCombo->setCurrentIndex(2);
  EXPECT_EQ(v->onlineBet.lotteryType, "");
  v->onlineBet.accountCombo->setCurrentIndex(1);
  EXPECT_EQ(v->onlineBet.typeCombo->currentIndex(), 0);

  // An account without a stored session: the query stops before any request.
  v->onlineBet.accountCombo->setCurrentIndex(0);
  site->ClearRequests();
  Box b;
  nextBox(b);
  tool("查询赔率")->click();
  ASSERT_TRUE(pumpUntil([&] { return b.seen; }));
  EXPECT_EQ(b.title, "提示");
  EXPECT_EQ(b.text, "请先连接账号后再查询（需要 Cookie）");
  EXPECT_TRUE(site->Requests().empty());
}

TEST_F(OnlineBetTest, APreviewLeftOpenPastTheWaitSendsNothing) {
  openPageWithMainOdds();
  // A 1-second wait for the second confirmation. Amounts are set directly, bypassing the amount
  // dialog.
  v->onlineBet.previewWait = std::chrono::seconds(1);
  v->onlineBet.amounts = {{"DX1", "5"}};
  bool waited = false;
  onDialog(u("确认投注"), [&](QDialog* d) {
    // This blocks inside the preview's own loop until the submission gives up waiting, and only
    // then confirms. The late click therefore finds no one waiting for the answer.
    waited = pumpUntil([&] { return !v->onlineBet.inFlight.load(); });
    clickButton(d, "再次确认并投注");  // too late: nobody takes the answer
  });
  tool("确认投注")->click();
  ASSERT_TRUE(pumpUntil([&] { return waited; }));
  pump();
  EXPECT_NE(log().find("在线投注: 等待二次确认超时（UI 无响应），本次放弃提交 username=member01"), std::string::npos);
  EXPECT_TRUE(confirms().empty());
  // The abandoned submission sent no request and left the amount in place.
  EXPECT_EQ(v->onlineBet.amounts.size(), 1u);
}
