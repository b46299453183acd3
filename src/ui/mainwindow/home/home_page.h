#pragma once
// The home page (the account page) as the shell sees it: its widgets and the recent draws'
// model (`mainView::home`) and its builder. The account table itself (`mainView::tv` over the
// window's account model) is window-wide. The handlers are the view's account-page methods
// (account_actions.cpp, account_betting.cpp, accounts_reload.cpp) and the issue-order tables
// (home_orders.cpp); the seconds-before-close editor and the recent draws are free functions
// of the page (home_draw_bar.h); the schedule boxes belong to the schedules (`SchedulesView`,
// schedules_view.h), the statistics rows to the records feature.
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include "ui/lotteryresult/history_model.h"

namespace vo28::ui::mainwindow {

class mainView;

struct HomeFields {
 private:
  std::unique_ptr<lotteryresult::HistoryModel> recentDrawsOwner_ = std::make_unique<lotteryresult::HistoryModel>();

 public:
  // The market-hours switch and the daily start/stop row.
  QPointer<QCheckBox> creditScheduleCheck;
  QPointer<QLabel> creditSchedHintLbl;
  QPointer<QCheckBox> autoStartCheck, autoStopCheck;
  QPointer<QLineEdit> autoStartEdit, autoStopEdit;
  QPointer<QLabel> autoSchedHintLbl;
  // The draw bar.
  QPointer<QLabel> drawIssueLbl, drawCloseCountLbl, drawOpenCountLbl, drawPrevLbl, drawPhaseLbl, drawRightLbl;
  QPointer<QLineEdit> drawSecEdit;
  QPointer<QComboBox> drawTriggerCombo;
  // The buttons beside the account table.
  QPointer<QPushButton> accountConnToggleBtn, accountBetToggleBtn, accountBetEndBtn;
  // The recent draws, the issue orders and the per-account statistics.
  QPointer<QTableView> recentDrawsTV;
  lotteryresult::HistoryModel* recentDrawsModel = recentDrawsOwner_.get();
  QPointer<QGroupBox> currentIssueUnsettledGB;
  QPointer<QTableView> currentIssueOrdersTV, previousIssueOrdersTV;
  QPointer<QTableView> accountBetStatsTV;
  QPointer<QLineEdit> statsDayCutEdit;
};

void buildHomePage(mainView& v, QWidget* page);

}  // namespace vo28::ui::mainwindow
