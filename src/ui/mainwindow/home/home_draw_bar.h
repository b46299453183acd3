#pragma once
// The home page's draw bar and recent draws as the shell sees them: the seconds-before-close
// editor (its rule, its load and save) and the recent draws table of the current row's account.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "siterows/lotteryresult.h"

namespace vo28::ui::mainwindow {

class mainView;

// The seconds typed on the home page: an integer from 1 to 120, else none.
std::optional<int> typedBetBeforeCloseSec(std::string_view typed);

// UI thread. The editor from the store (5 when nothing is stored), at window start.
void loadBetBeforeCloseSecondsFromDB(mainView& v);
// UI thread. The draw bar's save button: the seconds, then the trigger mode.
void saveBetBeforeCloseSeconds(mainView& v);
// Any task. The stored seconds an automatic bet uses.
int betBeforeCloseSecondsForAutoBet(mainView& v, const Context& c);
// UI thread. The recent draws table from the current row's account (the first row without one).
void refreshHomeRecentDraws(mainView& v);
// Any task. The newest 30 stored draws with a result of the account and lottery type code.
std::vector<siterows::lotteryresult::Row> loadHomeRecentDrawsData(mainView& v, std::int64_t account,
                                                                  const std::string& lottery_type);

}  // namespace vo28::ui::mainwindow
