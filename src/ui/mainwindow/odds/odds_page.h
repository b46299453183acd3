#pragma once
// The odds-settings page as the shell sees it: its widgets and table models (`mainView::odds`)
// and its builder. The handlers are the view's odds-settings methods (odds_settings.cpp): the
// refresh when the page is shown, the site sync, the column layout and the lottery combo that
// follows the chosen account (account_combos.cpp).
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

}  // namespace vo28::ui::mainwindow
