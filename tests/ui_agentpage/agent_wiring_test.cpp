// The 592 page inside the whole window, offscreen: built into page 14's splitter, the agent
// logins and the current login's members loaded at start-up, the page shown by its nav button.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QPushButton>
#include <QSplitter>

#include "applog/applog.h"
#include "bootstrap/deps.h"
#include "config/config.h"
#include "db/db_testing.h"
#include "db/open.h"
#include "platform/protect.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/agent/agent_page.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/window_fit.h"

using namespace vo28;
using namespace vo28::ui::mainwindow;

namespace {

// Processes queued events for up to 10 ms per round and sleeps 2 ms between checks, so work posted
// by the window can finish. It checks once more after the deadline, so a condition met during the
// last sleep still counts.
bool pumpUntil(const std::function<bool()>& f, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return f();
}

TEST(AgentPageWiring, TheWindowBuildsAndLoadsThe592Page) {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  // Only one QApplication may exist in a process, so one is made only when no other test has made
  // it already.
  if (!QApplication::instance()) new QApplication(argc, argv);  // never destroyed
  vo28::testing::TempDir dir;
  // Init, Set, SaveSession and UpsertMany return an error that is empty on success, which is why
  // they are asserted false.
  ASSERT_FALSE(applog::Init((dir.path() / "logs").string()));
  platform::SetKeyFileForTesting(dir.path() / "data.key");
  auto opened = db::Open(Context::Background(), dir.file("app.db"));
  ASSERT_TRUE(opened.ok()) << opened.err.message();
  auto handle = std::move(opened.value);
  {
    auto cfg = config::Defaults();
    cfg.DataDir = dir.path().string();
    bootstrap::Deps d(*handle, cfg, dir.path().string());
    auto ctx = Context::Background();
    // Seeds one agent login, marks it current through agent_current_id, saves it a connected
    // session and gives it three members, so start-up has exactly these to load.
    auto id = d.AgentAccounts.Insert(ctx, model::AgentAccount{0, "https://agent.example", "boss01", "pw"}).value;
    ASSERT_FALSE(d.AppSettings.Set(ctx, "agent_current_id", std::to_string(id)));
    ASSERT_FALSE(d.AgentAccounts.SaveSession(ctx, id, R"({"uid":"u1"})", "u1", "connected", "2026-01-01 00:00:00"));
    std::vector<model::AgentMember> ms(3);
    // The comma operator sets both fields in one statement, giving members m0 to m2 with logins u0
    // to u2.
    for (int i = 0; i < 3; ++i) ms[i].MemberID = "m" + std::to_string(i), ms[i].LoginID = "u" + std::to_string(i);
    ASSERT_FALSE(d.AgentMembers.UpsertMany(ctx, id, ms));

    mainView v(Context::Background(), ui::WindowDepsFrom(d), false);
    // Builds for a 1280 by 800 window at 96 dpi with no work area given.
    ASSERT_FALSE(v.buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
    ASSERT_TRUE(v.agentPage);
    // The 592 page is expected as one of the two panes of page 14's splitter.
    auto* split = v.pages[14]->findChild<QSplitter*>();
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->count(), 2);
    // The members arrive after the window is built, so events are pumped until the model holds all
    // three.
    ASSERT_TRUE(pumpUntil([&] { return v.agentPage->memberModel.All.size() == 3; }));
    // Column 1 of the first login row reflects the "connected" session saved above.
    EXPECT_EQ(v.agentPage->accountModel.Value(0, 1), "● 已登录");
    v.navBtns[14]->click();
    EXPECT_TRUE(v.pages[14]->isVisible());
    EXPECT_TRUE(v.shutdown());
    // The main window is deleted by hand after shutdown, still inside the scope that owns the
    // dependencies.
    delete v.mw.data();
  }
  handle->Close();
  applog::Close();
}

}  // namespace
