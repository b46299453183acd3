#include "ui/mainwindow/shell/page_fields.h"

#include <QFontDatabase>

#include "ui/mainwindow/agent/agent_page.h"
#include "ui/mainwindow/follow_report/follow_report_page.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

void buildPages(mainView& v) {
  struct Builder {
    int index;
    void (*build)(mainView&, QWidget*);
  };
  static const Builder kBuilders[] = {
      {0, buildHomePage},          {1, buildOnlineBetPage}, {2, buildDrawResultsPage}, {3, buildHistoryReportPage},
      {4, buildSettledPage},       {5, buildUnsettledPage}, {6, buildSystemConfigPage}, {7, buildTGUserPage},
      {8, buildAIPage},            {9, buildBetRecordsPage}, {10, buildRandomBetPage}, {11, buildOddsSettingsPage}, {12, buildMVUserPage}, {13, buildFollowReportPage},
      {14, buildAgentMemberPage},
  };
  for (const auto& b : kBuilders) {
    QWidget* page = v.pages[b.index];
    if (!page || !page->layout()) continue;
    b.build(v, page);
    // What a page holds takes the window's CJK family (sizes and weights stay per widget);
    // the page itself keeps the default font for whatever else is added to it later.
    for (auto* c : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (c->testAttribute(Qt::WA_SetFont)) continue;
      QFont f = c->font();
      f.setFamily(uiFontFamily());
      c->setFont(f);
    }
  }
}

}  // namespace vo28::ui::mainwindow
