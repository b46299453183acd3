#pragma once
// The pages' widget slots, table models and page state, as part of mainView (which derives
// from this record): one record per page, declared in the page's folder, held by name
// (`v.odds.mainTV`, `v.home.drawIssueLbl`). Widget slots stay empty until the page builders
// fill them; the models are made with the view.
#include "ui/mainwindow/ai/ai_page.h"
#include "ui/mainwindow/draw_results/draw_results_page.h"
#include "ui/mainwindow/followed_users/followed_user_pages.h"
#include "ui/mainwindow/home/home_page.h"
#include "ui/mainwindow/odds/odds_page.h"
#include "ui/mainwindow/online_bet/online_bet_page.h"
#include "ui/mainwindow/random_bet/page_random_bet.h"
#include "ui/mainwindow/records/bet_records_page.h"
#include "ui/mainwindow/records/reports_page.h"
#include "ui/mainwindow/system_config/page_system_config.h"

namespace vo28::ui::mainwindow {

class mainView;

struct PageFields {
  PageFields() = default;
  PageFields(const PageFields&) = delete;
  PageFields& operator=(const PageFields&) = delete;

  HomeFields home;
  OnlineBetFields onlineBet;
  DrawResultsFields drawResults;
  ReportFields reports;
  SystemConfigFields systemConfig;
  TGUserFields tgUserFields;
  MVUserFields mvUserFields;
  AIFields aiFields;
  BetRecordsFields betRecords;
  RandomBetFields randomBet;
  OddsSettingsFields odds;
};

// Fills every page container of the window with its widgets.
void buildPages(mainView& v);

}  // namespace vo28::ui::mainwindow
