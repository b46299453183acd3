// The account combos of the other pages: the odds settings page keeps its lottery combo on
// the lottery type of the chosen account.
#include "ui/mainwindow/shell/main_view.h"

namespace vo28::ui::mainwindow {

void mainView::matchOddsSettingsLotteryToAccount() {
  if (!oddsSettingsLotteryCombo || !oddsSettingsAccountCombo) return;
  const int i = oddsSettingsAccountCombo->currentIndex();
  if (i < 0 || i >= data->RowCount()) return;
  // The row holds the type's label; its code comes back through the label.
  const int want = rawLotteryTypeAt(i) == "JND28WEB" ? 1 : 0;
  if (oddsSettingsLotteryCombo->currentIndex() != want) oddsSettingsLotteryCombo->setCurrentIndex(want);
}

}  // namespace vo28::ui::mainwindow
