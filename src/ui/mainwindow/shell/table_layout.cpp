#include <QHeaderView>

#include "ui/mainwindow/shell/column_layout.h"
#include "ui/mainwindow/shell/main_view.h"

namespace vo28::ui::mainwindow {

namespace {

// Widths in the order of the shown columns; hidden ones keep theirs.
void setWidths(QTableView* t, const std::vector<int>& w) {
  std::size_t next = 0;
  for (int col = 0; col < t->horizontalHeader()->count() && next < w.size(); ++col) {
    if (t->isColumnHidden(col)) continue;
    t->setColumnWidth(col, w[next++]);
  }
}

// The columns a table shows: a model may carry more columns than its table shows (the draw
// model's trailing ones), which the table then hides.
int columns(QTableView* t) {
  if (!t->model()) return 0;
  auto* h = t->horizontalHeader();
  return h->count() - h->hiddenSectionCount();
}

int clientWidth(QWidget* w) { return w ? std::max(0, w->contentsRect().width()) : 0; }

}  // namespace

// A pending pass keeps the widest scope asked for while it waited: a full pass requested
// during an account-table-only wait is never lost.
void mainView::scheduleLayoutDebounced(bool accountTableOnly) {
  if (!mw) {
    applyLayoutNow(accountTableOnly);
    return;
  }
  std::lock_guard lk(layoutDebounceMu);
  if (!layoutDebounceTimer) {
    layoutDebounceTimer = std::make_unique<OneShotTimer>(ts, [this] {
      bool scope;
      {
        std::lock_guard l2(layoutDebounceMu);
        scope = layoutPendingAccountOnly_;
        layoutPendingAccountOnly_ = true;
      }
      post([this, scope] {
        if (mw) applyLayoutNow(scope);
      });
    });
  }
  if (layoutDebounceTimer->Pending()) {
    layoutPendingAccountOnly_ = layoutPendingAccountOnly_ && accountTableOnly;
  } else {
    layoutPendingAccountOnly_ = accountTableOnly;
  }
  layoutDebounceTimer->Start(kLayoutDebounce);
}

void mainView::applyLayoutNow(bool accountTableOnly) {
  layoutPasses_.fetch_add(1);
  if (accountTableOnly) layoutPassesAccountOnly_.fetch_add(1);
  layoutAccountTable();
  if (tv) tv->viewport()->update();
  if (accountTableOnly) return;
  auto visible = [this](int i) { return pages[i] && pages[i]->isVisible(); };
  auto redraw = [](QTableView* t) {
    if (t) t->viewport()->update();
  };
  if (visible(1)) {
    layoutOnlineBetTableColumns(*this);
    redraw(onlineBet.hzTV);
    redraw(onlineBet.specialTV);
  }
  if (visible(2)) {
    layoutSpreadTable(drawResults.table, pages[2], LotteryHistorySpec(), false);
    redraw(drawResults.table);
  }
  if (visible(3)) layoutSpreadTable(reports.historyTV, pages[3], ReportSpec(), false), redraw(reports.historyTV);
  if (visible(4)) layoutSpreadTable(reports.settledTV, pages[4], SettledSpec(), false), redraw(reports.settledTV);
  if (visible(5)) layoutSpreadTable(reports.unsettledTV, pages[5], UnsettledSpec(), false), redraw(reports.unsettledTV);
  if (visible(7)) layoutSpreadTable(tgUserFields.table, pages[7], TGUserSpec(), false), redraw(tgUserFields.table);
  if (visible(12)) layoutSpreadTable(mvUserFields.table, pages[12], MVUserSpec(), false), redraw(mvUserFields.table);
  if (visible(9)) layoutSpreadTable(betRecords.table, pages[9], SimRecordSpec(), false), redraw(betRecords.table);
  if (visible(0)) {
    layoutAccountStatsTable();
    redraw(home.accountBetStatsTV);
    layoutSpreadTable(home.currentIssueOrdersTV, nullptr, CurrentIssueOrdersSpec(), true);
    redraw(home.currentIssueOrdersTV);
    layoutSpreadTable(home.previousIssueOrdersTV, nullptr, PreviousIssueOrdersSpec(), true);
    redraw(home.previousIssueOrdersTV);
    layoutSpreadTable(home.recentDrawsTV, nullptr, HomeRecentDrawsSpec(), true);
    redraw(home.recentDrawsTV);
  }
  if (visible(11)) {
    layoutOddsSettingsTableColumns(*this);
    redraw(odds.mainTV);
    redraw(odds.singleTV);
  }
}

void mainView::layoutSpreadTable(QTableView* t, QWidget* page, const SpreadSpec& shape, bool homeMember) {
  if (!t) return;
  if (homeMember && !t->testAttribute(Qt::WA_WState_Created)) return;
  if (columns(t) != static_cast<int>(shape.base.size())) return;
  // A shown table spreads its columns over its own viewport: the page and the window are wider
  // by the table's frame and scroll bar, and columns spread over them cut the last one.
  int a = homeMember || t->isVisible()
              ? clientWidth(t->viewport())
              : availableWidth(clientWidth(t->viewport()), page ? std::optional(clientWidth(page)) : std::nullopt,
                               mw ? std::optional(clientWidth(mw)) : std::nullopt);
  if (auto w = spreadWidths(shape, a)) setWidths(t, *w);
}

void mainView::layoutAccountStatsTable() {
  auto* t = home.accountBetStatsTV.data();
  if (!t || !t->testAttribute(Qt::WA_WState_Created) || columns(t) != kStatsColumns) return;
  if (auto w = accountStatsWidths(clientWidth(t->viewport()))) setWidths(t, *w);
}

void mainView::layoutAccountTable() {
  auto* t = tv.data();
  if (!t || !t->testAttribute(Qt::WA_WState_Created) || columns(t) != kAccountTableColumns) return;
  int a = availableWidth(clientWidth(t->viewport()),
                         accountPage() ? std::optional(clientWidth(accountPage())) : std::nullopt,
                         mw ? std::optional(clientWidth(mw)) : std::nullopt);
  if (a <= 0) return;
  setWidths(t, accountTableWidths(a));
}

}  // namespace vo28::ui::mainwindow
