#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <thread>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QHeaderView>
#include <QLayout>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTextBlock>
#include <QTimer>

#include "api/keycodes.h"
#include "api/site_request.h"
#include "applog/applog.h"
#include "betting/pause.h"
#include "bootstrap/deps.h"
#include "db/open.h"
#include "kit/fake_site.h"
#include "kit/fake_site_member_ops.h"
#include "kit/net_util.h"
#include "platform/protect.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/home/accounts_reload.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

using namespace vo28;
using namespace vo28::ui::mainwindow;
namespace fs = std::filesystem;

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

class MemoryStore : public AccountStore {
 public:
  std::mutex mu;
  std::vector<AccountRecord> accounts;
  std::map<std::string, std::string> settings;
  bool failList = false;
  std::vector<std::thread::id> listThreads;  // where each List ran
  Result<std::vector<AccountRecord>> List(const Context&) override {
    std::lock_guard lk(mu);
    listThreads.push_back(std::this_thread::get_id());
    if (failList) return Error::New("database is locked");
    return accounts;
  }
  Error SetBetStatus(const Context&, std::int64_t id, const std::string& s) override {
    std::lock_guard lk(mu);
    for (auto& a : accounts) {
      if (a.ID == id) a.BetStatus = s;
    }
    return {};
  }
  Error SetConnectionStatus(const Context&, std::int64_t id, const std::string& s) override {
    std::lock_guard lk(mu);
    for (auto& a : accounts) {
      if (a.ID == id) a.ConnectionStatus = s;
    }
    return {};
  }
  Result<std::string> GetSetting(const Context&, const std::string& k) override {
    std::lock_guard lk(mu);
    auto it = settings.find(k);
    return it == settings.end() ? std::string() : it->second;
  }
  Error SetSetting(const Context&, const std::string& k, const std::string& v) override {
    std::lock_guard lk(mu);
    settings[k] = v;
    return {};
  }
  AccountRecord get(std::int64_t id) {
    std::lock_guard lk(mu);
    for (auto& a : accounts) {
      if (a.ID == id) return a;
    }
    return {};
  }
};

AccountRecord acc(std::int64_t id, std::string bet, std::string conn = "", std::string token = "", std::string cf = "") {
  AccountRecord a;
  a.ID = id;
  a.Username = " user" + std::to_string(id) + " ";
  a.URL = "https://s" + std::to_string(id) + ".example";
  a.LotteryType = "jnd282";
  a.BetStatus = bet;
  a.ConnectionStatus = conn;
  a.Token = token;
  a.CfBm = cf;
  return a;
}

WindowDeps deps(std::shared_ptr<MemoryStore> s) {
  WindowDeps d;
  d.Config = config::Defaults();
  d.Accounts = s;
  d.BuildStamp = "20260101-0000";
  return d;
}

void pump(int ms = 0) {
  QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
  QCoreApplication::sendPostedEvents();
}

