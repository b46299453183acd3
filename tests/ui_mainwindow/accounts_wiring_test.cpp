// The window's wiring of the accounts engine, offscreen: a row connect that goes through the
// captcha dialog, the title and draw bar following the issue poll, the disconnect, the row
// checks of a bad address and the background message boxes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "api/member_login.h"
#include "applog/applog.h"
#include "bootstrap/deps.h"
#include "db/open.h"
#include "kit/fake_site.h"
#include "kit/fake_site_member_ops.h"
#include "platform/protect.h"
#include "schedule/paused_lists.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/shell/main_view.h"

using namespace vo28;
using namespace vo28::ui::mainwindow;
namespace fs = std::filesystem;

namespace {

// Creates one QApplication for the whole test binary on the first call and returns it on every
// later call. argc and argv are static because QApplication keeps using them for its lifetime, and
// the object is never deleted, so it outlives every test.
QApplication& app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// Processes events until `f` holds (bounded).
bool pumpUntil(const std::function<bool()>& f, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  // Each pass runs Qt events for at most 10 ms and then checks `f`. The 2 ms sleep gives worker
  // threads time to post their results. The function returns true as soon as `f` holds.
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last check after the deadline, so a condition that came true during the final sleep still
  // counts.
  return f();
}

// A temporary directory for each instance, with the app log opened inside it. The destructor
// closes the log and then deletes the whole tree.
struct Folder {
  fs::path dir;
  Folder() {
    // The process id plus the counter keeps two Folders in one run, or two test processes running
    // at once, from sharing a directory.
    dir = fs::temp_directory_path() / ("vo28-acw-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    // Clears anything left by an earlier run that had the same pid and counter.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Init returns an error value that is false on success. The logs land under dir/logs, where
    // the background message box test later reads system.log.
    EXPECT_FALSE(applog::Init((dir / "logs").string()));
  }
  ~Folder() {
    // The log is closed before the removal, so no open log file is left inside the deleted tree.
    applog::Close();
    fs::remove_all(dir);
  }
  // Shared by all Folders in the process and bumped once per constructor, so the first directory
  // gets suffix 1.
  static inline int n = 0;
};

// Answers the next captcha dialog: records its labels, types the code and presses "确定".
struct CaptchaTyper {
  // The dialog's title and two label texts, copied at the moment the dialog is answered;
  // `answered` turns true only once a matching dialog was found.
  QString fallback, hint, title;
  bool answered = false;
  // Polls every 20 ms until a visible top-level QDialog named captchaDialog exists, then answers
  // it. If none appears, it keeps re-arming, so the test's own pump limit bounds the wait.
  void arm(QString code) {
    // The lambda captures `this`, so the typer must live at least as long as any timer it has
    // pending.
    QTimer::singleShot(20, [this, code] {
      for (auto* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (!d || d->objectName() != QLatin1String("captchaDialog") || !d->isVisible()) continue;
        title = d->windowTitle();
        if (auto* l = d->findChild<QLabel*>(QStringLiteral("captchaFallback"))) fallback = l->text();
        if (auto* l = d->findChild<QLabel*>(QStringLiteral("captchaHint"))) hint = l->text();
        // The edit is dereferenced without a check, so the dialog must contain a QLineEdit named
        // captchaEdit.
        d->findChild<QLineEdit*>(QStringLiteral("captchaEdit"))->setText(code);
        answered = true;
        // Accepting closes the dialog with the typed code in place. The test then expects the
        // connect to reach the connected status.
        d->accept();
        return;
      }
      // No dialog yet: schedule another look 20 ms later.
      arm(code);
    });
  }
};

}  // namespace

TEST(AccountsWiring, RowConnectThroughTheCaptchaDialogThenTitleAndDrawBarFollowTheIssue) {
  app();
  Folder f;
  // Points the platform data key at a file in this test's folder, so the encrypted fields of the
  // new database use a key that exists only here.
  platform::SetKeyFileForTesting(f.dir / "data.key");
  testkit::FakeSite site;
  // The member operations sit on top of the fake site; the account's name and password come from
  // them.
  testkit::FakeMemberSite member(site);
  auto opened = db::Open(Context::Background(), (f.dir / "app.db").string());
  ASSERT_TRUE(opened.ok()) << opened.err.message();
  // The database handle lives outside the inner scope, so the view and Deps inside it are
  // destroyed before the handle is reset at the end.
  auto handle = std::move(opened.value);
  {
    auto cfg = config::Defaults();
    cfg.DataDir = f.dir.string();
    bootstrap::Deps d(*handle, cfg, f.dir.string());
    model::Account a;
    a.Username = member.account;
    a.Password = member.password;
    a.URL = site.URL() + "/Member/Login";
    // A stale token means the connect cannot reuse a session; the test then expects the captcha
    // dialog.
    a.Token = "stale-token";
    auto id = d.Accounts.Insert(Context::Background(), a);
    ASSERT_TRUE(id.ok()) << id.err.message();

    mainView v(Context::Background(), ui::WindowDepsFrom(d), false);
    // buildWindow returns an error that is false on success. With no work area, the fit is
    // 1280×800 at 100 percent, as the last WindowFit case shows.
    ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
    v.startSequence(QIcon());
    // Taken before any issue poll, so it serves both as the prefix checked later and as the title
    // expected back after the disconnect.
    const QString baseTitle = v.mw->windowTitle();
    ASSERT_EQ(v.data->RowCount(), 1);

    CaptchaTyper typer;
    // The typer must be armed before the connect, because the dialog appears while the connect is
    // under way. The spaces are part of what gets typed.
    typer.arm(QStringLiteral(" 4821 "));
    v.connectAccountAtRow(0);
    // The connecting text is set as soon as the call returns, before the connection has finished.
    EXPECT_EQ(v.data->Status[id.value], "连接中…");
    // The dialog is answered from inside this pump, on the UI thread, and the status later turns
    // to connected.
    ASSERT_TRUE(pumpUntil([&] { return v.data->Status[id.value] == "已连接"; })) << v.data->Status[id.value];
    EXPECT_TRUE(typer.answered);
    EXPECT_EQ(typer.title, QStringLiteral("手动输入验证码"));
    // The fake image is no picture: the dialog names the saved file instead.
    EXPECT_TRUE(typer.fallback.contains(QString::fromStdString((f.dir / "captcha.png").string()))) << typer.fallback.toStdString();
    EXPECT_TRUE(typer.hint.startsWith(QStringLiteral("看不清可以关闭本窗口"))) << typer.hint.toStdString();

    // The window issue poll of the new poller fills the title and the draw bar.
    ASSERT_TRUE(pumpUntil([&] { return v.mw->windowTitle().contains(QStringLiteral("本期3301234期")); }))
        << v.mw->windowTitle().toStdString();
    // The title is the base title, a separator, the lottery's display name and the previous-issue
    // block, in the format formatMainWindowTitleWithInstall produces in the pure tests.
    EXPECT_TRUE(v.mw->windowTitle().startsWith(baseTitle + QStringLiteral("    ·    加拿大2.0 上期第3301233期 1 + 2 + 3 = 6")))
        << v.mw->windowTitle().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return v.home.drawIssueLbl->text() == QStringLiteral("开盘期号:3301234"); }));
    EXPECT_EQ(v.home.drawPhaseLbl->text(), QStringLiteral("本期状态: 等待封盘中"));
    // The engine remembers the issue it installed last, which matches the issue shown in the draw
    // bar.
    EXPECT_EQ(v.accountsEngine->lastInstallIssue(), "3301234");

    // Disconnecting stops the last poller: the base title and an empty draw bar come back.
    v.disconnectAccountAtRow(0);
    // Title, draw bar and status entry each follow the disconnect on their own, so each gets its
    // own bounded wait.
    ASSERT_TRUE(pumpUntil([&] { return v.mw->windowTitle() == baseTitle; })) << v.mw->windowTitle().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return v.home.drawIssueLbl->text() == QStringLiteral("开盘期号:—"); }));
    ASSERT_TRUE(pumpUntil([&] { return !v.data->Status.contains(id.value); }));
    auto stored = d.Accounts.GetByID(Context::Background(), id.value);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value.ConnectionStatus, "disconnected");
    // The disconnect leaves the stored row both disconnected and without a token.
    EXPECT_EQ(stored.value.Token, "");
    EXPECT_TRUE(v.shutdown());
    // mw is a guarded pointer; its window is deleted here, after shutdown and before Deps goes out
    // of scope.
    delete v.mw.data();
  }
  // Resets the process-wide manual captcha hook once the view is gone, so no later test reaches a
  // hook left from this one.
  api::SetManualCaptchaHook(nullptr);
  handle.reset();
}

