#pragma once
// The widget slots and table models of the pages, as part of mainView (which derives from
// this record, so every field reads as a field of the view). Widget slots stay empty until
// the page builders fill them; the models are made with the view.
#include <memory>
#include <set>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include "ui/lotteryresult/history_model.h"
#include "ui/mainwindow/draw_results/draw_results_page.h"
#include "ui/mainwindow/odds/odds_page.h"
#include "ui/mainwindow/online_bet/online_bet_page.h"
#include "ui/mainwindow/records/reports_page.h"
#include "ui/mainwindow/system_config/page_system_config.h"

namespace vo28::ui::mainwindow {

class mainView;

struct PageFields {
  PageFields();
  ~PageFields();
  PageFields(const PageFields&) = delete;
  PageFields& operator=(const PageFields&) = delete;

  // --- home page ---
  QPointer<QCheckBox> creditScheduleCheck;
  QPointer<QLabel> creditSchedHintLbl;
  QPointer<QLabel> homeDrawIssueLbl, homeDrawCloseCountLbl, homeDrawOpenCountLbl, homeDrawPrevLbl, homeDrawPhaseLbl,
      homeDrawRightLbl;
  QPointer<QLineEdit> homeDrawSecEdit;
  QPointer<QComboBox> homeDrawTriggerCombo;
  QPointer<QPushButton> accountConnToggleBtn, accountBetToggleBtn;
  QPointer<QCheckBox> autoStartCheck, autoStopCheck;
  QPointer<QLineEdit> autoStartEdit, autoStopEdit;
  QPointer<QLabel> autoSchedHintLbl;
  QPointer<QGroupBox> currentIssueUnsettledGB;
  QPointer<QLineEdit> statsDayCutEdit;
  lotteryresult::HistoryModel* homeRecentDrawsModel = nullptr;

  // --- online bet, draw results, reports (their own records, declared in their folders) ---
  OnlineBetFields onlineBet;
  DrawResultsFields drawResults;
  ReportFields reports;

  // --- system configuration ---
  SystemConfigFields systemConfig;

  // --- followed users ---
  QPointer<QLineEdit> tgUserNameFilterEdit, tgUserUsernameFilterEdit, tgUserIDFilterEdit;
  QPointer<QLabel> tgUserSelectedLabel;
  QPointer<QLineEdit> mvNickFilterEdit, mvAccountFilterEdit, mvUserIDFilterEdit;
  QPointer<QLabel> mvUserSelectedLabel;

  // --- AI ---
  QPointer<QComboBox> aiPredictTypeCombo;
  // Holds the AI bet-plan section that the AI feature builds into the page.
  QPointer<QWidget> aiPlanSectionHost;

  // --- bet records ---
  QPointer<QLabel> simStatsSimLabel, simStatsRealLabel;
  QPointer<QPlainTextEdit> simRecordDetailEdit;

  // --- odds settings ---
  OddsSettingsFields odds;

 private:
  std::unique_ptr<lotteryresult::HistoryModel> homeRecentDrawsOwner_;
};

// Fills every page container of the window with its widgets.
void buildPages(mainView& v);

void buildHomePage(mainView& v, QWidget* page);
void buildTGUserPage(mainView& v, QWidget* page);
void buildMVUserPage(mainView& v, QWidget* page);
void buildFollowReportPage(mainView& v, QWidget* page);
void buildAIPage(mainView& v, QWidget* page);
void buildBetRecordsPage(mainView& v, QWidget* page);
void buildAgentMemberPage(mainView& v, QWidget* page);
void buildRandomBetPage(mainView& v, QWidget* page);

}  // namespace vo28::ui::mainwindow