// Pumps the UI thread until `done` holds (a load that runs on a background task and posts its
// result back), at most 20 s of real time.
template <class Pred>
bool pumpUntil(Pred done) {
  for (int i = 0; i < 4000 && !done(); ++i) {
    pump(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pump();
  return done();
}

// Closes the next modal box and reports its title and text.
void closeNextBox(QString* title, QString* text) {
  QTimer::singleShot(50, [title, text] {
    for (auto* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        *title = box->windowTitle();
        *text = box->text();
        box->done(0);
        return;
      }
    }
    closeNextBox(title, text);
  });
}

std::string readFile(const std::string& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The file log in a fresh folder for one test; closed again at the end.
struct TempLog {
  fs::path dir;
  TempLog() {
    dir = fs::temp_directory_path() / ("vo28-mw-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    fs::remove_all(dir);
    EXPECT_FALSE(applog::Init(dir.string()));
  }
  ~TempLog() {
    applog::Close();
    fs::remove_all(dir);
  }
  std::string system() const { return readFile(applog::SystemLogPath()); }
  std::string errors() const { return readFile(applog::ErrorLogPath()); }
  static inline int n = 0;
};

struct Fixture : ::testing::Test {
  void SetUp() override { app(); }
};

using WindowTest = Fixture;

}  // namespace

TEST_F(WindowTest, OpensWithTheBarInOrderAndSwitchesOnePageAtATime) {
  auto store = std::make_shared<MemoryStore>();
  mainView v(Context::Background(), deps(store), false);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  auto* nav = v.navBtns[0]->parentWidget();
  QStringList bar;
  for (auto* b : nav->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) bar << b->text();
  EXPECT_EQ(bar.join(","), QStringLiteral("账号管理,在线投注,开奖结果,报表查询,今日已结,未结明细,系统配置,TG用户,岚峪用户,AI预测,投注记录,随机投注,赔率设置,跟反报表,592会员"));
  for (auto& b : v.navBtns) EXPECT_GE(b->minimumHeight(), 34);
  auto visible = [&] {
    std::vector<int> out;
    for (int i = 0; i < kPageCount; ++i) {
      if (v.pages[i]->isVisible()) out.push_back(i);
    }
    return out;
  };
  EXPECT_EQ(visible(), std::vector<int>{0});
  EXPECT_FALSE(v.console->isVisible());
  v.navBtns[12]->click();
  EXPECT_EQ(visible(), std::vector<int>{12});
  EXPECT_EQ(v.currentPageIndex, 12);
  bool cancelled = false;
  {
    std::lock_guard lk(v.drawResults.pollMu);
    v.drawResults.pollCancel = [&] { cancelled = true; };
  }
  v.switchPage(3);
  EXPECT_TRUE(cancelled);  // leaving the draw page stops its polling
  cancelled = false;
  {
    std::lock_guard lk(v.drawResults.pollMu);
    v.drawResults.pollCancel = [&] { cancelled = true; };
  }
  v.switchPage(2);
  EXPECT_TRUE(cancelled);  // shown without accounts, it has nothing to poll
  for (int i = 0; i < kPageCount; ++i) {
    v.switchPage(i);
    EXPECT_EQ(visible(), std::vector<int>{i});
  }
  EXPECT_TRUE(v.shutdown());
  delete v.mw.data();
}

TEST_F(WindowTest, StartSequenceResetsRunningAccountsAndFixesCookielessConnections) {
  auto store = std::make_shared<MemoryStore>();
  store->accounts = {acc(3, "running", "connected", "", ""), acc(2, " paused", "connected", "", "cf"),
                     acc(1, "", "connected", "tok")};
  store->accounts[0].URL = "no-scheme.example/x";
  testkit::FakeSite site;
  testkit::FakeMemberSite member(site);
  store->accounts[1].URL = site.URL();
  store->accounts[2].URL = site.URL();
  mainView v(Context::Background(), deps(store), false);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  v.startSequence(QIcon());
  EXPECT_EQ(store->get(3).BetStatus, "paused");
  EXPECT_TRUE(store->settings["bet_pause_reason:3"].starts_with("软件重启复位@"));
  ASSERT_EQ(v.data->RowCount(), 3);
  EXPECT_EQ(v.data->Value(0, 8), "已暂停（" + store->settings["bet_pause_reason:3"] + "）");
  EXPECT_EQ(v.data->Value(1, 8), "已暂停");
  EXPECT_EQ(v.data->Rows[2].BetStatus, "idle");
  EXPECT_EQ(v.data->Value(0, 13), "未连接");
  EXPECT_EQ(v.data->Value(1, 13), "已连接");  // __cf_bm alone counts
  EXPECT_EQ(v.data->Value(2, 13), "已连接");
  EXPECT_EQ(v.data->Rows[0].LotteryType, "加拿大2.0");
  EXPECT_TRUE(v.mw->windowTitle().startsWith(QStringLiteral("VU28vadado · v20260101-0000")));
  ASSERT_TRUE(site.WaitForRequests(2));  // the two connected accounts open their place-bet page
  EXPECT_TRUE(v.shutdown());
  EXPECT_EQ(store->get(3).ConnectionStatus, "disconnected");
  EXPECT_EQ(store->get(2).ConnectionStatus, "connected");
  delete v.mw.data();
}

// A run that ended without its shutdown (a crash, a kill) leaves the window's marker behind:
// the next start says so once, with the number of accounts it paused; a start after a clean
// shutdown says nothing of the kind.
TEST_F(WindowTest, StartAfterARunWithoutShutdownSaysOnceThatTheAccountsWerePaused) {
  TempLog log;
  const std::string said = "上次运行没有正常关闭（程序崩溃或被强制结束），已将 2 个「投注中」的账号置为「已停止」";
  auto count = [&] {
    const std::string text = log.system();
    int n = 0;
    for (auto p = text.find("上次运行没有正常关闭"); p != std::string::npos; p = text.find("上次运行没有正常关闭", p + 1)) ++n;
    return n;
  };
  auto store = std::make_shared<MemoryStore>();
  store->accounts = {acc(3, "running"), acc(2, "running "), acc(1, "idle")};
  auto d = deps(store);
  d.ConfigDir = log.dir;
  const auto marker = log.dir / mainView::kRunMarkerName;
  std::ofstream(marker) << "running\n";
  {
    mainView v(Context::Background(), d, false);
    ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
    v.startSequence(QIcon());
    EXPECT_EQ(count(), 1);
    EXPECT_NE(log.system().find(said), std::string::npos) << log.system();
    EXPECT_TRUE(fs::exists(marker));  // this run holds it
    EXPECT_TRUE(v.shutdown());
    delete v.mw.data();
    EXPECT_FALSE(fs::exists(marker));
  }
  // A clean shutdown before: nothing said, even with accounts left running.
  store->accounts[0].BetStatus = "running";
  {
    mainView v(Context::Background(), d, false);
    ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
    v.startSequence(QIcon());
    EXPECT_EQ(store->get(3).BetStatus, "paused");
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(v.shutdown());
    delete v.mw.data();
  }
}

// A runner's bet that missed its issue is named in the row's run state (the console is hidden
// outside debug mode): a burst of misses from the runners' threads is one column update, a
// reload keeps the note, and only a bet taken for another issue ends it.
TEST_F(WindowTest, ABetThatMissedItsCloseIsNamedOnTheRowUntilABetOfAnotherIssueIsTaken) {
  auto store = std::make_shared<MemoryStore>();
  store->accounts = {acc(1, "running"), acc(2, "running"), acc(3, "paused")};
  mainView v(Context::Background(), deps(store), false);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  ASSERT_FALSE(v.reloadAccounts());
  auto state = [&](std::int64_t id) {
    for (int i = 0; i < v.data->RowCount(); ++i) {
      if (v.data->Rows[static_cast<std::size_t>(i)].ID == id) return v.data->Value(i, 8);
    }
    return std::string("no row");
  };
  int changes = 0;
  QObject::connect(v.data, &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) {
    if (a.column() <= 8 && b.column() >= 8) ++changes;
  });
  std::thread runners([&] {
    for (std::int64_t id : {1, 2, 3}) v.runnerHost().BetMissed(id, "3300001", "已封盘，来不及发送");
  });
  runners.join();
  for (int i = 0; i < 200 && changes == 0; ++i) pump(10);
  pump();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(state(1), "运行中（期号 3300001 未投注：已封盘，来不及发送）");
  EXPECT_EQ(state(2), "运行中（期号 3300001 未投注：已封盘，来不及发送）");
  EXPECT_EQ(state(3), "已暂停");
  ASSERT_FALSE(v.reloadAccounts());
  EXPECT_EQ(state(1), "运行中（期号 3300001 未投注：已封盘，来不及发送）");
  // Another plane of the same issue taken: still missed. A bet of the next issue: over.
  v.runnerHost().BetTaken(1, " 3300001");
  v.runnerHost().BetTaken(2, "3300002");
  for (int i = 0; i < 200 && changes == 1; ++i) pump(10);
  EXPECT_EQ(state(1), "运行中（期号 3300001 未投注：已封盘，来不及发送）");
  EXPECT_EQ(state(2), "运行中");
  EXPECT_TRUE(v.shutdown());
  delete v.mw.data();
}

// The reloads the engines ask for (a start, a status, a quota) read the accounts off the UI
// thread, and the pages' account combos are refilled only when the accounts they list change.
TEST_F(WindowTest, TheDebouncedReloadReadsOffTheUIThreadAndKeepsUnchangedCombos) {
  auto store = std::make_shared<MemoryStore>();
  for (int i = 1; i <= 50; ++i) store->accounts.push_back(acc(i, "idle"));
  mainView v(Context::Background(), deps(store), false);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  ASSERT_FALSE(v.reloadAccounts());
  const int refills = v.comboRefills();
  const auto ui = std::this_thread::get_id();
  auto reloadOnce = [&] {
    {
      std::lock_guard lk(store->mu);
      store->listThreads.clear();
    }
    const int before = v.reloadCount();
    v.requestReloadAccountsDebounced();
    pumpUntil([&] { return v.reloadCount() != before; });
    ASSERT_EQ(v.reloadCount(), before + 1);
    std::lock_guard lk(store->mu);
    ASSERT_EQ(store->listThreads.size(), 1u);
    EXPECT_NE(store->listThreads[0], ui);
  };
  (void)store->SetBetStatus(Context::Background(), 7, "running");
  reloadOnce();
  EXPECT_EQ(v.data->Rows[6].ID, 7);
  EXPECT_EQ(v.data->Value(6, 8), "运行中");
  EXPECT_EQ(v.comboRefills(), refills);
  {
    std::lock_guard lk(store->mu);
    store->accounts[0].Username = "renamed";
  }
  reloadOnce();
  EXPECT_EQ(v.comboRefills(), refills + 1);
  EXPECT_EQ(v.drawResults.accountCombo->itemText(0).toStdString(), "renamed  [https://s1.example]");
  EXPECT_TRUE(v.shutdown());
  delete v.mw.data();
}

// The daily schedule's start of many accounts: read and checked off the UI thread, the refusals
// in one box, the started rows in one change of the model, every runner started.
TEST_F(WindowTest, StartingAndPausingManyAccountsAreOneBatchEachOffTheUIThread) {
  TempLog log;
  auto dir = log.dir / "data";
  fs::create_directories(dir);
  auto opened = db::Open(Context::Background(), (dir / "app.db").string());
  ASSERT_TRUE(opened.ok()) << opened.err.message();
  auto handle = std::move(opened.value);
  {
    bootstrap::Deps d(*handle, config::Defaults(), dir.string());
    auto bg = Context::Background();
    std::vector<std::int64_t> ids, good;
    for (int i = 0; i < 30; ++i) {
      model::Account a;
      a.Username = "m" + std::to_string(i);
      a.Password = "pw";
      a.URL = "http://127.0.0.1:9";  // refused at once: the runners only have to exist
      a.BetMode = "tg_bet";
      a.ConnectionStatus = i % 10 == 9 ? "disconnected" : "connected";
      a.Token = "tok";
      auto id = d.Accounts.Insert(bg, a);
      ASSERT_TRUE(id.ok()) << id.err.message();
      ids.push_back(id.value);
      if (i % 10 != 9) good.push_back(id.value);
    }
    mainView v(Context::Background(), ui::WindowDepsFrom(d), false);
    ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
    ASSERT_FALSE(v.reloadAccounts());
    int stateChanges = 0;
    QObject::connect(v.data, &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) {
      if (a.column() <= 8 && b.column() >= 8) ++stateChanges;
    });
    QString title, text;
    closeNextBox(&title, &text);
    std::thread([&] { v.startAccountsBetting(ids); }).join();
    auto allAlive = [&] {
      return std::all_of(good.begin(), good.end(), [&](auto id) { return v.betEngine->betRunnerAlive(id); });
    };
    for (int i = 0; i < 2000 && (!allAlive() || text.isEmpty()); ++i) pump(10);
    EXPECT_TRUE(allAlive());
    EXPECT_EQ(stateChanges, 1);
    EXPECT_EQ(title, QStringLiteral("提示"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("3 个账号未能开始投注："))) << text.toStdString();
    for (int i = 0; i < v.data->RowCount(); ++i) {
      const auto& r = v.data->Rows[static_cast<std::size_t>(i)];
      const bool started = std::find(good.begin(), good.end(), r.ID) != good.end();
      EXPECT_EQ(r.BetStatus, started ? "running" : "idle") << r.Username;
    }

    // The daily stop's pause of them all: off the UI thread as well, one model update.
    std::vector<schedule::AccountRowRef> rows;
    for (auto id : good) rows.push_back({id, "u" + std::to_string(id), "running"});
    stateChanges = 0;
    std::vector<std::int64_t> paused;
    std::thread([&] { paused = v.pauseAccountsBetting(rows, " 定时关闭 22:00 "); }).join();
    EXPECT_EQ(paused, good);
    for (int i = 0; i < 500 && stateChanges == 0; ++i) pump(10);
    EXPECT_EQ(stateChanges, 1);
    const auto reasons = betting::loadBetPauseReasons(bg, d.DB);
    for (auto id : good) {
      EXPECT_FALSE(v.betEngine->betRunnerAlive(id));
      auto acc = d.Accounts.GetByID(bg, id);
      ASSERT_TRUE(acc.ok());
      EXPECT_EQ(acc.value.BetStatus, "paused");
      // The reason is kept with the moment it was given.
      EXPECT_EQ((reasons.count(id) ? reasons.at(id) : "").rfind("定时关闭 22:00@", 0), 0u);
    }
    for (int i = 0; i < v.data->RowCount(); ++i) {
      const auto& r = v.data->Rows[static_cast<std::size_t>(i)];
      const bool started = std::find(good.begin(), good.end(), r.ID) != good.end();
      EXPECT_EQ(r.BetStatus, started ? "paused" : "idle") << r.Username;
    }
    EXPECT_TRUE(v.shutdown());
    delete v.mw.data();
  }
  handle.reset();
}

