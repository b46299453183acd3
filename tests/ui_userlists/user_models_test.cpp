/*
 * Tests the user-list table models. Checks are keyed by row ID, so they survive filtering,
 * reordering and removal of rows. The tests also cover how each column renders a row, and show
 * that the dialog's selected-list model keeps its own check set and resets once per refill. Each
 * test sets Rows directly and then drives the checking methods and the Qt view calls.
 */
#include <gtest/gtest.h>

#include "ui/mvuser/rows.h"
#include "ui/tguser/rows.h"

namespace vo28::ui {
namespace {

// Builds a row with only the ID and name set; every other field keeps its default.
tguser::Row tg(std::int64_t id, const char* name) {
  tguser::Row r;
  r.ID = id;
  r.FullName = name;
  return r;
}

TEST(TGUserModel, ChecksBelongToUsersNotPositions) {
  tguser::Model m;
  int calls = 0;
  m.OnCheckedChanged = [&] { ++calls; };
  std::vector<tguser::Row> all = {tg(1, "a"), tg(2, "b"), tg(3, "c")};
  m.Rows = all;
  m.SetChecked(1, true);
  m.SetChecked(2, true);
  EXPECT_EQ(calls, 2);
  // A filter hides user 2: still checked, counted by CheckedCount only.
  m.Rows = {all[0], all[2]};
  EXPECT_EQ(m.SelectedCount(), 1);
  EXPECT_EQ(m.CheckedCount(), 2);
  EXPECT_TRUE(m.IsIDChecked(2));
  // User 3 is shown, so it ends unchecked whatever it was before; hidden user 2 is spared.
  m.SetAllChecked(false);  // only the shown rows
  EXPECT_TRUE(m.IsIDChecked(2));
  EXPECT_FALSE(m.IsIDChecked(3));
  m.Rows = all;  // filter cleared, order changed
  std::reverse(m.Rows.begin(), m.Rows.end());
  EXPECT_TRUE(m.Checked(1));  // user 2 sits in the middle either way
  // Hidden user 2 was the only mark spared by the clear, so it is the only row picked out of the
  // full list.
  EXPECT_EQ(m.SelectedFrom(all), (std::vector<tguser::Row>{all[1]}));

  calls = 0;
  m.SetChecked(7, true);  // outside the list
  EXPECT_EQ(calls, 0);
  m.UncheckIDs({});
  EXPECT_EQ(calls, 0);
  // An empty ID list reports nothing, but any non-empty one reports once, even when nothing was
  // checked.
  m.UncheckIDs({42});  // not checked: still one report
  EXPECT_EQ(calls, 1);
  m.Rows.clear();
  m.SetAllChecked(true);  // no rows: one report
  EXPECT_EQ(calls, 2);
  // A user gone from the database keeps its mark until unchecked by id or cleared.
  EXPECT_TRUE(m.IsIDChecked(2));
  m.ClearChecked();
  EXPECT_EQ(m.CheckedCount(), 0);
  EXPECT_EQ(calls, 3);
}

TEST(TGUserModel, CellsAndTheQtView) {
  tguser::Model m;
  model::TGUser u;
  u.ID = 9;
  u.TGUserID = 7001;
  u.FullName = "张三";
  u.Username = "zs";
  u.USDTBalance = "12.5";
  u.BetMode = " REVERSE ";
  u.BetRatio = "50";
  u.BetEnabled = 1;
  u.CreatedAtRaw = "2026-01-01 00:00:00";
  m.Rows = {tguser::RowFromUser(u)};
  std::vector<std::string> cells;
  // Column 0 is the checkbox and column 9 lies past columnCount, so both render empty.
  for (int c = 0; c < 10; ++c) cells.push_back(m.Value(0, c));
  EXPECT_EQ(cells, (std::vector<std::string>{"", "张三", "zs", "7001", "12.5", "反投", "50%", "开启",
                                             "2026-01-01 00:00:00", ""}));
  // Row 1 does not exist, so it renders empty.
  EXPECT_EQ(m.Value(1, 1), "");
  EXPECT_EQ(m.columnCount(), 9);
  QModelIndex box = m.index(0, 0);
  EXPECT_TRUE(m.flags(box) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(m.setData(box, Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(m.IsIDChecked(9));
  EXPECT_EQ(m.data(box, Qt::CheckStateRole).toInt(), Qt::Checked);
  u.BetMode = "";
  u.BetRatio = "";
  u.BetEnabled = 0;
  // Empty fields fall back to defaults: mode 跟投, ratio 1%, and disabled shows 关闭.
  auto r = tguser::RowFromUser(u);
  EXPECT_EQ(r.BetMode, "跟投");
  EXPECT_EQ(r.BetRatio, "1%");
  EXPECT_EQ(r.BetStatus, "关闭");
}

TEST(MVUserModel, NicknameBeforeAccountAndTheSelectedList) {
  model::MVUser u;
  u.UserID = 21;
  u.Account = "acc";
  u.NickName = "nick";
  u.TGAccount = "@t";
  u.Balance = "3";
  u.BetRatio = "80%";
  mvuser::Row r = mvuser::RowFromUser(u);
  mvuser::Model m;
  m.Rows = {r};
  EXPECT_EQ(m.Value(0, 1), "nick");
  EXPECT_EQ(m.Value(0, 2), "acc");
  EXPECT_EQ(m.Value(0, 3), "@t");
  // A ratio that already carries % is shown as given.
  EXPECT_EQ(m.Value(0, 6), "80%");

  mvuser::SelectedListModel sel;
  int resets = 0;
  QObject::connect(&sel, &QAbstractItemModel::modelReset, [&] { ++resets; });
  sel.ResetChecked({r});
  EXPECT_TRUE(sel.Checked(0));
  sel.SetChecked(0, false);
  EXPECT_FALSE(sel.Checked(0));
  EXPECT_FALSE(m.IsIDChecked(21));  // the dialog's set is its own
  sel.ResetChecked({});
  EXPECT_EQ(sel.RowCount(), 0);
  // One reset per ResetChecked call, including the empty one.
  EXPECT_EQ(resets, 2);
}

}  // namespace
}  // namespace vo28::ui
