/*
 * Counts history report rows for the table, capped at INT_MAX.
 */
#include "ui/historyreport/model.h"

#include <climits>

namespace vo28::ui::historyreport {

int Model::RowCount() const { return Rows.size() > INT_MAX ? INT_MAX : static_cast<int>(Rows.size()); }

}  // namespace vo28::ui::historyreport