TEST_F(WindowTest, FailedAccountLoadShowsTheBox) {
  auto store = std::make_shared<MemoryStore>();
  store->failList = true;
  mainView v(Context::Background(), deps(store), false);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  QString title, text;
  closeNextBox(&title, &text);
  v.startSequence(QIcon());
  EXPECT_EQ(title, QStringLiteral("加载失败"));
  EXPECT_EQ(text, QStringLiteral("database is locked"));
  EXPECT_TRUE(v.shutdown());
  delete v.mw.data();
}

TEST_F(WindowTest, ReloadKeepsComboSelectionsByAccount) {
  auto store = std::make_shared<MemoryStore>();
  store->accounts = {acc(3, ""), acc(2, ""), acc(1, "")};
  mainView v(Context::Background(), deps(store), false);
  QComboBox report, lottery;
  v.reports.historyAccountCombo = &report;
  v.drawResults.accountCombo = &lottery;
  int changes = 0;
  QObject::connect(&report, &QComboBox::currentIndexChanged, [&] { ++changes; });
  ASSERT_FALSE(v.reloadAccounts());
  EXPECT_EQ(report.count(), 3);
  EXPECT_EQ(report.itemText(0), QStringLiteral(" user3   [https://s3.example]"));
  report.setCurrentIndex(1);  // account 2
  lottery.setCurrentIndex(2);  // account 1
  changes = 0;
  store->accounts.insert(store->accounts.begin(), acc(4, ""));
  ASSERT_FALSE(v.reloadAccounts());
  EXPECT_EQ(report.currentIndex(), 2);
  EXPECT_EQ(lottery.currentIndex(), 3);
  EXPECT_EQ(changes, 0);  // refills never run the change handlers
  store->accounts.erase(store->accounts.begin() + 2);  // account 2 gone
  ASSERT_FALSE(v.reloadAccounts());
  EXPECT_EQ(report.currentIndex(), 0);
  store->accounts.clear();
  ASSERT_FALSE(v.reloadAccounts());
  EXPECT_EQ(report.count(), 0);
  EXPECT_EQ(report.currentIndex(), -1);
  store->failList = true;
  EXPECT_EQ(v.reloadAccounts().message(), "database is locked");
}

