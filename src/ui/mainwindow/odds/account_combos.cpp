// The account combos of the other pages: the odds settings page keeps its lottery combo on
// the lottery type of the chosen account.
#include "ui/mainwindow/odds/odds_page.h"
#include "ui/mainwindow/shell/main_view.h"

namespace vo28::ui::mainwindow {

void matchOddsSettingsLotteryToAccount(mainView& v) {
  if (!v.odds.lotteryCombo || !v.odds.accountCombo) return;
  const int i = v.odds.accountCombo->currentIndex();
  if (i < 0 || i >= v.data->RowCount()) return;
  // The row holds the type's label; its code comes back through the label.
  const int want = v.rawLotteryTypeAt(i) == "JND28WEB" ? 1 : 0;
  if (v.odds.lotteryCombo->currentIndex() != want) v.odds.lotteryCombo->setCurrentIndex(want);
}

}  // namespace vo28::ui::mainwindow
