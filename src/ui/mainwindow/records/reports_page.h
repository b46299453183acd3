#pragma once
// The three report pages as the shell sees them: the history report, the settled bets of
// today with the recent-issue box, and the unsettled bets (`mainView::reports`), and their
// builders. Their handlers and queries belong to the records feature (records_pages.cpp).
#include <memory>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include "ui/betchecked/model.h"
#include "ui/historyreport/model.h"
#include "ui/unsettled/model.h"

namespace vo28::ui::mainwindow {

class mainView;

struct ReportFields {
 private:
  std::unique_ptr<historyreport::Model> historyOwner_ = std::make_unique<historyreport::Model>();
  std::unique_ptr<betchecked::Model> settledOwner_ = std::make_unique<betchecked::Model>();
  std::unique_ptr<unsettled::Model> unsettledOwner_ = std::make_unique<unsettled::Model>();

 public:
  // --- history report ---
  // One of the account combos whose selection survives an account reload (so are the other
  // two pages' account combos).
  QPointer<QComboBox> historyAccountCombo;
  QPointer<QComboBox> historyLotteryCombo;
  QPointer<QDateEdit> startDate, endDate;
  QPointer<QTableView> historyTV;
  historyreport::Model* historyModel = historyOwner_.get();

  // --- settled today, with the recent-issue box ---
  QPointer<QComboBox> settledAccountCombo;
  QPointer<QLabel> settledPageLbl;
  QPointer<QTableView> settledTV;
  betchecked::Model* settledModel = settledOwner_.get();
  QPointer<QLabel> recentIssueLabel, recentIssuePageLabel;
  QPointer<QPushButton> recentIssuePrevBtn, recentIssueNextBtn;
  QPointer<QTableView> recentIssueTV;

  // --- unsettled ---
  QPointer<QComboBox> unsettledAccountCombo;
  QPointer<QTableView> unsettledTV;
  unsettled::Model* unsettledModel = unsettledOwner_.get();
};

void buildHistoryReportPage(mainView& v, QWidget* page);
void buildSettledPage(mainView& v, QWidget* page);
void buildUnsettledPage(mainView& v, QWidget* page);

}  // namespace vo28::ui::mainwindow
