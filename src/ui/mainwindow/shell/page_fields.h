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

#include "ui/betchecked/model.h"
#include "ui/historyreport/model.h"
#include "ui/lotteryresult/history_model.h"
#include "ui/placebetparams/grid_model.h"
#include "ui/unsettled/model.h"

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

  // --- online bet ---
  QPointer<QComboBox> settingsOnlineBetTypeCombo;
  QPointer<QTableView> settingsSingleTV;
  std::string settingsLotteryType;
  std::string settingsBetMode = "main";
  bool suppressSettingsOnlineBetTypeCombo = false;
  placebetparams::GridModel* settingsHZModel = nullptr;
  placebetparams::GridModel* settingsSpecialModel = nullptr;
  placebetparams::GridModel* settingsSingleModel = nullptr;

  // --- draw results ---
  QPointer<QComboBox> lotteryTypeCombo;
  lotteryresult::HistoryModel* lotteryHistoryModel = nullptr;

  // --- history report, settled today, unsettled ---
  QPointer<QComboBox> reportLotteryCombo;
  historyreport::Model* reportModel = nullptr;
  QPointer<QLabel> settledPageLbl;
  betchecked::Model* settledModel = nullptr;
  QPointer<QLabel> recentIssueLabel, recentIssuePageLabel;
  QPointer<QPushButton> recentIssuePrevBtn, recentIssueNextBtn;
  QPointer<QTableView> recentIssueTV;
  unsettled::Model* unsettledModel = nullptr;

  // --- system configuration ---
  QPointer<QLineEdit> tgAPIURLEdit, tgAPIIDEdit, tgAPIKeyEdit, tgBotIDEdit;
  QPointer<QLineEdit> mvAPIURLEdit, mvAPIIDEdit, mvAPIKeyEdit, mvGameCodeEdit;
  QPointer<QLineEdit> betMaxTotalEdit;
  QPointer<QCheckBox> betScaleToLimitCheck;
  QPointer<QLineEdit> dataDirEdit;
  QPointer<QLineEdit> aiURLEdit, aiAPIKeyEdit;
  QPointer<QComboBox> aiModelCombo;
  QPointer<QLineEdit> simToRealEdit;
  QPointer<QCheckBox> simToRealAutoCheck;
  // Shows that the stored settings could not be read; saves stay refused until they were.
  QPointer<QLabel> systemConfigLoadLbl;
  bool systemConfigLoaded = false;
  // Stored keys that exist but cannot be revealed here (another data-protection key): shown
  // empty; a save writes them only when a new value was typed.
  std::set<std::string> systemConfigUnreadable;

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
  QPointer<QComboBox> oddsSettingsLotteryCombo;
  QPointer<QLabel> oddsSettingsCountLabel, oddsSettingsMainHint, oddsSettingsSingleHint;
  placebetparams::OddsViewModel* oddsSettingsMainModel = nullptr;
  placebetparams::OddsViewModel* oddsSettingsSingleModel = nullptr;

 private:
  std::unique_ptr<placebetparams::GridModel> settingsHZOwner_, settingsSpecialOwner_, settingsSingleOwner_;
  std::unique_ptr<placebetparams::OddsViewModel> oddsSettingsMainOwner_, oddsSettingsSingleOwner_;
  std::unique_ptr<lotteryresult::HistoryModel> homeRecentDrawsOwner_, lotteryHistoryOwner_;
  std::unique_ptr<historyreport::Model> reportOwner_;
  std::unique_ptr<betchecked::Model> settledOwner_;
  std::unique_ptr<unsettled::Model> unsettledOwner_;
};

// Fills every page container of the window with its widgets.
void buildPages(mainView& v);

void buildHomePage(mainView& v, QWidget* page);
void buildOnlineBetPage(mainView& v, QWidget* page);
void buildDrawResultsPage(mainView& v, QWidget* page);
void buildHistoryReportPage(mainView& v, QWidget* page);
void buildSettledPage(mainView& v, QWidget* page);
void buildUnsettledPage(mainView& v, QWidget* page);
void buildSystemConfigPage(mainView& v, QWidget* page);
void buildTGUserPage(mainView& v, QWidget* page);
void buildMVUserPage(mainView& v, QWidget* page);
void buildFollowReportPage(mainView& v, QWidget* page);
void buildAIPage(mainView& v, QWidget* page);
void buildBetRecordsPage(mainView& v, QWidget* page);
void buildOddsSettingsPage(mainView& v, QWidget* page);
void buildAgentMemberPage(mainView& v, QWidget* page);
void buildRandomBetPage(mainView& v, QWidget* page);

}  // namespace vo28::ui::mainwindow