TEST_F(WindowTest, DebouncesMergeScopeAndBoundTheWait) {
  VirtualTime vt;
  auto store = std::make_shared<MemoryStore>();
  mainView v(Context::Background(), deps(store), false, vt);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  pump(50);
  vt.Advance(std::chrono::seconds(1));
  pump();
  int passes = v.layoutPasses(), accountOnly = v.layoutPassesAccountOnly();
  v.scheduleLayoutDebounced(true);
  vt.Advance(std::chrono::milliseconds(100));
  v.scheduleLayoutDebounced(false);
  vt.Advance(std::chrono::milliseconds(259));
  pump();
  EXPECT_EQ(v.layoutPasses(), passes);
  vt.Advance(std::chrono::milliseconds(1));
  pump();
  EXPECT_EQ(v.layoutPasses(), passes + 1);
  EXPECT_EQ(v.layoutPassesAccountOnly(), accountOnly);  // the full request was not lost

  // Three requests 100 ms apart: one reload 220 ms after the third.
  int reloads = v.reloadCount();
  for (int i = 0; i < 3; ++i) {
    v.requestReloadAccountsDebounced();
    vt.Advance(std::chrono::milliseconds(100));
    pump();
  }
  EXPECT_EQ(v.reloadCount(), reloads);
  vt.Advance(std::chrono::milliseconds(120));
  EXPECT_TRUE(pumpUntil([&] { return v.reloadCount() == reloads + 1; }));
  EXPECT_EQ(v.reloadCount(), reloads + 1);
  // Steady requests every 100 ms still reload within 1 s of the first.
  reloads = v.reloadCount();
  for (int i = 0; i < 10; ++i) {
    v.requestReloadAccountsDebounced();
    vt.Advance(std::chrono::milliseconds(100));
    pump();
  }
  EXPECT_TRUE(pumpUntil([&] { return v.reloadCount() == reloads + 1; }));
  EXPECT_EQ(v.reloadCount(), reloads + 1);
  EXPECT_TRUE(v.shutdown());
  delete v.mw.data();
}

TEST_F(WindowTest, AccountTableLayoutFollowsTheWidth) {
  auto store = std::make_shared<MemoryStore>();
  mainView v(Context::Background(), deps(store), false);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1300, 800, 96, std::nullopt), QIcon()));
  auto* table = new QTableView(v.accountPage());
  v.accountPage()->layout()->addWidget(table);
  table->setModel(v.data);
  v.tv = table;
  table->show();
  pump(20);
  v.applyLayoutNow(true);
  int sum = 0;
  for (int i = 0; i < 14; ++i) sum += table->columnWidth(i);
  EXPECT_GE(sum, 968);
  EXPECT_GE(table->columnWidth(3), 20);
  EXPECT_LE(table->columnWidth(3), 260);
  // A table with the wrong column count is left alone.
  QStandardItemModel other(0, 5);
  auto* stats = new QTableView(v.accountPage());
  stats->setModel(&other);
  stats->setColumnWidth(0, 33);
  v.home.accountBetStatsTV = stats;
  stats->show();
  v.applyLayoutNow(false);
  EXPECT_EQ(stats->columnWidth(0), 33);
  EXPECT_TRUE(v.shutdown());
  delete v.mw.data();
}

// The debug console is the default mode and lives as long as the run: it keeps the newest
// lines only.
TEST_F(WindowTest, ConsoleKeepsABoundedNumberOfLines) {
  auto store = std::make_shared<MemoryStore>();
  mainView v(Context::Background(), deps(store), true);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  ASSERT_TRUE(v.console);
  const int total = kConsoleMaxLines + 1500;
  for (int i = 0; i < total; ++i) v.console->appendPlainText(QStringLiteral("line %1").arg(i));
  EXPECT_LE(v.console->blockCount(), kConsoleMaxLines);
  EXPECT_GE(v.console->blockCount(), kConsoleMaxLines - 1);
  EXPECT_EQ(v.console->document()->lastBlock().text(), QStringLiteral("line %1").arg(total - 1));
  EXPECT_TRUE(v.shutdown());
  delete v.mw.data();
}

// The console's batches (as the log queue hands them over) keep the newest lines: the oldest
// give way before the batch comes in, and no line in between is lost or doubled.
TEST_F(WindowTest, ConsoleBatchesKeepTheNewestLinesInOrder) {
  auto store = std::make_shared<MemoryStore>();
  mainView v(Context::Background(), deps(store), true);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  ASSERT_TRUE(v.console);
  constexpr int kBatch = 800, kBatches = 9;
  int next = 0;
  for (int b = 0; b < kBatches; ++b) {
    QString text;
    for (int i = 0; i < kBatch; ++i) text += QStringLiteral("行 %1\r\n").arg(next++);
    v.appendConsoleText(text);
    ASSERT_LE(v.console->blockCount(), kConsoleMaxLines);
  }
  // The last block is the empty one after the final line break.
  QTextDocument* doc = v.console->document();
  const int lines = doc->blockCount() - 1;
  EXPECT_EQ(lines, kConsoleMaxLines - 1);
  for (int i = 0; i < lines; ++i) {
    ASSERT_EQ(doc->findBlockByNumber(i).text(), QStringLiteral("行 %1").arg(next - lines + i)) << i;
  }
  EXPECT_TRUE(doc->lastBlock().text().isEmpty());
  EXPECT_TRUE(v.shutdown());
  delete v.mw.data();
}

TEST_F(WindowTest, RunReturnsWhenTheWindowCloses) {
  auto store = std::make_shared<MemoryStore>();
  store->accounts = {acc(1, "running")};
  auto d = deps(store);
  d.Config.Mode = "  DeBug ";
  QTimer::singleShot(200, [] {
    for (auto* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<MainWindow*>(w) && w->isVisible()) w->close();
    }
  });
  EXPECT_FALSE(ui::Run(Context::Background(), d));
  EXPECT_EQ(store->get(1).BetStatus, "paused");
}

// A termination request from the system closes the window through the normal shutdown (the
// start sequence ran, Run returns) instead of ending the process; a dialog open at that moment
// does not hold the close up. Afterwards the signals have their earlier handling again.
TEST_F(WindowTest, TerminationSignalsCloseTheWindowThroughTheShutdown) {
  TempLog log;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    auto store = std::make_shared<MemoryStore>();
    store->accounts = {acc(1, "running")};
    bool boxShown = false;
    QTimer::singleShot(150, [&boxShown, sig] {
      // An open dialog with its own loop, as a page's question would be.
      QTimer::singleShot(100, [sig] { ::kill(::getpid(), sig); });
      boxShown = true;
      QMessageBox box(QMessageBox::Question, "t", "x", QMessageBox::Yes | QMessageBox::Save);
      box.exec();
    });
    EXPECT_FALSE(ui::Run(Context::Background(), deps(store)));
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(store->get(1).BetStatus, "paused");
  }
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  for (const char* name : {"SIGTERM", "SIGINT", "SIGHUP"}) {
    EXPECT_NE(log.system().find(std::string("关闭: 收到系统终止请求 ") + name), std::string::npos) << name;
  }
}

