// The account combos of the other pages: the odds settings page keeps its lottery combo on
// the lottery type of the chosen account.
#include "ui/mainwindow/shell/main_view.h"

namespace vo28::ui::mainwindow {

void mainView::matchOddsSettingsLotteryToAccount() {
  if (!odds.lotteryCombo || !odds.accountCombo) return;
  const int i = odds.accountCombo->currentIndex();
  if (i < 0 || i >= data->RowCount()) return;
  // The row holds the type's label; its code comes back through the label.
  const int want = rawLotteryTypeAt(i) == "JND28WEB" ? 1 : 0;
  if (odds.lotteryCombo->currentIndex() != want) odds.lotteryCombo->setCurrentIndex(want);
}

}  // namespace vo28::ui::mainwindow
