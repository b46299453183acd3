// The AI page offscreen over a real database: its value analysis follows the account and
// lottery selection, and its auto-analysis loop runs only while the page is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPixmap>

#include <cstdlib>

#include "bootstrap/deps.h"
#include "db/db_testing.h"
#include "db/open.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/shell/main_view.h"

using namespace vo28;
using namespace vo28::ui::mainwindow;

namespace {

// Same single-QApplication helper as in the other UI tests.
QApplication& app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// Builds a real database with two JND282 accounts and their draws, then a window over it that uses
// a VirtualTime clock. TearDown shuts the view down and deletes its window before Deps and the
// database.
class AIPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    auto opened = db::Open(Context::Background(vt_), dir_.file("app.db"));
    ASSERT_TRUE(opened.ok()) << opened.err.message();
    handle_ = std::move(opened.value);
    // Deps is held by pointer so TearDown can destroy it before closing the handle.
    deps_ = std::make_unique<bootstrap::Deps>(*handle_, config::Defaults(), dir_.path().string());
    for (const char* name : {"ai-a", "ai-b"}) {
      model::Account a;
      a.Username = name;
      a.Password = "pw";
      a.URL = "https://member.invalid";
      a.LotteryType = "JND282";
      a.BetMode = "ai_strategy";
      auto id = deps_->Accounts.Insert(Context::Background(), a);
      ASSERT_TRUE(id.ok()) << id.err.message();
      ids_.push_back(id.value);
    }
    // 40 draws for the first account, 29 for the second.
    for (std::size_t k = 0; k < ids_.size(); ++k) {
      // 40 draws for the first account and 29 for the second, issues 3299000 upward. Only i == 39,
      // which only the first account reaches, gets "9,0,0"; every other draw is "1,1,1".
      for (int i = 0; i < (k == 0 ? 40 : 29); ++i) {
        exec("INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) VALUES (" +
             std::to_string(ids_[k]) + ", 'JND282', 'd', '" + std::to_string(3299000 + i) + "', 't', '" +
             (i == 39 ? std::string("9,0,0") : std::string("1,1,1")) + "')");
      }
    }
    // clock_ is handed to the view, so its timers run on virtual time instead of the wall clock.
    view_ = std::make_unique<mainView>(Context::Background(), ui::WindowDepsFrom(*deps_), false, clock_);
    ASSERT_FALSE(view_->buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
    ASSERT_FALSE(view_->reloadAccounts());
  }
  void TearDown() override {
    if (view_) {
      EXPECT_TRUE(view_->shutdown());
      delete view_->mw.data();
      view_.reset();
    }
    deps_.reset();
    if (handle_) handle_->Close();
  }
  // Writes straight into the same database file, bypassing Deps.
  void exec(const std::string& sql) { vo28::testing::RawExec(dir_.file("app.db"), sql); }
  // Finds the table row holding `id`, or -1 if there is none. The combo indices are assumed to
  // follow the table rows.
  int rowOf(std::int64_t id) {
    for (std::size_t i = 0; i < view_->data->Rows.size(); ++i)
      if (view_->data->Rows[i].ID == id) return static_cast<int>(i);
    return -1;
  }

  VirtualTime vt_, clock_;
  vo28::testing::TempDir dir_;
  std::unique_ptr<db::DB> handle_;
  std::unique_ptr<bootstrap::Deps> deps_;
  std::unique_ptr<mainView> view_;
  std::vector<std::int64_t> ids_;
};

TEST_F(AIPageTest, AnalysisFollowsTheSelectionAndTheLoopThePage) {
  auto* page = view_->aiPredict.get();
  ASSERT_NE(page, nullptr);
  view_->aiFields.accountCombo->setCurrentIndex(rowOf(ids_[0]));
  // Page 8 is the AI page; showing it starts the auto-analysis loop.
  view_->switchPage(8);
  EXPECT_TRUE(page->loopRunning());
  EXPECT_EQ(page->currentAccountID(), ids_[0]);
  // Saves a screenshot only when VO28_GRAB names a file.
  if (const char* shot = std::getenv("VO28_GRAB")) view_->mw->grab().save(QString::fromUtf8(shot));
  auto rows = page->rows();
  ASSERT_EQ(rows.size(), 43u);
  EXPECT_EQ(page->statsModel()->rowCount(), 43);
  // Row 10 is LHH_L. Its miss count is 0 and its count is 1, because only the newest draw,
  // "9,0,0", matches it.
  EXPECT_EQ(rows[10].Code, "LHH_L");
  EXPECT_EQ(rows[10].Miss, 0) << "the newest draw is a dragon";
  EXPECT_EQ(rows[10].Count, 1);
  // Row 11 never matches any of the 40 draws, so its miss count equals the number of draws.
  EXPECT_EQ(rows[11].Miss, 40) << "no tiger in the 40 draws";

  // 29 draws: no analysis.
  view_->aiFields.accountCombo->setCurrentIndex(rowOf(ids_[1]));
  // With 29 draws the page produces no rows at all, while 40 draws give the full 43.
  EXPECT_TRUE(page->rows().empty());
  // Another lottery type has no draws.
  view_->aiFields.accountCombo->setCurrentIndex(rowOf(ids_[0]));
  EXPECT_EQ(page->rows().size(), 43u);
  // Combo index 0 selects a lottery type for which no draws were inserted, so the rows become
  // empty.
  view_->aiFields.typeCombo->setCurrentIndex(0);
  EXPECT_TRUE(page->rows().empty());

  // The loop follows the page's visibility: it stops when another page is shown and starts again
  // when the AI page returns.
  view_->switchPage(0);
  EXPECT_FALSE(page->loopRunning()) << "hidden: the loop stops";
  view_->switchPage(8);
  EXPECT_TRUE(page->loopRunning());
}

}  // namespace
