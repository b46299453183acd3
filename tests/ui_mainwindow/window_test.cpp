#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QLayout>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTimer>

#include "applog/applog.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/accounts_reload.h"
#include "ui/mainwindow/main_view.h"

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
  Result<std::vector<AccountRecord>> List(const Context&) override {
    std::lock_guard lk(mu);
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
    std::lock_guard lk(v.lotteryPollMu);
    v.lotteryPollCancel = [&] { cancelled = true; };
  }
  v.switchPage(2);
  EXPECT_FALSE(cancelled);  // the draw page keeps its polling
  v.switchPage(3);
  EXPECT_TRUE(cancelled);  // leaving it stops the polling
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
  EXPECT_TRUE(v.shutdown());  // waits for the resume task
  EXPECT_EQ(store->get(3).ConnectionStatus, "disconnected");
  EXPECT_EQ(store->get(2).ConnectionStatus, "connected");
  delete v.mw.data();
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
  v.reportAccountCombo = &report;
  v.lotteryAccountCombo = &lottery;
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
  pump();
  EXPECT_EQ(v.reloadCount(), reloads + 1);
  // Steady requests every 100 ms still reload within 1 s of the first.
  reloads = v.reloadCount();
  for (int i = 0; i < 10; ++i) {
    v.requestReloadAccountsDebounced();
    vt.Advance(std::chrono::milliseconds(100));
    pump();
  }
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
  v.accountBetStatsTV = stats;
  stats->show();
  v.applyLayoutNow(false);
  EXPECT_EQ(stats->columnWidth(0), 33);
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
