#include "ui/mainwindow/home/home_draw_bar.h"
#include "ui/mainwindow/home/home_orders.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/records/records_feature.h"

namespace vo28::ui::mainwindow {

// Shows one page and hides the others; a page's own loop runs only while it is shown, and a
// page shown again repeats its entry loads.
void mainView::switchPage(int index) {
  if (index < 0 || index >= kPageCount) return;
  currentPageIndex = index;
  // The old page goes before the new one shows: were both shown for a moment, the window would
  // make room for the two of them and keep it.
  for (int i = 0; i < kPageCount; ++i) {
    if (pages[i] && i != index) pages[i]->setVisible(false);
  }
  if (pages[index]) pages[index]->setVisible(true);
  if (followReport) {
    followReport->setVisible(index == 13);
    if (index == 13) {
      followReport->startAuto();
    } else {
      followReport->stopAuto();
    }
  }
  if (aiPredict) {
    aiPredict->setVisible(index == 8);
    if (index == 8) {
      aiPredict->refresh();
      aiPredict->loadPlan();
      aiPredict->startLoop();
    } else {
      aiPredict->stopLoop();
    }
  }
  if (index != 7 && index != 12) {
    if (tgUsers) tgUsers->stopSync();
    if (mvUsers) mvUsers->stopSync();
  }
  switch (index) {
    case 2:
      scheduleLayoutDebounced(false);
      if (drawResults.table) drawResults.table->viewport()->update();
      refreshLotteryPageOnShow(*this);
      break;
    case 0:
      // The order tables show what is stored now, not what the 5 s loop saw last.
      if (homeOrders && homeOrders->upper && homeOrders->lower) syncCurrentIssueOrdersOnce();
      refreshHomeRecentDraws(*this);
      break;
    case 3:
      scheduleLayoutDebounced(false);
      if (reports.historyTV) reports.historyTV->viewport()->update();
      break;
    case 1:
      showOnlineBetPage(*this);
      break;
    case 4:
      scheduleLayoutDebounced(false);
      if (reports.settledTV) reports.settledTV->viewport()->update();
      break;
    case 5:
      scheduleLayoutDebounced(false);
      if (reports.unsettledTV) reports.unsettledTV->viewport()->update();
      break;
    case 7:
    case 12: {
      FollowedUserPage* shown = index == 7 ? tgUsers.get() : mvUsers.get();
      FollowedUserPage* other = index == 7 ? mvUsers.get() : tgUsers.get();
      if (other) other->stopSync();
      if (shown) shown->startSync();
      scheduleLayoutDebounced(false);
      if (shown) shown->refresh();
      break;
    }
    case 6:
    case 8:
      scheduleLayoutDebounced(false);
      break;
    case 10:
      scheduleLayoutDebounced(false);
      refreshRandomBetPage();
      break;
    case 11:
      scheduleLayoutDebounced(false);
      refreshOddsSettingsPage(*this);
      break;
    case 9:
      scheduleLayoutDebounced(false);
      if (betRecords.table) betRecords.table->viewport()->update();
      break;
    default:
      break;
  }
  // The draw-results polling lives only while its page is shown; showing the page restarts it
  // through the page's own refresh.
  if (index != 2) stopLotteryPolling(*this);
  if (records) records->onPageShown(index);
}

}  // namespace vo28::ui::mainwindow
