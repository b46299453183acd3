// The 592 page in the window: the agent page's widgets in the page's splitter, the agent
// engine on the window's tasks and clock, the reloads at start-up and when the page is shown,
// and the five-minute member auto-sync.
#include <QPushButton>
#include <QSplitter>

#include "ui/mainwindow/agent_page.h"
#include "ui/mainwindow/main_view.h"
#include "ui/mainwindow/page_fields.h"

namespace vo28::ui::mainwindow {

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

  AgentPage* ap = v.agentPage.get();
  if (QPushButton* nav = v.navBtns[14]) {
    QObject::connect(nav, &QPushButton::clicked, split, [ap] {
      ap->accountsReload();
      ap->memberReload();
    });
  }
  // Start-up: the tables once the window shows, then the auto-sync (first pass after 300 s).
  v.post([ap] {
    ap->accountsReload();
    ap->memberReload();
    ap->engine().startAutoSyncLoop();
  });
}

}  // namespace vo28::ui::mainwindow