// An account whose silent reconnects have stopped says so in its status cell, and a table
// reload keeps saying it until a connect works.
TEST(AccountsWiring, StoppedReconnectsAskForTheOperatorsConnectAcrossReloads) {
  app();
  Folder f;
  platform::SetKeyFileForTesting(f.dir / "data.key");
  testkit::FakeSite site;
  testkit::FakeMemberSite member(site);
  auto opened = db::Open(Context::Background(), (f.dir / "app.db").string());
  ASSERT_TRUE(opened.ok()) << opened.err.message();
  auto handle = std::move(opened.value);
  {
    auto cfg = config::Defaults();
    cfg.DataDir = f.dir.string();
    bootstrap::Deps d(*handle, cfg, f.dir.string());
    model::Account a;
    a.Username = member.account;
    a.Password = member.password;
    a.URL = site.URL() + "/Member/Login";
    // A live session that is stored as connected and running, so the reload shows the connected
    // text in column 13.
    a.Token = testkit::FakeMemberSite::kLiveToken;
    a.ConnectionStatus = "connected";
    a.BetStatus = "running";
    auto id = d.Accounts.Insert(Context::Background(), a);
    ASSERT_TRUE(id.ok()) << id.err.message();
    // The stored ID is copied into `a`, so markAccountSessionInvalid acts on the inserted row.
    a.ID = id.value;

    mainView v(Context::Background(), ui::WindowDepsFrom(d), false);
    ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
    ASSERT_FALSE(v.reloadAccounts());
    ASSERT_EQ(v.data->Value(0, 13), "已连接");

    // Three failed silent reconnects are recorded before the session is marked invalid; together
    // they turn column 13 into the manual-connect text.
    for (int i = 0; i < 3; ++i) v.accountsEngine->noteSessionReconnectResult(id.value, false);
    v.accountsEngine->markAccountSessionInvalid(Context::Background(), "测试", a);
    // The status cell changes asynchronously, so the test pumps events until it changes.
    ASSERT_TRUE(pumpUntil([&] { return v.data->Value(0, 13) == "需手动连接"; })) << v.data->Value(0, 13);
    ASSERT_FALSE(v.reloadAccounts());
    EXPECT_EQ(v.data->Value(0, 13), "需手动连接");
    // Column 8, the bet status, still shows running: only the connection cell changes.
    EXPECT_EQ(v.data->Value(0, 8), "运行中");

    // A connect that works ends it.
    v.accountsEngine->noteSessionReconnectResult(id.value, true);
    ASSERT_FALSE(v.reloadAccounts());
    // After a successful reconnect result, the reload falls back to the plain not-connected text,
    // because this view holds no live session for the account.
    EXPECT_EQ(v.data->Value(0, 13), "未连接");
    EXPECT_TRUE(v.shutdown());
    delete v.mw.data();
  }
  handle.reset();
}

