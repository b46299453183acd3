/*
 * Checks the place-bet grid models: SetRows emits exactly one modelReset, the column count stays
 * as constructed, and Value returns an empty string for any row or column outside the stored
 * cells, in both GridModel and OddsViewModel.
 */
#include "ui/placebetparams/grid_model.h"

#include <gtest/gtest.h>

using namespace vo28::ui::placebetparams;

TEST(PlaceBetModels, CellsOutOfRangeAreEmptyAndRowsReset) {
  GridModel g(12);
  int resets = 0;
  QObject::connect(&g, &QAbstractItemModel::modelReset, [&] { ++resets; });
  g.SetRows({{"a", "b"}});
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(g.rowCount(), 1);
  EXPECT_EQ(g.columnCount(), 12);
  EXPECT_EQ(g.Value(0, 1), "b");
  EXPECT_EQ(g.Value(0, 5), "");
  EXPECT_EQ(g.Value(3, 0), "");
  OddsViewModel o;
  o.SetRows({{"DX1", "大", "1.98"}});
  EXPECT_EQ(o.data(o.index(0, 2)).toString().toStdString(), "1.98");
  EXPECT_EQ(o.Value(0, 3), "");
}
