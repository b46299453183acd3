#include "ui/lotteryresult/history_model.h"

#include <climits>

namespace vo28::ui::lotteryresult {

int HistoryModel::RowCount() const { return Rows.size() > INT_MAX ? INT_MAX : static_cast<int>(Rows.size()); }

}  // namespace vo28::ui::lotteryresult