// A session that lapsed just before the program ended, its silent reconnect still owed, is
// reconnected by the next start with the kept session (no captcha, nobody pressing connect).
// The operator's disconnect then takes the account off every paused list, as a pause or an
// end by hand does, so no market open or daily start brings it back to betting.
TEST(AccountsWiring, TheStartReconnectsAnOwedLapseAndTheOperatorsDisconnectEndsAutomaticRestarts) {
  app();
  Folder f;
  platform::SetKeyFileForTesting(f.dir / "data.key");
  testkit::FakeSite site;
  testkit::FakeMemberSite member(site);
  auto opened = db::Open(Context::Background(), (f.dir / "app.db").string());
  ASSERT_TRUE(opened.ok()) << opened.err.message();
  auto handle = std::move(opened.value);
  {
    auto cfg = config::Defaults();
    cfg.DataDir = f.dir.string();
    bootstrap::Deps d(*handle, cfg, f.dir.string());
    model::Account a;
    a.Username = member.account;
    a.Password = member.password;
    a.URL = site.URL() + "/Member/Login";
    a.Token = testkit::FakeMemberSite::kLiveToken;
    // Stored as disconnected and paused, yet with a live token; only the setting below asks the
    // start to reconnect it.
    a.ConnectionStatus = "disconnected";
    a.BetStatus = "paused";
    auto id = d.Accounts.Insert(Context::Background(), a);
    ASSERT_TRUE(id.ok()) << id.err.message();
    // The key "session_reconnect:<id>" set to "1" records the owed reconnect. Set returns an error
    // that is false on success.
    ASSERT_FALSE(d.AppSettings.Set(Context::Background(), "session_reconnect:" + std::to_string(id.value), "1"));

    mainView v(Context::Background(), ui::WindowDepsFrom(d), false);
    ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
    v.startSequence(QIcon());
    ASSERT_TRUE(pumpUntil([&] { return v.data->Status[id.value] == "已连接"; })) << v.data->Status[id.value];
    auto stored = d.Accounts.GetByID(Context::Background(), id.value);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value.ConnectionStatus, "connected");
    // No request ever reached the login endpoint, so the connect reused the kept token.
    for (const auto& r : site.Requests()) EXPECT_NE(r.path, "/Member/AjaxLogin") << "the kept session sufficed";

    v.pausedLists().markRiskPaused(id.value);
    v.pausedLists().markScheduledPaused({id.value});
    // Puts the account on all three lists (risk, scheduled and closed), so the disconnect below
    // has something to remove from each.
    v.pausedLists().update([&](schedule::PausedLists::All& l) { l.Closed = {id.value}; });
    ASSERT_TRUE(v.pausedLists().isListed(id.value));
    v.disconnectAccountAtRow(0);
    // Reloads the lists after the disconnect; each list has to come back empty.
    auto all = v.pausedLists().loadAll();
    EXPECT_TRUE(all.Risk.IDs.empty());
    EXPECT_TRUE(all.Scheduled.IDs.empty());
    EXPECT_TRUE(all.Closed.empty());
    EXPECT_EQ(d.Accounts.GetByID(Context::Background(), id.value).value.ConnectionStatus, "disconnected");
    EXPECT_TRUE(v.shutdown());
    delete v.mw.data();
  }
  handle.reset();
}