TEST_F(WindowTest, RunDoesNotReturnIntoTeardownWhileATaskStillRuns) {
  // The resume task reads the accounts from the store; here that read hangs past the shutdown's
  // bounded wait, as a stuck database statement would. Run must not return normally then: the
  // caller would close the database under the task.
  struct HangingStore : MemoryStore {
    std::thread::id ui = std::this_thread::get_id();
    std::mutex gate;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> entered{false};
    Result<std::vector<AccountRecord>> List(const Context& ctx) override {
      if (std::this_thread::get_id() != ui) {
        entered = true;
        std::unique_lock lk(gate);
        cv.wait(lk, [&] { return released; });
      }
      return MemoryStore::List(ctx);
    }
    void release() {
      std::lock_guard lk(gate);
      released = true;
      cv.notify_all();
    }
  };
  auto store = std::make_shared<HangingStore>();
  store->accounts = {acc(1, "idle")};
  std::atomic<bool> exited{false};
  std::atomic<bool> taskWasRunning{false};
  SetLeftoverTasksExit([&] {
    exited = true;
    taskWasRunning = store->entered.load();
  });
  QTimer::singleShot(200, [] {
    for (auto* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<MainWindow*>(w) && w->isVisible()) w->close();
    }
  });
  EXPECT_FALSE(ui::Run(Context::Background(), deps(store)));
  SetLeftoverTasksExit(nullptr);
  store->release();
  EXPECT_TRUE(exited);
  EXPECT_TRUE(taskWasRunning);
}

