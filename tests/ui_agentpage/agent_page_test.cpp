// The 592 page offscreen, driven through its widgets against the fake agent back office and a
// real SQLite file: adding and logging in an agent login, the synced member list with search,
// sorts and views, cell edits, batches, the member dialog with its binding, logout and delete,
// the two dialogs' own checks, and a render of the page.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "api/member_login.h"
#include "bootstrap/deps.h"
#include "config/config.h"
#include "db/db_testing.h"
#include "db/open.h"
#include "kit/fake_agent.h"
#include "platform/protect.h"
#include "ui/mainwindow/agent/agent_page.h"

using namespace vo28;
using namespace vo28::ui::mainwindow;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Creates the QApplication only if no instance exists yet and never deletes it. The fixture calls
// this before its other members are built, because the QWidget member needs an application first.
QApplication& app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);  // never destroyed
  return *qApp;
}

// Runs the event loop in 10 ms slices with 2 ms sleeps until f holds or the limit passes, then
// checks f once more. Queued posts from the page's tasks are delivered only while this runs.
bool pumpUntil(const std::function<bool()>& f, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (f()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return f();
}

// A null label reads as empty text, so a missing widget fails the comparison instead of crashing.
std::string text(QLabel* l) { return l ? l->text().toStdString() : std::string(); }

// Members u100.. with credits, one reversed at a small ratio.
std::string memberPage() {
  // Five members u100 to u104. Member 2 has the ASCII name Wang and the credit abc. LeftCredit
  // falls from 500 to 100 and the creation date falls day by day, so sorting by date reverses the
  // list.
  json rows = json::array();
  const char* credits[] = {"1000", "200", "abc", "5000", "300"};
  for (int i = 0; i < 5; ++i) {
    rows.push_back({{"LoginId", "u10" + std::to_string(i)},
                    {"LoginName", i == 2 ? "Wang" : "名" + std::to_string(i)},
                    {"MemberId", "m" + std::to_string(i)},
                    {"Credit", credits[i]},
                    {"LeftCredit", std::to_string(100 * (5 - i))},
                    {"CreateDate", "2026-01-0" + std::to_string(5 - i)}});
  }
  // State 1 with a single page of five rows is the reply the fake office gives to every members
  // request, whatever page is asked for.
  return json{{"State", 1}, {"data", {{"rows", rows}, {"total", 5}, {"totalPage", 1}}}}.dump();
}

class AgentPageTest : public ::testing::Test {
 protected:
  // The order of these steps matters. The key file is set before the database opens, Deps is built
  // over the open handle, and two betting accounts are stored so that members can be bound to
  // them.
  void SetUp() override {
    app();
    platform::SetKeyFileForTesting(dir.path() / "data.key");
    auto r = db::Open(Context::Background(dbClock), dir.file("app.db"));
    ASSERT_TRUE(r.ok()) << r.err.message();
    handle = std::move(r.value);
    deps = std::make_unique<bootstrap::Deps>(*handle, config::Defaults(), dir.path().string());
    for (const char* name : {"bettor-a", "bettor-b"}) {
      model::Account a;
      a.Username = name;
      a.Password = "x";
      a.URL = "https://member.example/Member/Login";
      accountIDs.push_back(deps->Accounts.Insert(ctx, a).value);
    }
    AgentPageEnv env;
    // Log lines may arrive from task threads, hence the mutex.
    env.log = [this](const std::string& l) {
      std::lock_guard lk(mu);
      logs.push_back(l);
    };
    // Each background task runs on its own thread with a token from the fixture's stop source;
    // TearDown stops them and joins them.
    env.goTask = [this](std::function<void(std::stop_token)> fn) {
      std::lock_guard lk(mu);
      tasks.emplace_back([fn = std::move(fn), tok = stop.get_token()] { fn(tok); });
      return true;
    };
    // Work handed to the GUI thread goes through the event queue, so it runs only while pumpUntil
    // or processEvents turns the loop.
    env.post = [](std::function<void()> fn) { QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection); };
    env.windowExists = [] { return true; };
    env.owner = [this]() -> QWidget* { return &window; };
    page = std::make_unique<AgentPage>(env, deps.get(), vt, agent::EngineOptions{dir.path().string()});
    // Boxes are recorded as title|text instead of shown, so a test can check the last one.
    page->showBox = [this](const std::string& title, const std::string& t, agent::MsgIcon) {
      boxes.push_back(title + "|" + t);
    };
    auto* layout = new QVBoxLayout(&window);
    auto* split = new QSplitter(Qt::Vertical, &window);
    layout->addWidget(split);
    page->build(split);
    window.resize(1400, 820);
    window.show();
    // Every member request gets the five-member page, and the office accepts a browser cookie
    // whose token is good.
    office.SetMembersReply([](int) { return memberPage(); });
    office.AcceptBrowserCookieToken("good");
  }
  void TearDown() override {
    // The engine is shut down before the stop request so that it stops starting tasks. Threads are
    // joined in rounds, because a task being joined can still start another through goTask.
    page->engine().shutdown();
    stop.request_stop();
    for (;;) {
      std::vector<std::thread> ts;
      {
        std::lock_guard lk(mu);
        ts.swap(tasks);
      }
      if (ts.empty()) break;
      for (auto& t : ts) t.join();
    }
    // Posts queued by the finished tasks are delivered before the page goes. The page, Deps and
    // the handle are then released in reverse of their build order.
    QCoreApplication::processEvents();
    page.reset();
    deps.reset();
    handle->Close();
  }
  bool logged(const std::string& part) {
    std::lock_guard lk(mu);
    for (const auto& l : logs) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Buttons are found by object name anywhere in the window.
  QPushButton* btn(const char* name) { return window.findChild<QPushButton*>(QString::fromUtf8(name)); }
  std::string cell(int row, int col) { return page->memberModel.Value(row, col); }
  std::vector<std::string> column(int col) {
    std::vector<std::string> out;
    for (int i = 0; i < page->memberModel.rowCount(); ++i) out.push_back(cell(i, col));
    return out;
  }
  std::string title(int col) { return page->memberModel.headerData(col, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(); }
  // Adds and logs in the agent login from a browser cookie, then waits for the member sync.
  std::int64_t addAndSync() {
    // The account dialog is replaced by one that points the line at the fake office and logs in by
    // the browser cookie the office accepts.
    page->runAccountDialog = [this](const model::AgentAccount& a) {
      auto r = a;
      r.Line = office.BaseURL();
      r.Account = "boss01";
      r.BrowserCookie = "token=good";
      return std::optional<model::AgentAccount>(r);
    };
    btn("agentAccountAdd")->click();
    EXPECT_TRUE(pumpUntil([&] { return page->accountModel.Value(0, 1) == "● 已登录"; }));
    vt.Advance(2s);  // the sync 1.5 s after the login
    // Advancing vt starts the sync, but its rows reach the model only through queued posts, hence
    // the pump.
    EXPECT_TRUE(pumpUntil([&] { return page->memberModel.All.size() == 5; }));
    return page->accountModel.Rows.at(0).ID;
  }
  // Sends a left-button press to the centre of the cell directly to the viewport, as a real click
  // would arrive, so the page's cell handling runs.
  void pressCell(int row, int col) {
    auto* tv = page->memberTV.data();
    QPoint p = tv->visualRect(page->memberModel.index(row, col)).center();
    QMouseEvent e(QEvent::MouseButtonPress, p, tv->viewport()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(tv->viewport(), &e);
  }
  // Reads the member back from the store; an unknown id gives a default member.
  model::AgentMember stored(std::int64_t owner, const std::string& id) {
    for (auto& m : deps->AgentMembers.ListByOwner(ctx, owner).value) {
      if (m.MemberID == id) return m;
    }
    return {};
  }

  // Members are built in declaration order, so this one makes sure the application exists before
  // window and the page are built.
  bool appReady = (app(), true);
  vo28::testing::TempDir dir;
  // The database is opened on dbClock and the page runs on vt; only vt is ever advanced.
  VirtualTime dbClock, vt;
  Context ctx = Context::Background();
  std::unique_ptr<db::DB> handle;
  std::unique_ptr<bootstrap::Deps> deps;
  std::vector<std::int64_t> accountIDs;
  // The fake back office knows the agent login boss01 with password pw.
  testkit::FakeAgentOffice office{"boss01", "pw"};
  QWidget window;
  std::unique_ptr<AgentPage> page;
  std::mutex mu;
  std::vector<std::string> logs;
  std::vector<std::thread> tasks;
  std::stop_source stop;
  std::vector<std::string> boxes;
};

TEST_F(AgentPageTest, AddLoginSyncSearchSortAndViews) {
  EXPECT_EQ(text(page->statusLabel), "未登录");
  // Before accountsReload the status reads not logged in; after it, with no agent login stored, it
  // asks for one to be added.
  page->accountsReload();
  EXPECT_EQ(text(page->statusLabel), "未添加代理账号（点「添加」保存线路+账号+密码）");
  auto id = addAndSync();
  EXPECT_EQ(page->engine().currentID(ctx), id);
  // rfind at 0 checks for a prefix, because the uid after it varies.
  EXPECT_EQ(text(page->statusLabel).rfind("已登录：boss01\u3000uid=", 0), 0u) << text(page->statusLabel);
  EXPECT_EQ(page->accountModel.Value(0, 6), "5");
  EXPECT_EQ(page->accountModel.Value(0, 9), "自动");
  EXPECT_TRUE(page->autoSyncCheck->isChecked());
  EXPECT_EQ(text(page->countLabel), "会员：5 条（显示 5，已开启 0）");
  EXPECT_EQ(column(2), (std::vector<std::string>{"u100", "u101", "u102", "u103", "u104"}));
  EXPECT_EQ(cell(0, 3), "⚠ 未绑定（谁都跟）");
  EXPECT_EQ(title(2), "账号 ▲");

  // Search on every keystroke, any case, in login name, login id and member id.
  page->searchEdit->setText("WAN");
  // Matching ignores case: WAN finds the login name Wang and M3 finds the member id m3.
  EXPECT_EQ(column(2), (std::vector<std::string>{"u102"}));
  page->searchEdit->setText("M3");
  EXPECT_EQ(column(2), (std::vector<std::string>{"u103"}));
  page->searchEdit->clear();
  EXPECT_EQ(page->memberModel.rowCount(), 5);

  // Credit header: ascending with the unreadable text as 0, then descending; the controls follow.
  auto* header = page->memberTV->horizontalHeader();
  emit header->sectionClicked(5);
  EXPECT_EQ(column(5), (std::vector<std::string>{"abc", "200", "300", "1000", "5000"}));
  EXPECT_EQ(page->sortCombo->currentText().toStdString(), "额度");
  EXPECT_EQ(title(5), "额度 ▲");
  emit header->sectionClicked(5);
  EXPECT_TRUE(page->sortDesc->isChecked());
  EXPECT_EQ(column(5).front(), "5000");
  // Clicking another column starts it ascending and moves the drop-down and the descending box
  // with it.
  emit header->sectionClicked(3);
  EXPECT_EQ(page->sortCombo->currentText().toStdString(), "账号");
  EXPECT_FALSE(page->sortDesc->isChecked());
  // The drop-down sorts too.
  page->sortCombo->setCurrentIndex(3);
  EXPECT_EQ(column(13).front(), "2026-01-01");

  // Status view: on, off, all; the check-all header checks the shown rows only.
  ASSERT_FALSE(deps->AgentMembers.UpdateBetModeEnabled(ctx, id, {"m0", "m1"}, "follow", true));
  page->memberReload();
  // The reload does not finish at once, hence the pump. The count then warns about the two members
  // that are on but unbound.
  ASSERT_TRUE(pumpUntil([&] { return text(page->countLabel).find("已开启 2") != std::string::npos; }));
  EXPECT_EQ(text(page->countLabel), "会员：5 条（显示 5，已开启 2）  ⚠ 2 个已开启但未绑定账号（所有 592 账号都会跟）");
  // The status header cycles through on only, off only and all; the views hold 2, 3 and 5 of the
  // members.
  emit header->sectionClicked(9);
  EXPECT_EQ(title(9), "状态 ●仅开启");
  EXPECT_EQ(page->memberModel.rowCount(), 2);
  // Header 0 checks every shown row, which in the on-only view means m0 and m1 only.
  emit header->sectionClicked(0);
  EXPECT_EQ(title(0), "☑");
  EXPECT_EQ(page->memberModel.checkedID, (std::set<std::string>{"m0", "m1"}));
  emit header->sectionClicked(9);
  EXPECT_EQ(title(9), "状态 ●仅关闭");
  EXPECT_EQ(page->memberModel.rowCount(), 3);
  emit header->sectionClicked(9);
  EXPECT_EQ(title(9), "状态");
  EXPECT_EQ(page->memberModel.rowCount(), 5);
  EXPECT_TRUE(logged("592会员列表: 排序="));
  // Checks survive a reload.
  page->memberReload();
  // Pumps for the full 100 ms, because nothing signals that the reload has ended.
  pumpUntil([] { return false; }, 100ms);
  EXPECT_EQ(page->memberModel.checkedID.size(), 2u);

  // A render of the page to look at.
  const char* bin = std::getenv("VO28_BINARY_DIR");
  // The image is written under VO28_BINARY_DIR when it is set, and otherwise under the working
  // folder.
  fs::path out = fs::path(bin ? bin : ".") / "page-renders";
  fs::create_directories(out);
  pumpUntil([] { return false; }, 100ms);
  ASSERT_TRUE(window.grab().save(QString::fromStdString((out / "agent-page.png").string()), "PNG"));
}

TEST_F(AgentPageTest, CellEditsBatchesAndTheMemberDialog) {
  auto id = addAndSync();
  // Ratio cell: "5%" typed is stored as 5 and shown with the percent sign.
  page->runNumber = [](const std::string& caption, const std::string& initial) {
    EXPECT_EQ(caption, "投注比例(%)");
    EXPECT_EQ(initial, "1");
    return std::optional<std::string>("5%");
  };
  pressCell(0, 8);
  // The store is written before pressCell returns, but the table cell changes only after the
  // queued reload.
  EXPECT_EQ(stored(id, "m0").BetRatio, "5");
  EXPECT_EQ(stored(id, "m0").BetMode, "follow") << "a blank mode is written back as follow";
  ASSERT_TRUE(pumpUntil([&] { return cell(0, 8) == "5%"; }));
  // Mode cell, and a cancelled status dialog stores nothing.
  page->runChoice = [](const std::string& caption, auto&, auto&, const std::string&) {
    return caption == "投注方式" ? std::optional<std::string>("reverse") : std::nullopt;
  };
  pressCell(0, 7);
  EXPECT_EQ(stored(id, "m0").BetMode, "reverse");
  pressCell(0, 9);
  EXPECT_EQ(stored(id, "m0").BetEnabled, 0);
  ASSERT_TRUE(pumpUntil([&] { return cell(0, 7) == "反投"; }));

  // Batches act on the checked rows; hidden checked rows are not acted on.
  page->memberModel.setData(page->memberModel.index(0, 0), Qt::Checked, Qt::CheckStateRole);
  page->memberModel.setData(page->memberModel.index(1, 0), Qt::Checked, Qt::CheckStateRole);
  btn("agentMemberBatch_on")->click();
  EXPECT_EQ(stored(id, "m0").BetEnabled, 1);
  EXPECT_EQ(stored(id, "m0").BetMode, "reverse") << "switching on keeps the mode";
  EXPECT_EQ(stored(id, "m1").BetEnabled, 1);
  EXPECT_TRUE(logged("592会员: 批量设置 on 完成，影响 2 个会员"));
  // Once the search hides m0, batches touch only the shown checked member m1, so m0 keeps its
  // earlier mode and ratio.
  page->searchEdit->setText("u101");
  btn("agentMemberBatch_reverse")->click();
  EXPECT_EQ(stored(id, "m1").BetMode, "reverse");
  EXPECT_EQ(stored(id, "m0").BetMode, "reverse");
  // The ratio batch's answer comes back trimmed as 7.
  page->runText = [](auto&, auto&, auto&) { return std::optional<std::string>(" 7 "); };
  btn("agentMemberBatch_ratio")->click();
  EXPECT_EQ(stored(id, "m1").BetRatio, "7");
  EXPECT_EQ(stored(id, "m0").BetRatio, "5");
  page->searchEdit->clear();
  // With no check and no selection, a batch stops at a notice.
  page->memberModel.checkedID.clear();
  page->memberTV->clearSelection();
  btn("agentMemberBatch_follow")->click();
  EXPECT_EQ(boxes.back(), "提示|请先在下面表格里勾选要设置的会员（可多选）。");

  // The member dialog binds to a betting account and logs it, under the member's own agent
  // login even when another login became current meanwhile.
  auto other = deps->AgentAccounts.Insert(ctx, model::AgentAccount{0, office.BaseURL(), "boss02", "pw"}).value;
  page->engine().setCurrent(ctx, other);
  page->runMemberDialog = [&](const model::AgentMember& m) {
    EXPECT_EQ(m.MemberID, "m2");
    return std::optional<AgentMemberConfigResult>({"reverse", "3", true, accountIDs[1]});
  };
  // Activating the current index opens the member dialog for row 2, which is m2.
  page->memberTV->setCurrentIndex(page->memberModel.index(2, 1));
  emit page->memberTV->activated(page->memberModel.index(2, 1));
  auto m2 = stored(id, "m2");
  EXPECT_EQ(m2.FollowAccountID, accountIDs[1]);
  EXPECT_EQ(m2.BetMode, "reverse");
  EXPECT_EQ(m2.BetRatio, "3");
  EXPECT_TRUE(logged("592会员: u102 指定给账号 #" + std::to_string(accountIDs[1]) + " 跟投"));
  // The reload after the edit lists the now current login (no members); back to the first.
  ASSERT_TRUE(pumpUntil([&] { return page->memberModel.OwnerID == other; }))
      << page->memberModel.OwnerID << " other=" << other << " id=" << id << "\n"
      << [&] {
           // On failure, the log lines are printed after the ids to show which reload ran.
           std::string o;
           for (auto& l : logs) o += l + "\n";
           return o;
         }();
  // After switching back and reloading, the binding shows as the betting account's name with its
  // id.
  page->engine().setCurrent(ctx, id);
  page->memberReload();
  ASSERT_TRUE(pumpUntil([&] { return cell(2, 3) == "bettor-b (#" + std::to_string(accountIDs[1]) + ")"; }));
  // Unbinding.
  page->runMemberDialog = [](const model::AgentMember&) {
    // Account id 0 in the result unbinds the member.
    return std::optional<AgentMemberConfigResult>({"follow", "1", true, 0});
  };
  page->memberTV->setCurrentIndex(page->memberModel.index(2, 1));
  emit page->memberTV->activated(page->memberModel.index(2, 1));
  EXPECT_EQ(stored(id, "m2").FollowAccountID, 0);
  EXPECT_TRUE(logged("592会员: u102 取消绑定"));

  // A member that no longer exists under its owner is an error, never a success line.
  page->memberModel.Rows[3].MemberID = "gone";
  page->runMemberDialog = [](const model::AgentMember&) {
    return std::optional<AgentMemberConfigResult>({"follow", "1", true, 0});
  };
  // Row 3 now names a member id the store does not hold under this owner, so the save must end in
  // the error box.
  page->memberTV->setCurrentIndex(page->memberModel.index(3, 1));
  emit page->memberTV->activated(page->memberModel.index(3, 1));
  EXPECT_EQ(boxes.back().rfind("错误|会员不存在", 0), 0u) << boxes.back();
}

// The member dialog's save is one write: when the binding cannot be stored, the member is not
// left switched on and bound to nobody (which every member_592 account would follow).
TEST_F(AgentPageTest, AMemberDialogSaveThatFailsChangesNothing) {
  auto id = addAndSync();
  // A copy of the shown row, so a later reload cannot change the id this test uses.
  const auto shown = page->memberModel.Rows.at(1);
  const auto before = stored(id, shown.MemberID);
  ASSERT_EQ(before.BetEnabled, 0);
  // The trigger aborts any update of follow_account_id, so only the binding part of the save
  // fails; the checks below show that the other fields of the same save did not stay either.
  vo28::testing::RawExec(dir.file("app.db"),
                         "CREATE TRIGGER no_binding BEFORE UPDATE OF follow_account_id ON agent_members "
                         "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  page->runMemberDialog = [&](const model::AgentMember&) {
    return std::optional<AgentMemberConfigResult>({"reverse", "9", true, accountIDs[0]});
  };
  page->memberTV->setCurrentIndex(page->memberModel.index(1, 1));
  emit page->memberTV->activated(page->memberModel.index(1, 1));
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().rfind("错误|", 0), 0u) << boxes.back();
  EXPECT_NE(boxes.back().find("disk full"), std::string::npos) << boxes.back();
  const auto after = stored(id, shown.MemberID);
  EXPECT_EQ(after.BetEnabled, before.BetEnabled);
  EXPECT_EQ(after.BetMode, before.BetMode);
  EXPECT_EQ(after.BetRatio, before.BetRatio);
  // The member is still bound to nobody, and no success line was logged.
  EXPECT_EQ(after.FollowAccountID, 0);
  EXPECT_FALSE(logged("592会员: " + shown.LoginID + " 设为"));
}

TEST_F(AgentPageTest, MemberDialogShowsBindingsAndReturnsTheChoice) {
  model::AgentMember m;
  m.MemberID = "m9";
  m.LoginID = "u9";
  m.LoginName = "九";
  m.BetMode = "reverse";
  m.FollowAccountID = 999;  // an account that was deleted
  // Choice 0 is the unbound entry; the hints below show that choice 1 holds the first betting
  // account and choice 2 the second.
  auto choices = agent::followAccountChoices(deps->Accounts.List(ctx).value);
  std::vector<model::AgentMember> all(3);
  all[0].MemberID = "a", all[0].LoginID = "x1", all[0].FollowAccountID = accountIDs[0];
  all[1].MemberID = "b", all[1].LoginID = "x2", all[1].FollowAccountID = accountIDs[0];
  all[2].MemberID = "m9", all[2].LoginID = "u9", all[2].FollowAccountID = accountIDs[1];
  // The callback lists the members other than m9 that are bound to an account, which feeds the
  // hint.
  AgentMemberConfigDialog d(&window, m, choices,
                            [&](std::int64_t acc) { return agent::membersBoundToAccount(all, acc, "m9"); });
  EXPECT_EQ(d.windowTitle().toStdString(), "592会员设置 · u9");
  // A binding to a deleted account shows as the unbound choice.
  EXPECT_EQ(d.accountCombo->currentText().toStdString(), agent::kUnboundChoice);
  EXPECT_EQ(d.hintLabel->text().toStdString(), "未绑定：所有开了「592会员」的账号都会跟这个会员");
  EXPECT_EQ(d.modeCombo->currentText().toStdString(), "反投");
  EXPECT_EQ(d.ratioEdit->text().toStdString(), "1");
  d.accountCombo->setCurrentIndex(1);
  EXPECT_EQ(d.hintLabel->text().toStdString(), "该账号还绑了 2 个会员：x1、x2（1 托 1 只会跟其中一个）");
  d.accountCombo->setCurrentIndex(2);
  EXPECT_EQ(d.hintLabel->text().toStdString(), "该账号目前只绑这个会员");
  // A blank ratio is returned as the default 1, and Enabled stays false because m was never
  // switched on.
  d.ratioEdit->setText("  ");
  d.okBtn->click();
  EXPECT_EQ(d.result.Mode, "reverse");
  EXPECT_EQ(d.result.Ratio, "1");
  EXPECT_FALSE(d.result.Enabled);
  EXPECT_EQ(d.result.AccountID, accountIDs[1]);
}

TEST_F(AgentPageTest, AccountDialogChecksItsFields) {
  model::AgentAccount a;
  a.AutoSync = 1;
  // Each save with a missing or bad field calls notice instead of finishing. The four saves give
  // four notices in order: line, account, password or cookie, then format.
  AgentAccountDialog d(&window, a);
  std::vector<std::string> notices;
  d.notice = [&](const QString& t) { notices.push_back(t.toStdString()); };
  d.saveBtn->click();
  // A blank cookie and an empty password together do not count as a way to log in.
  d.lineEdit->setText(" agent.example.com/ ");
  d.saveBtn->click();
  d.accountEdit->setText(" boss ");
  d.passwordEdit->setText("");
  d.cookieEdit->setText("   ");
  d.saveBtn->click();
  // A space inside the host fails the format check.
  d.lineEdit->setText("http://exa mple");
  d.passwordEdit->setText(" p ");
  d.saveBtn->click();
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[0].rfind("请填写代理后台网址（例：https://", 0), 0u);
  EXPECT_EQ(notices[1], "请填写代理账号。");
  EXPECT_EQ(notices[2], "请填写代理密码，或粘贴浏览器 Cookie。");
  EXPECT_EQ(notices[3], "代理后台网址格式不正确。");
  // The scheme and host keep the case they were typed in and only the trailing slash goes; the
  // password keeps its spaces while the account is trimmed.
  d.lineEdit->setText("HTTPS://Agent.Example.com/");
  d.saveBtn->click();
  EXPECT_EQ(d.result.Line, "HTTPS://Agent.Example.com");
  EXPECT_EQ(d.result.Account, "boss");
  EXPECT_EQ(d.result.Password, " p ");
  EXPECT_EQ(d.result.AutoSync, 1);
  AgentAccountDialog d2(&window, a);
  d2.notice = [&](const QString& t) { notices.push_back(t.toStdString()); };
  d2.lineEdit->setText("agent.example.com/");
  d2.accountEdit->setText("b");
  d2.cookieEdit->setText(" c=1 ");
  d2.autoSyncCheck->setChecked(false);
  d2.saveBtn->click();
  EXPECT_EQ(d2.result.Line, "https://agent.example.com");
  EXPECT_EQ(d2.result.BrowserCookie, "c=1");
  EXPECT_EQ(d2.result.AutoSync, 0);
}

TEST_F(AgentPageTest, LogoutDeleteAndButtonsWithoutSelection) {
  page->accountsReload();
  // Without a selected agent login, login and sync both stop at a notice.
  btn("agentAccountLogin")->click();
  EXPECT_EQ(boxes.back(), "提示|请先在表格里选中一个代理账号（没有就点「添加」）。");
  btn("agentAccountSync")->click();
  EXPECT_EQ(boxes.back(), "提示|请先在表格里选中一个代理账号。");
  auto id = addAndSync();
  // Logout keeps the login current but marks it not logged in, so sync then asks for a login
  // first.
  btn("agentAccountLogout")->click();
  EXPECT_EQ(page->accountModel.Value(0, 1), "未登录");
  EXPECT_EQ(page->engine().currentID(ctx), id);
  EXPECT_EQ(text(page->statusLabel), "未登录：boss01（选中后点「登录」）");
  btn("agentAccountSync")->click();
  EXPECT_EQ(boxes.back(), "提示|该代理账号还没登录，请先点「登录」。");
  btn("agentMemberSync")->click();
  EXPECT_EQ(boxes.back(), "提示|请先在「代理登录」表格里选中代理账号并点「登录」（或在该账号里填浏览器 Cookie）。");

  // A checked row is acted on when none is current; "No" keeps it, "Yes" deletes it.
  page->accountTV->setCurrentIndex(QModelIndex());
  page->accountModel.setData(page->accountModel.index(0, 0), Qt::Checked, Qt::CheckStateRole);
  std::string asked;
  // ask stands in for the confirmation; answering false keeps the row.
  page->ask = [&](const std::string& t, const std::string& body) {
    asked = t + "|" + body;
    return false;
  };
  btn("agentAccountDelete")->click();
  EXPECT_EQ(asked.rfind("删除代理账号|确定删除代理账号 boss01（", 0), 0u) << asked;
  EXPECT_EQ(page->accountModel.rowCount(), 1);
  page->ask = [](auto&, auto&) { return true; };
  btn("agentAccountDelete")->click();
  // Deleting the current login clears the current id but leaves its members in the store, so the
  // member list has no owner to show.
  EXPECT_EQ(page->accountModel.rowCount(), 0);
  EXPECT_EQ(page->engine().currentID(ctx), 0);
  EXPECT_EQ(deps->AgentMembers.ListByOwner(ctx, id).value.size(), 5u) << "the members stay";
  page->memberReload();
  EXPECT_EQ(text(page->countLabel), "会员：0 条（请先在「代理登录」里选中一个代理账号）");
  EXPECT_EQ(page->memberModel.rowCount(), 0);
}

}  // namespace
