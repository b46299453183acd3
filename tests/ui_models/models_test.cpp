// The table models over the parsed rows, seen through the toolkit's model interface.

#include <QApplication>
#include <QTableView>

#include <gtest/gtest.h>

#include "ui/betchecked/model.h"
#include "ui/historyreport/model.h"
#include "ui/lotteryresult/history_model.h"
#include "ui/unsettled/model.h"

namespace vo28::ui {
namespace {

// Builds the one QApplication on the first call and hands it back on later ones; argc and argv are
// static because QApplication keeps using them after its constructor returns. Each test calls this
// before it creates a model.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_ui_models";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Counts the emissions of one signal of a model.
class Spy {
 public:
  // The lambda takes no arguments, so the same constructor works for signals of any signature.
  // Connecting with ctx_ as the context ties the connection to this Spy and drops it when the Spy
  // is destroyed.
  template <class Signal>
  Spy(QAbstractItemModel* m, Signal signal) {
    QObject::connect(m, signal, &ctx_, [this] { ++n_; });
  }
  int count() const { return n_; }

 private:
  // Only the connection context; it receives no signals itself.
  QObject ctx_;
  int n_ = 0;
};

// A missing cell gives an invalid QVariant, whose string form is empty, so out-of-range cells
// compare equal to "".
QString Cell(const QAbstractItemModel& m, int row, int col) { return m.data(m.index(row, col)).toString(); }

TEST(HistoryModel, ShowsParsedDrawsAndPublishesOnlyWhenTheOwnerDoes) {
  App();
  lotteryresult::HistoryModel m;
  // The spies are made before any rows are set, so every count below covers all of the model's
  // emissions.
  Spy reset(&m, &QAbstractItemModel::modelReset);
  Spy inserted(&m, &QAbstractItemModel::rowsInserted);
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_EQ(m.columnCount(), 11);

  auto parsed = siterows::lotteryresult::ParseRowsFromJSON(R"([{"issue":"2","OpenResult":"4,4,5"}])");
  ASSERT_TRUE(parsed.ok());
  // The reset is bracketed by the Begin and End calls, so one modelReset is counted and no
  // rowsInserted.
  m.BeginRowsReset();
  m.Rows = parsed.value;
  m.EndRowsReset();
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(m.rowCount(), 1);
  EXPECT_EQ(Cell(m, 0, 0), "2");
  EXPECT_EQ(Cell(m, 0, 9), QString::fromUtf8("小单和"));

  // One new draw comes in at the top.
  auto next = siterows::lotteryresult::RowFromPersisted("3", "", "9,9,9", "");
  ASSERT_TRUE(next);
  // Insert bracketing at row 0 emits rowsInserted once and no reset; the older draw "2" moves down
  // to row 1.
  m.BeginRowsInserted(0, 0);
  m.Rows.insert(m.Rows.begin(), *next);
  m.EndRowsInserted();
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(Cell(m, 0, 10), QString::fromUtf8("豹子"));
  EXPECT_EQ(Cell(m, 1, 0), "2");

  // The owner may change the rows without publishing; the model stays quiet.
  m.Rows.clear();
  // Clearing Rows directly emits nothing, yet Value and data read the live vector: row 0 is now
  // out of range, and so are row -1 and column 11 (one past the 11 columns).
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(m.Value(0, 0), "");
  EXPECT_EQ(m.Value(-1, 0), "");
  EXPECT_EQ(m.Value(0, 11), "");
  // index(5, 0) lies past rowCount and is invalid, so data() returns an invalid QVariant.
  EXPECT_FALSE(m.data(m.index(5, 0)).isValid());
}

TEST(BetListModels, ShowEightColumnsOfTheirRows) {
  App();
  betchecked::Model settled;
  unsettled::Model open;
  auto s = siterows::betchecked::ParseGetBetCheckedJSON(R"({"betList":[{"OrderNo":"S1","Result":"5"}],"sum":{"count":1}})");
  auto u = siterows::unsettled::ParseGetUncheckBetListJSON(R"({"betList":[{"OrderNo":"U1","LotteryType":"JND282"}]})");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(u.ok());
  settled.BeginRowsReset();
  settled.Rows = s.value.Rows;
  settled.EndRowsReset();
  open.BeginRowsReset();
  open.Rows = u.value.Rows;
  open.EndRowsReset();
  EXPECT_EQ(settled.columnCount(), 8);
  // One parsed bet plus a trailing total row built from "sum" gives 2 rows. The unsettled answer
  // has no "sum", and its total row shows a count of 0.
  EXPECT_EQ(settled.rowCount(), 2);
  EXPECT_EQ(Cell(settled, 0, 0), "S1");
  EXPECT_EQ(Cell(settled, 0, 7), "5");
  EXPECT_EQ(Cell(settled, 1, 4), QString::fromUtf8("总计：1 笔"));
  EXPECT_EQ(Cell(open, 0, 2), "JND282");
  EXPECT_EQ(Cell(open, 1, 4), QString::fromUtf8("累计：0 笔"));
  // Column 8 is one past the last of the 8 columns.
  EXPECT_EQ(settled.Value(0, 8), "");

  // Made after the resets, so it counts only the emission from PublishRowChanged.
  Spy changed(&settled, &QAbstractItemModel::dataChanged);
  settled.Rows[0].Result = "6";
  // The row is edited in place first; the model then announces row 0, and the cell reads the new
  // "6".
  settled.PublishRowChanged(0);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(Cell(settled, 0, 7), "6");
}

TEST(HistoryReportModel, WorksUnderATableView) {
  App();
  historyreport::Model m;
  auto parsed = siterows::historyreport::ParseRowsFromJSON(R"({"list":[{"Date":"05-01","Result":"-5"}],"total":{"Result":"-5"}})");
  ASSERT_TRUE(parsed.ok());
  QTableView view;
  // The view is attached before the reset, so it has to follow the model only through its signals.
  view.setModel(&m);
  m.BeginRowsReset();
  m.Rows = parsed.value;
  m.EndRowsReset();
  EXPECT_EQ(m.columnCount(), 6);
  // One list row plus the total row built from "total".
  EXPECT_EQ(view.model()->rowCount(), 2);
  EXPECT_EQ(Cell(m, 1, 0), QString::fromUtf8("总计"));
  EXPECT_EQ(Cell(m, 1, 5), "-5");
  EXPECT_EQ(Cell(m, 0, 6), "");
  // Removing row 0 through the Begin/End pair leaves only the total row, and the view's count
  // follows.
  m.BeginRowsRemoved(0, 0);
  m.Rows.erase(m.Rows.begin());
  m.EndRowsRemoved();
  EXPECT_EQ(view.model()->rowCount(), 1);
}

}  // namespace
}  // namespace vo28::ui