TEST_F(WindowTest, LogfRoutesErrorWordsToTheErrorFile) {
  auto dir = fs::temp_directory_path() / ("vo28-logf-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ASSERT_FALSE(applog::Init(dir.string()));
  auto store = std::make_shared<MemoryStore>();
  mainView v(Context::Background(), deps(store), false);
  v.logf("登录失败: id={}", 7);
  v.logf("一切正常 stderr=x");
  auto sys = applog::SystemLogPath(), err = applog::ErrorLogPath();
  applog::Close();
  auto read = [](const std::string& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  EXPECT_NE(read(sys).find("登录失败: id=7"), std::string::npos);
  EXPECT_NE(read(sys).find("一切正常"), std::string::npos);
  EXPECT_NE(read(err).find("登录失败: id=7"), std::string::npos);
  EXPECT_EQ(read(err).find("一切正常"), std::string::npos);
  fs::remove_all(dir);
}

// A start where nothing fails leaves the error file empty: the lines of the start sequence
// that only name a failure case (the captcha fall-back) are not errors.
TEST_F(WindowTest, AStartWhereNothingFailsWritesNoErrorLine) {
  TempLog log;
  auto store = std::make_shared<MemoryStore>();
  store->accounts = {acc(1, "")};
  mainView v(Context::Background(), deps(store), false);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  v.startSequence(QIcon());
  EXPECT_TRUE(v.shutdown());
  delete v.mw.data();
  EXPECT_NE(log.system().find("打码: 已注册「自动打码失败 → 人工输入」兜底"), std::string::npos);
  EXPECT_EQ(log.errors(), "");
}

TEST_F(WindowTest, WindowIcon) {
  auto dir = fs::temp_directory_path() / ("vo28-icon-" + std::to_string(::getpid()));
  fs::create_directories(dir / "folder");
  {
    std::ofstream(dir / "bad.png") << "not an image";
    auto png = config::BuiltinLogoPNG();
    std::ofstream(dir / "logo.png", std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
  }
  WindowDeps d;
  d.ConfigDir = dir;
  for (const char* p : {"folder", "missing.png", "bad.png"}) {
    d.Config.LogoPath = p;
    EXPECT_TRUE(ui::LoadWindowIcon(d).isNull()) << p;
  }
  d.Config.LogoPath = "logo.png";  // relative to the configuration folder
  QIcon icon = ui::LoadWindowIcon(d);
  EXPECT_FALSE(icon.isNull());
  QWidget w;
  ui::ApplyWindowIcon(&w, icon);
  EXPECT_FALSE(w.windowIcon().isNull());
  ui::ApplyWindowIcon(nullptr, icon);
  fs::remove_all(dir);
}

// Renders every page offscreen into the build folder so that layouts can be looked at.
TEST_F(WindowTest, RendersEveryPage) {
  auto store = std::make_shared<MemoryStore>();
  store->accounts = {acc(1, "running", "connected", "tok")};
  mainView v(Context::Background(), deps(store), false);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  const char* bin = std::getenv("VO28_BINARY_DIR");
  fs::path out = fs::path(bin ? bin : ".") / "page-renders";
  fs::create_directories(out);
  for (int i = 0; i < kPageCount; ++i) {
    v.switchPage(i);
    pump(10);
    QPixmap pm = v.mw->grab();
    auto file = out / ("page-" + std::to_string(i) + ".png");
    ASSERT_TRUE(pm.save(QString::fromStdString(file.string()), "PNG")) << file;
    EXPECT_GT(fs::file_size(file), 0u);
  }
  EXPECT_TRUE(v.shutdown());
  delete v.mw.data();
}

TEST_F(WindowTest, ConstructionMakesTheModelsAndStartsTheStateEmpty) {
  auto store = std::make_shared<MemoryStore>();
  mainView v(Context::Background(), deps(store), false);
  EXPECT_FALSE(v.mw);
  ASSERT_NE(v.data, nullptr);
  ASSERT_NE(v.home.recentDrawsModel, nullptr);
  ASSERT_NE(v.drawResults.model, nullptr);
  ASSERT_NE(v.reports.historyModel, nullptr);
  ASSERT_NE(v.reports.settledModel, nullptr);
  ASSERT_NE(v.reports.unsettledModel, nullptr);
  EXPECT_NE(static_cast<QObject*>(v.home.recentDrawsModel), static_cast<QObject*>(v.drawResults.model));
  EXPECT_EQ(v.drawResults.model->columnCount(), 11);
  EXPECT_EQ(v.reports.historyModel->columnCount(), 6);
  EXPECT_EQ(v.reports.settledModel->columnCount(), 8);
  EXPECT_EQ(v.reports.unsettledModel->columnCount(), 8);
  for (QAbstractItemModel* m : std::initializer_list<QAbstractItemModel*>{
           v.data, v.home.recentDrawsModel, v.drawResults.model, v.reports.historyModel, v.reports.settledModel, v.reports.unsettledModel}) {
    EXPECT_EQ(m->rowCount(), 0);
  }
  EXPECT_EQ(v.onlineBet.betMode, "main");
  EXPECT_TRUE(v.onlineBet.oddsByCode.empty());
  EXPECT_TRUE(v.onlineBet.amounts.empty());
  EXPECT_TRUE(v.accountsEngine->sortedPollAccountIDs().empty());
  EXPECT_EQ(v.randomBet.mainChecks.size(), 28u);
  EXPECT_EQ(v.aiFields.rbMainChecks.size(), 28u);
  EXPECT_EQ(v.randomBet.specChecks.size(), 11u);
  EXPECT_EQ(v.aiFields.rbSpecChecks.size(), 11u);
  EXPECT_EQ(v.randomBet.singleChecks.size(), 45u);
  EXPECT_EQ(v.aiFields.rbSingleChecks.size(), api::single13CodeOrder().size());
  for (const auto& c : v.randomBet.singleChecks) EXPECT_FALSE(c);

  // The pages' tables show these models (through their page proxies) once the window exists.
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  const std::vector<std::pair<QTableView*, QAbstractItemModel*>> shown = {
      {v.home.recentDrawsTV, v.home.recentDrawsModel},
      {v.drawResults.table, v.drawResults.model},
      {v.reports.historyTV, v.reports.historyModel},
      {v.reports.settledTV, v.reports.settledModel},
      {v.reports.unsettledTV, v.reports.unsettledModel}};
  for (const auto& [table, model] : shown) {
    ASSERT_NE(table, nullptr);
    auto* proxy = qobject_cast<PageTableProxy*>(table->model());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->sourceModel(), model);
  }
  v.switchPage(4);
  EXPECT_TRUE(v.shutdown());
  delete v.mw.data();
}

TEST_F(WindowTest, SettledRowsWithAPositiveResultAreRed) {
  auto store = std::make_shared<MemoryStore>();
  mainView v(Context::Background(), deps(store), false);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  struct Case {
    std::string result;
    bool red;
  };
  const std::vector<Case> cases = {{"+1,200.50", true}, {"￥3", true},  {"¥0.01", true}, {" 12 ", true},
                                   {"0", false},        {"-5", false},  {"abc", false},  {"", false},
                                   {"+-3", false}};
  v.reports.settledModel->Rows.clear();
  for (const auto& c : cases) {
    siterows::betchecked::Row r;
    r.Result = c.result;
    v.reports.settledModel->Rows.push_back(r);
  }
  v.reports.settledModel->BeginRowsReset();
  v.reports.settledModel->EndRowsReset();
  // The colour belongs to the page's table; the model itself only hands out texts.
  QAbstractItemModel* settled = v.reports.settledTV->model();
  ASSERT_EQ(settled->rowCount(), static_cast<int>(cases.size()));
  for (int i = 0; i < static_cast<int>(cases.size()); ++i) {
    EXPECT_FALSE(v.reports.settledModel->data(v.reports.settledModel->index(i, 7), Qt::ForegroundRole).isValid());
    for (int col : {0, 3, 7}) {
      QVariant fg = settled->data(settled->index(i, col), Qt::ForegroundRole);
      if (cases[i].red) {
        ASSERT_TRUE(fg.canConvert<QBrush>()) << cases[i].result;
        EXPECT_EQ(fg.value<QBrush>().color(), QColor(255, 0, 0)) << cases[i].result;
      } else {
        EXPECT_FALSE(fg.isValid()) << cases[i].result;
      }
    }
  }
  // The display text is the model's own; the other result tables carry no colour.
  EXPECT_EQ(settled->data(settled->index(0, 7), Qt::DisplayRole).toString().toStdString(),
            v.reports.settledModel->Value(0, 7));
  v.reports.unsettledModel->Rows = v.reports.settledModel->Rows;
  v.reports.unsettledModel->BeginRowsReset();
  v.reports.unsettledModel->EndRowsReset();
  QAbstractItemModel* unsettled = v.reports.unsettledTV->model();
  ASSERT_GT(unsettled->rowCount(), 0);
  EXPECT_FALSE(unsettled->data(unsettled->index(0, 7), Qt::ForegroundRole).isValid());
  EXPECT_TRUE(v.shutdown());
  delete v.mw.data();
}

TEST_F(WindowTest, WinRowStylerColoursRowsThatShowAWin) {
  ui::unsettled::Model m;
  const std::vector<std::pair<std::string, bool>> cases = {{"中", true},     {"中奖", true},  {" 部分中 ", true},
                                                           {"挂", false},    {"待开奖", false}, {"待结算", false},
                                                           {"", false},      {"中挂", true}};
  for (const auto& [text, win] : cases) {
    siterows::unsettled::Row r;
    r.Result = text;
    m.Rows.push_back(r);
  }
  const int resultColumn = 7;
  CellStyler styler = styleWinRow(resultColumn);
  std::vector<ColumnSpec> columns;
  for (int c = 0; c < m.columnCount(); ++c) columns.push_back({"c", 40});
  PageTableProxy proxy(columns, styler, nullptr);
  proxy.setRows(&m);
  ASSERT_EQ(proxy.rowCount(), static_cast<int>(cases.size()));
  for (int i = 0; i < static_cast<int>(cases.size()); ++i) {
    for (int col : {2, resultColumn}) {  // the whole row, not only the status cell
      QVariant fg = proxy.data(proxy.index(i, col), Qt::ForegroundRole);
      EXPECT_EQ(fg.isValid(), cases[i].second) << cases[i].first;
      if (cases[i].second) {
        EXPECT_EQ(fg.value<QBrush>().color(), QColor(255, 0, 0));
      }
    }
  }
  // Rows outside the model, a status column the model lacks and no model at all are not coloured.
  EXPECT_FALSE(styler(&m, 99, 0));
  EXPECT_FALSE(styler(&m, -1, 0));
  EXPECT_FALSE(styleWinRow(40)(&m, 0, 0));
  EXPECT_FALSE(styler(nullptr, 0, 0));
  EXPECT_FALSE(stylePositiveRow(resultColumn)(nullptr, 0, 0));
}

TEST_F(WindowTest, ResumeOpensThePlaceBetPageOfConnectedAccounts) {
  TempLog log;
  testkit::FakeSite site;
  testkit::FakeMemberSite member(site);
  auto store = std::make_shared<MemoryStore>();
  auto live = acc(5, "paused", "connected", testkit::FakeMemberSite::kLiveToken, " cf1 ");
  live.URL = " " + site.URL() + "/Member/Login ";
  live.Pan = " b ";
  live.LotteryType = "";
  live.BrowserCookie = "bc=1";
  auto cookieless = acc(4, "", "connected", " ", "");
  auto noScheme = acc(3, "", "connected", "tok");
  noScheme.URL = "no-scheme.example/x";
  auto disconnected = acc(2, "", "disconnected", "tok");
  disconnected.URL = site.URL();
  auto unreachable = acc(1, "", "connected", "tok");
  unreachable.URL = "http://127.0.0.1:" + std::to_string(testkit::FreePort());
  store->accounts = {live, cookieless, noScheme, disconnected, unreachable};
  mainView v(Context::Background(), deps(store), false);
  v.resumeConnectedPollers();

  auto reqs = site.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "/PlaceBet/Index");
  EXPECT_NE(reqs[0].query.find("lotteryType=JND282"), std::string::npos) << reqs[0].query;
  EXPECT_NE(reqs[0].query.find("pk=B"), std::string::npos) << reqs[0].query;
  auto cookie = reqs[0].Header("Cookie");
  EXPECT_NE(cookie.find("token=tok-live-1"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("__cf_bm=cf1"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("bc=1"), std::string::npos) << cookie;  // the account's browser cookie
  EXPECT_EQ(reqs[0].Header("User-Agent"), std::string(api::defaultUserAgent));
  EXPECT_EQ(reqs[0].Header("Referer"), site.URL() + "/");

  EXPECT_EQ(store->get(4).ConnectionStatus, "disconnected");
  EXPECT_EQ(store->get(3).ConnectionStatus, "connected");  // no poller, no change
  EXPECT_EQ(store->get(5).BetStatus, "paused");           // betting does not resume here
  auto sys = log.system();
  EXPECT_NE(sys.find("恢复轮询: id=5 username= user5 "), std::string::npos) << sys;
  EXPECT_NE(sys.find("恢复盘口页: id=5 status=200"), std::string::npos) << sys;
  EXPECT_NE(sys.find("恢复盘口页: id=1 err="), std::string::npos) << sys;
  EXPECT_EQ(sys.find("id=3"), std::string::npos) << sys;
  EXPECT_EQ(sys.find("id=4"), std::string::npos) << sys;
  EXPECT_NE(log.errors().find("恢复盘口页: id=1 err="), std::string::npos);

  store->failList = true;
  v.resumeConnectedPollers();
  EXPECT_NE(log.system().find("恢复轮询读取账号失败: database is locked"), std::string::npos);
}

// Many connected accounts at a start are resumed side by side, not one round trip after
// another: the site holds each place-bet page until four are asked at once (the hold gives up
// after a while, so the serial way fails instead of hanging).
TEST_F(WindowTest, ResumeOpensThePagesOfManyAccountsSideBySide) {
  TempLog log;
  testkit::FakeSite site;
  std::mutex mu;
  std::condition_variable cv;
  int inFlight = 0, most = 0, pages = 0;
  site.On("/PlaceBet/Index", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lk(mu);
    ++pages;
    most = std::max(most, ++inFlight);
    cv.notify_all();
    cv.wait_for(lk, std::chrono::seconds(10), [&] { return most >= 4; });
    --inFlight;
    res.set_content("<html></html>", "text/html");
  });
  auto store = std::make_shared<MemoryStore>();
  constexpr int kAccounts = 12;
  for (int i = 1; i <= kAccounts; ++i) {
    auto a = acc(i, "", "connected", "tok" + std::to_string(i));
    a.URL = site.URL();
    store->accounts.push_back(a);
  }
  mainView v(Context::Background(), deps(store), false);
  v.resumeConnectedPollers();
  std::lock_guard lk(mu);
  EXPECT_EQ(pages, kAccounts);
  EXPECT_GE(most, 4) << "the accounts were resumed one after another";
  EXPECT_LE(most, accounts::EngineOptions{}.ResumeAtOnce);
  const auto sys = log.system();
  for (int i = 1; i <= kAccounts; ++i) {
    EXPECT_NE(sys.find(fmt::format("恢复盘口页: id={} status=200", i)), std::string::npos) << i;
  }
}

TEST_F(WindowTest, ShutdownCancelsAResumeThatWaitsForTheSite) {
  TempLog log;
  testkit::FakeSite site;
  site.On("/PlaceBet/Index", [&site](const httplib::Request&, httplib::Response& res) {
    site.HoldUntilReleased();
    res.set_content("<html></html>", "text/html");
  });
  auto store = std::make_shared<MemoryStore>();
  auto a = acc(1, "", "connected", "tok");
  a.URL = site.URL();
  store->accounts = {a};
  mainView v(Context::Background(), deps(store), false);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  v.startSequence(QIcon());
  ASSERT_TRUE(site.WaitForRequests(1));
  // The site holds its answer for far longer than the shutdown waits: only a cancelled request
  // lets the task end in time.
  EXPECT_TRUE(v.shutdown());
  site.Release();
  EXPECT_NE(log.system().find("恢复盘口页: id=1 err="), std::string::npos);
  delete v.mw.data();
}

TEST_F(WindowTest, DrawTableLaysOutTheColumnsItShows) {
  auto store = std::make_shared<MemoryStore>();
  mainView v(Context::Background(), deps(store), false);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  const std::vector<int> base = {72, 100, 46, 46, 46, 46, 46, 46, 56};
  auto spread = [&base](QTableView* t) {
    int sum = 0;
    for (int i = 0; i < 9; ++i) {
      EXPECT_GE(t->columnWidth(i), base[static_cast<std::size_t>(i)]) << i;
      sum += t->columnWidth(i);
    }
    EXPECT_GT(sum, 504);  // the page is wider than the base sum: spare pixels handed out
  };
  // The page's own table: its proxy shows 9 of the model's 11 columns and hides none.
  QTableView* page = v.drawResults.table;
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(v.drawResults.model->columnCount(), 11);
  EXPECT_EQ(page->horizontalHeader()->count(), 9);
  v.switchPage(2);
  pump(20);
  page->setColumnWidth(0, 33);
  v.applyLayoutNow(false);
  spread(page);

  // A table on the bare model shows all 11 columns until it hides the trailing two.
  auto* t = new QTableView(v.pages[2]);
  v.pages[2]->layout()->addWidget(t);
  t->setModel(v.drawResults.model);
  v.drawResults.table = t;
  pump(20);
  t->setColumnWidth(0, 33);
  v.applyLayoutNow(false);
  EXPECT_EQ(t->columnWidth(0), 33);  // 11 shown columns: not the draw table's layout
  t->setColumnHidden(9, true);
  t->setColumnHidden(10, true);
  v.applyLayoutNow(false);
  spread(t);
  EXPECT_TRUE(v.shutdown());
  delete v.mw.data();
}

// The whole start over a real database: the running account is paused with its reason, the
// connected one opens its place-bet page with the browser cookie stored (protected) in its row.
TEST_F(WindowTest, StartOverTheRepositoriesResumesFromStoredRows) {
  TempLog log;
  testkit::FakeSite site;
  testkit::FakeMemberSite member(site);
  auto dir = log.dir / "data";
  fs::create_directories(dir);
  auto opened = db::Open(Context::Background(), (dir / "app.db").string());
  ASSERT_TRUE(opened.ok()) << opened.err.message();
  auto handle = std::move(opened.value);
  {
    bootstrap::Deps d(*handle, config::Defaults(), dir.string());
    auto bg = Context::Background();
    model::Account running;
    running.Username = "runner";
    running.Password = "pw";
    running.URL = "no-scheme.example";
    running.BetStatus = "running";
    auto id1 = d.Accounts.Insert(bg, running);
    ASSERT_TRUE(id1.ok()) << id1.err.message();
    model::Account conn;
    conn.Username = "conn";
    conn.Password = "pw";
    conn.URL = site.URL();
    conn.Pan = "c";
    conn.LotteryType = "JND28WEB";
    conn.ConnectionStatus = "connected";
    conn.Token = testkit::FakeMemberSite::kLiveToken;
    auto id2 = d.Accounts.Insert(bg, conn);
    ASSERT_TRUE(id2.ok()) << id2.err.message();
    ASSERT_FALSE(d.Accounts.UpdateBrowserSession(bg, id2.value, "sid=abc", "TestBrowser/1.0"));
    // Stored protected, read back in the clear.
    auto rows = ui::RepoAccountStore(d)->List(bg);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows.value.size(), 2u);
    EXPECT_EQ(rows.value[0].BrowserCookie, "sid=abc");
    EXPECT_EQ(rows.value[0].BrowserUA, "TestBrowser/1.0");

    mainView v(Context::Background(), ui::WindowDepsFrom(d), false);
    ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
    v.startSequence(QIcon());
    ASSERT_TRUE(site.WaitForRequests(1));
    EXPECT_TRUE(v.shutdown());
    delete v.mw.data();

    // The resumed account's poller may have queried the site as well; the place-bet page came once.
    std::vector<testkit::RecordedRequest> reqs;
    for (auto& r : site.Requests()) {
      if (r.path == "/PlaceBet/Index") reqs.push_back(r);
    }
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/PlaceBet/Index");
    EXPECT_NE(reqs[0].query.find("lotteryType=JND28WEB"), std::string::npos) << reqs[0].query;
    EXPECT_NE(reqs[0].query.find("pk=C"), std::string::npos) << reqs[0].query;
    EXPECT_NE(reqs[0].Header("Cookie").find("sid=abc"), std::string::npos) << reqs[0].Header("Cookie");
    EXPECT_EQ(reqs[0].Header("User-Agent"), "TestBrowser/1.0");  // the account's browser agent wins
    auto stored = d.Accounts.GetByID(bg, id1.value);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value.BetStatus, "paused");
    auto reason = d.AppSettings.Get(bg, "bet_pause_reason:" + std::to_string(id1.value));
    ASSERT_TRUE(reason.ok());
    EXPECT_TRUE(reason.value.starts_with("软件重启复位@")) << reason.value;
    EXPECT_EQ(reason.value.size(), std::string("软件重启复位@").size() + 5);  // hours and minutes
  }
  handle.reset();
}

