// The 592 page in the window: the agent page's widgets in the page's splitter, the agent
// engine on the window's tasks and clock, the reloads at start-up and when the page is shown,
// and the five-minute member auto-sync.
#include <QPushButton>
#include <QSplitter>

#include "agent/member_runner.h"
#include "betting/runner.h"
#include "follow/steps_port.h"
#include "records/sim_records.h"
#include "ui/mainwindow/agent/agent_page.h"
#include "ui/mainwindow/follow_report/follow_report_page.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_fields.h"

namespace vo28::ui::mainwindow {

namespace {

// The placer of the two agent-member bet modes on the window's bet runners.
void registerMemberPlacer(mainView& v, AgentPage& ap) {
  bootstrap::Deps* store = v.Store();
  // The follow engine's steps and log of the window (the platform placers use them too).
  if (!v.betEngine || !v.followSteps || !v.followHost || !store) return;
  agent::MemberPlacerDeps d;
  d.Follow.DB = store->DB;
  d.Follow.Settings = &store->AppSettings;
  d.Follow.Steps = v.followSteps.get();
  d.Follow.Confirm = &v.betEngine->Confirm();
  d.Follow.Delay = &v.betEngine->Delay();
  d.Follow.Placed = &v.betEngine->Placed();
  d.Follow.Runner = &v.betEngine->Host();
  d.Follow.Sim = v.simRecords.get();
  d.Follow.Log = v.followHost.get();
  d.Follow.Time = &v.ts;
  d.Members = &store->AgentMembers;
  d.Agent = &ap.engine();
  auto placer = std::make_shared<agent::MemberFollowPlacer>(d);
  v.betEngine->RegisterPlacer("member_592", placer);
  v.betEngine->RegisterPlacer("member_592_one", placer);
}

// Pages sit left-aligned in the page stack at their size hint: the member list asks for the
// stack's whole width, so the page follows the window's width.
class StackWidth : public QObject {
 public:
  StackWidth(QWidget* stack, HintWidthBox* box) : QObject(box), box_(box) { stack->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize && box_) box_->updateGeometry();
    return false;
  }

 private:
  QPointer<HintWidthBox> box_;
};

}  // namespace

void buildAgentMemberPage(mainView& v, QWidget* page) {
  auto* split = page->findChild<QSplitter*>(QString(), Qt::FindDirectChildrenOnly);
  if (!split) return;
  AgentPageEnv env;
  env.log = [&v](const std::string& line) { v.logf("{}", line); };
  env.goTask = [&v](std::function<void(std::stop_token)> fn) { return v.goTask(std::move(fn)); };
  env.post = [&v](std::function<void()> fn) { v.post(std::move(fn)); };
  env.windowExists = [&v] { return !v.mw.isNull(); };
  env.owner = [&v]() -> QWidget* { return v.mw; };
  agent::EngineOptions opts;
  opts.DataDir = v.Config().DataDir;
  v.agentPage = std::make_unique<AgentPage>(std::move(env), v.Store(), v.ts, opts);
  v.agentPage->build(split);
  if (QWidget* stack = page->parentWidget(); stack && v.agentPage->membersBox()) {
    QPointer<QWidget> st = stack;
    v.agentPage->membersBox()->hintWidth = [st] { return st ? st->contentsRect().width() : 0; };
    new StackWidth(stack, v.agentPage->membersBox());
  }
  registerMemberPlacer(v, *v.agentPage);

  AgentPage* ap = v.agentPage.get();
  if (QPushButton* nav = v.navBtns[14]) {
    QObject::connect(nav, &QPushButton::clicked, split, [ap] {
      ap->accountsReload();
      ap->memberReload();
    });
  }
  // Start-up: the tables once the window shows, then the auto-sync (first pass after 300 s).
  // (Queued on the page itself: the window's post target does not exist yet while it is built.)
  QMetaObject::invokeMethod(
      split,
      [ap] {
        ap->accountsReload();
        ap->memberReload();
        ap->engine().startAutoSyncLoop();
      },
      Qt::QueuedConnection);
}

}  // namespace vo28::ui::mainwindow