namespace {

// An in-memory AccountStore: List returns `rows`, every write succeeds and does nothing, and every
// setting reads as an empty string. The last test uses it to run a window without a database.
class NoStore : public AccountStore {
 public:
  std::vector<AccountRecord> rows;
  Result<std::vector<AccountRecord>> List(const Context&) override { return rows; }
  Error SetBetStatus(const Context&, std::int64_t, const std::string&) override { return {}; }
  Error SetConnectionStatus(const Context&, std::int64_t, const std::string&) override { return {}; }
  Result<std::string> GetSetting(const Context&, const std::string&) override { return std::string(); }
  Error SetSetting(const Context&, const std::string&, const std::string&) override { return {}; }
};

// Closes the next visible message box and reports its title and text.
void closeNextBox(QString* title, QString* text, int delay = 30) {
  QTimer::singleShot(delay, [title, text, delay] {
    for (auto* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        *title = box->windowTitle();
        *text = box->text();
        // done(0) ends the box's local event loop. Because the timer fires inside that loop, the
        // strings are already filled when the call that opened the box returns.
        box->done(0);
        return;
      }
    }
    closeNextBox(title, text, delay);
  });
}

}  // namespace

TEST(AccountsWiring, RowConnectRefusesAMissingOrBadAddressAndBackgroundBoxesDoNotPileUp) {
  app();
  Folder f;
  auto store = std::make_shared<NoStore>();
  AccountRecord blank;
  // Row 0 is the blank address (ID 2) and row 1 the address without a scheme (ID 1), following the
  // order of `rows`.
  blank.ID = 2;
  blank.Username = "blank";
  blank.URL = "  ";
  AccountRecord bad = blank;
  bad.ID = 1;
  bad.URL = "no-scheme.example/x";
  store->rows = {blank, bad};
  // Only config and the store are set, so the window runs without a database or engines behind it.
  WindowDeps deps;
  deps.Config = config::Defaults();
  deps.Accounts = store;
  mainView v(Context::Background(), deps, false);
  ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  ASSERT_FALSE(v.reloadAccounts());

  QString title, text;
  closeNextBox(&title, &text);
  v.connectAccountAtRow(0);
  EXPECT_EQ(title, QStringLiteral("提示"));
  // An address made only of spaces counts as not configured.
  EXPECT_EQ(text, QStringLiteral("该账号未配置 URL。"));
  closeNextBox(&title, &text);
  v.connectAccountAtRow(1);
  EXPECT_EQ(title, QStringLiteral("错误"));
  // An address with no scheme gets the format error, not the missing-URL prompt.
  EXPECT_EQ(text, QStringLiteral("URL 格式不正确。"));
  // Neither refused row gets a status entry, so no connect was started.
  EXPECT_FALSE(v.data->Status.contains(1));
  EXPECT_FALSE(v.data->Status.contains(2));
  // No closeNextBox is armed here, so any box opened by this call would block the test.
  v.connectAccountAtRow(5);  // outside the table: nothing

  // The same box twice within 10 s shows once; another one while it is open is logged instead.
  v.msgBoxOnUI("需要修改密码", "A", vo28::accounts::MsgIcon::Warning);
  v.msgBoxOnUI("需要修改密码", "A", vo28::accounts::MsgIcon::Warning);
  v.msgBoxOnUI("需要修改密码", "B", vo28::accounts::MsgIcon::Warning);
  // The 300 ms delay lets all three calls above take effect before the first box is closed. `text`
  // is cleared afterwards so the wait below notices the box's text.
  closeNextBox(&title, &text, 300);
  text.clear();
  ASSERT_TRUE(pumpUntil([&] { return !text.isEmpty(); }));
  EXPECT_EQ(text, QStringLiteral("A"));
  // Waits 200 ms with nothing to look for, giving any second box time to show up.
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  // No modal widget is left, so neither the duplicate A nor B was shown as a box.
  EXPECT_TRUE(QApplication::activeModalWidget() == nullptr);
  // Closes the log so everything written is on disk before system.log is read.
  applog::Close();
  std::string sys;
  // Searches recursively because system.log may sit in a subfolder of logs.
  for (auto& e : fs::recursive_directory_iterator(f.dir / "logs")) {
    if (e.path().filename() == "system.log") {
      std::ifstream in(e.path());
      sys.assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  EXPECT_NE(sys.find("提示(弹窗忙，已跳过): 需要修改密码 — B"), std::string::npos) << sys;
  // The duplicate A was dropped without being logged; only B, which arrived while a box was open,
  // goes to the log.
  EXPECT_EQ(sys.find("— A"), std::string::npos) << sys;
  EXPECT_TRUE(v.shutdown());
  delete v.mw.data();
}