// A database whose protected values were written under another data-protection key (the key
// file lost or replaced, or the database from another user): every account still loads, the
// row says what must be entered again, one log line per account names the fields (never a
// value), and an account whose proxy cannot be read never goes out without it.
TEST_F(WindowTest, AccountsUnderAnotherProtectionKeyLoadAndAskForTheirFields) {
  TempLog log;
  testkit::FakeSite site;
  testkit::FakeMemberSite member(site);
  auto dir = log.dir / "data";
  fs::create_directories(dir);
  const auto keyBefore = platform::KeyFilePath();
  platform::SetKeyFileForTesting(dir / "old.key");
  auto opened = db::Open(Context::Background(), (dir / "app.db").string());
  ASSERT_TRUE(opened.ok()) << opened.err.message();
  auto handle = std::move(opened.value);
  {
    bootstrap::Deps d(*handle, config::Defaults(), dir.string());
    auto bg = Context::Background();
    model::Account proxied;
    proxied.Username = "proxied";
    proxied.Password = "old-password-1";
    proxied.URL = site.URL();
    proxied.Proxy = "socks5://u:old-proxy-pass@127.0.0.1:1";
    proxied.ConnectionStatus = "connected";
    auto id1 = d.Accounts.Insert(bg, proxied);
    ASSERT_TRUE(id1.ok()) << id1.err.message();
    platform::SetKeyFileForTesting(dir / "new.key");
    // Its session cookie was stored before protection, so it still reads: only the proxy
    // keeps the account from the site.
    ASSERT_FALSE(handle->Exec(bg, "UPDATE accounts SET token = ? WHERE id = ?",
                              {std::string(testkit::FakeMemberSite::kLiveToken), id1.value})
                     .err);
    model::Account fresh;
    fresh.Username = "fresh";
    fresh.Password = "new-password";
    fresh.URL = "https://fresh.example";
    ASSERT_TRUE(d.Accounts.Insert(bg, fresh).ok());

    mainView v(Context::Background(), ui::WindowDepsFrom(d), false);
    ASSERT_FALSE(v.reloadAccounts());
    ASSERT_EQ(v.data->RowCount(), 2);
    EXPECT_EQ(v.data->Rows[0].Username, "fresh");
    EXPECT_EQ(v.data->Value(0, 13), "未连接");
    EXPECT_EQ(v.data->Value(0, 2), "******");
    EXPECT_EQ(v.data->Value(1, 13), "需重新输入: 密码、代理");
    EXPECT_EQ(v.data->Value(1, 2), "");
    ASSERT_FALSE(v.reloadAccounts());  // a second reload logs nothing new

    v.resumeConnectedPollers();
    EXPECT_TRUE(site.Requests().empty());  // never straight to the site without the proxy
    auto sys = log.system();
    const std::string line = "账号 id=" + std::to_string(id1.value) + " proxied: 已保存的 password,proxy 无法解密";
    auto at = sys.find(line);
    ASSERT_NE(at, std::string::npos) << sys;
    EXPECT_EQ(sys.find(line, at + 1), std::string::npos) << sys;
    EXPECT_EQ(sys.find("fresh: 已保存"), std::string::npos) << sys;
    EXPECT_NE(sys.find("代理无法读取"), std::string::npos) << sys;
    for (const char* secret : {"old-password-1", "old-proxy-pass", "new-password"}) {
      EXPECT_EQ(sys.find(secret), std::string::npos) << secret;
    }
  }
  handle.reset();
  platform::SetKeyFileForTesting(keyBefore);
}
