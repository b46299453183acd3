#pragma once
// The odds-settings page as the shell sees it: its widgets and table models (`mainView::odds`),
// its builder and the entry points the window calls (odds_settings.cpp, account_combos.cpp).
#include <memory>

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QTableView>

#include "ui/placebetparams/grid_model.h"

namespace vo28::ui::mainwindow {

class mainView;

struct OddsSettingsFields {
 private:
  std::unique_ptr<placebetparams::OddsViewModel> mainOwner_ = std::make_unique<placebetparams::OddsViewModel>();
  std::unique_ptr<placebetparams::OddsViewModel> singleOwner_ = std::make_unique<placebetparams::OddsViewModel>();

 public:
  // One of the account combos whose selection survives an account reload.
  QPointer<QComboBox> accountCombo;
  QPointer<QComboBox> lotteryCombo;
  QPointer<QLabel> countLabel, mainHint, singleHint;
  QPointer<QTableView> mainTV, singleTV;
  bool suppressChange = false;
  placebetparams::OddsViewModel* mainModel = mainOwner_.get();
  placebetparams::OddsViewModel* singleModel = singleOwner_.get();
};

void buildOddsSettingsPage(mainView& v, QWidget* page);

// UI thread. What the local odds store holds for the chosen account and lottery, both planes;
// the window calls it when the page is shown and after an account reload while it is shown.
void refreshOddsSettingsPage(mainView& v);
// UI thread. Syncs both planes from the site in the background, then refreshes and reports.
void runOddsSettingsWebSync(mainView& v);
// UI thread. The two tables' column widths; part of the window's layout pass.
void layoutOddsSettingsTableColumns(mainView& v);
// UI thread. The lottery combo follows the lottery type of the chosen account.
void matchOddsSettingsLotteryToAccount(mainView& v);

}  // namespace vo28::ui::mainwindow
