#pragma once
// The random-bet page: one account's bet plan at a time. The account combo picks the account,
// the form (random_bet_form.h) shows its plan, "保存到账号" checks and stores it, and the
// martingale group's reset button and level label work on the account's stored martingale
// state. UI thread only.
#include <cstdint>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QWidget>

#include "ui/mainwindow/random_bet/random_bet_form.h"

namespace vo28::ui::mainwindow {

class mainView;

// The page's account combo and the form's check-box slots (`mainView::randomBet`).
struct RandomBetFields {
  // One of the account combos whose selection survives an account reload.
  QPointer<QComboBox> accountCombo;
  bool suppressAccount = false;
  // The form's boxes (28 sums, 11 special codes, one per single-ball code).
  std::vector<QPointer<QCheckBox>> mainChecks, specChecks, singleChecks;
};

void buildRandomBetPage(mainView& v, QWidget* page);

class RandomBetPage {
 public:
  explicit RandomBetPage(mainView& v);

  void build(QWidget* page);
  // The page was shown: the combo refilled with the first account selected, then a reload.
  void refresh();
  void onAccountChanged();
  void reload();
  void save();
  void resetMartingale();
  // The level label for the account's state of the current mode; nothing for an id below 1.
  void refreshLevelLabel(std::int64_t accountID);
  // Inputs of the level text changed: the label follows the selected account.
  void onLevelInputsChanged();

  RandomBetForm form;

 private:
  // The account id of the combo's row; 0 when the combo names no row.
  std::int64_t selectedAccountID() const;
  mainView& v_;
};

}  // namespace vo28::ui::mainwindow
