// The followed-user pages through their widgets, offscreen, over a real database and the
// fake platforms.
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QMouseEvent>
#include <thread>

#include "bootstrap/deps.h"
#include "db/db_testing.h"
#include "db/open.h"
#include "kit/fake_platform.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

using namespace vo28;
using namespace vo28::ui::mainwindow;

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

class UserPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    auto opened = db::Open(Context::Background(vt_), dir_.file("app.db"));
    ASSERT_TRUE(opened.ok()) << opened.err.message();
    handle_ = std::move(opened.value);
    deps_ = std::make_unique<bootstrap::Deps>(*handle_, config::Defaults(), dir_.path().string());
    std::vector<model::TGUser> users;
    const char* names[] = {"Alice", "bob", "Carol", "dave", "Eve"};
    for (int i = 0; i < 5; ++i) {
      model::TGUser u;
      u.ID = i + 1;
      u.BotID = 1;
      u.TGUserID = 7000 + i;
      u.FullName = names[i];
      u.Username = std::string("u") + names[i];
      users.push_back(u);
    }
    ASSERT_FALSE(deps_->TGUsers.UpsertMany(Context::Background(), users));
    exec("UPDATE tg_users SET bet_ratio = '5', bet_enabled = 1 WHERE id IN (2, 4)");
    exec("UPDATE tg_users SET bet_mode = 'reverse', bet_ratio = '5' WHERE id = 3");
    view_ = std::make_unique<mainView>(Context::Background(), ui::WindowDepsFrom(*deps_), false);
    ASSERT_FALSE(view_->buildWindow(computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
    page_ = view_->tgUsers.get();
    page_->box = [this](const std::string& t, const std::string& x, bool) { boxes_.push_back(t + ":" + x); };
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
  void exec(const std::string& sql) { vo28::testing::RawExec(dir_.file("app.db"), sql); }
  std::string q(const std::string& sql) { return vo28::testing::RawQuery(dir_.file("app.db"), sql); }
  QTableView* table() { return view_->tgUserFields.table; }
  std::vector<std::string> column(int c) {
    std::vector<std::string> out;
    auto* m = table()->model();
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, c).data().toString().toStdString());
    return out;
  }
  QPushButton* button(const char* text) {
    for (auto* b : view_->pages[7]->findChildren<QPushButton*>()) {
      if (b->text() == QString::fromUtf8(text)) return b;
    }
    return nullptr;
  }
  void clickHeader(int c) { emit table()->horizontalHeader()->sectionClicked(c); }
  std::string title(int c) { return table()->model()->headerData(c, Qt::Horizontal).toString().toStdString(); }
  void clickCell(int row, int col) {
    QRect r = table()->visualRect(table()->model()->index(row, col));
    QPointF at(r.center());
    QMouseEvent press(QEvent::MouseButtonPress, at, table()->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table()->viewport(), &press);
  }

  static void wait20() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  VirtualTime vt_;
  vo28::testing::TempDir dir_;
  std::unique_ptr<db::DB> handle_;
  std::unique_ptr<bootstrap::Deps> deps_;
  std::unique_ptr<mainView> view_;
  FollowedUserPage* page_ = nullptr;
  std::vector<std::string> boxes_;
};

TEST_F(UserPagesTest, ListsFiltersAndOrdersByHeaderClicks) {
  view_->switchPage(7);
  table()->resize(1000, 400);
  EXPECT_EQ(column(1), (std::vector<std::string>{"Eve", "dave", "Carol", "bob", "Alice"}));  // newest id first
  EXPECT_EQ(column(6), (std::vector<std::string>{"1%", "5%", "5%", "5%", "1%"}));
  EXPECT_EQ(view_->tgUserFields.selectedLabel->text().toStdString(), "已选 0 / 总数 5\xE3\x80\x80｜\xE3\x80\x80默认顺序（点表头可切换）");

  // State filter "on", ratio high to low, then mode with followers first.
  clickHeader(7);
  EXPECT_EQ(column(1), (std::vector<std::string>{"dave", "bob"}));
  EXPECT_EQ(title(7), "状态 ●仅开启");
  clickHeader(7);
  clickHeader(7);  // back to all
  clickHeader(6);
  EXPECT_EQ(title(6), "投注比例 ▼高→低");
  clickHeader(5);
  EXPECT_EQ(column(1), (std::vector<std::string>{"dave", "bob", "Carol", "Eve", "Alice"}));
  EXPECT_EQ(page_->headerState(), "|desc|follow_first");

  // A name filter, case ignored; the Enter key applies it.
  view_->tgUserFields.nameFilterEdit->setText("A");
  emit view_->tgUserFields.nameFilterEdit->returnPressed();
  EXPECT_EQ(column(1), (std::vector<std::string>{"dave", "Carol", "Alice"}));
  button("重置")->click();
  EXPECT_EQ(column(1).size(), 5u);
}

TEST_F(UserPagesTest, ChecksSurviveFiltersAndBatchEditsTouchOnlyShownRows) {
  view_->switchPage(7);
  table()->resize(1000, 400);
  // Check everyone by the header of column 0, then filter to two users.
  clickHeader(0);
  EXPECT_EQ(title(0), "☑");
  view_->tgUserFields.nameFilterEdit->setText("a");
  button("查询")->click();  // dave, Carol, Alice
  table()->model()->setData(table()->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_NE(view_->tgUserFields.selectedLabel->text().toStdString().find("已选 4 / 总数 3"), std::string::npos);
  button("批量反投")->click();
  EXPECT_EQ(boxes_.back(), "提示:设置成功：已将选中用户批量设置为反投。");
  EXPECT_EQ(q("SELECT id, bet_mode FROM tg_users ORDER BY id"), "1|reverse\n2|follow\n3|reverse\n4|follow\n5|follow");

  // Batch ratio through the number dialog, normalised.
  page_->askNumber = [](const QString& caption, const std::string& init) {
    EXPECT_EQ(caption.toStdString(), "批量设置投注比例(%)");
    EXPECT_EQ(init, "1");
    return ui::DialogResult{"-2", true, {}};
  };
  button("批量比例")->click();
  EXPECT_EQ(boxes_.back(), "提示:设置成功：已将选中用户批量设置为 1%。");

  // Nothing checked among the shown rows.
  clickHeader(0);  // not all shown checked: check them all
  EXPECT_EQ(title(0), "☑");
  clickHeader(0);  // all shown checked: uncheck them all; hidden checks stay
  EXPECT_NE(view_->tgUserFields.selectedLabel->text().toStdString().find("已选 2 / 总数 3"), std::string::npos);
  button("批量开启")->click();
  EXPECT_EQ(boxes_.back(), "提示:请先勾选 TG User 后再批量设置。");
  EXPECT_EQ(q("SELECT COUNT(*) FROM tg_users WHERE bet_enabled = 1"), "2");
}

TEST_F(UserPagesTest, CellEditsWriteAllThreeSettings) {
  view_->switchPage(7);
  table()->resize(1000, 400);
  // Carol (row 2): reverse, 5%, off. Editing the state keeps mode and ratio as shown.
  page_->choose = [](const QString& caption, const std::vector<std::string>&, const std::map<std::string, std::string>&,
                     const std::string& current) {
    EXPECT_EQ(caption.toStdString(), "状态");
    EXPECT_EQ(current, "0");
    return ui::DialogResult{"1", true, {}};
  };
  clickCell(2, 7);
  EXPECT_EQ(q("SELECT bet_mode, bet_ratio, bet_enabled FROM tg_users WHERE id = 3"), "reverse|5%|1");
  page_->askNumber = [](const QString&, const std::string& init) {
    EXPECT_EQ(init, "5%");
    return ui::DialogResult{"2.5", true, {}};
  };
  clickCell(2, 6);
  EXPECT_EQ(q("SELECT bet_ratio FROM tg_users WHERE id = 3"), "2.5");
  EXPECT_EQ(column(6)[2], "2.5%");
  // A cancelled dialog changes nothing.
  page_->askNumber = [](const QString&, const std::string&) { return ui::DialogResult{}; };
  clickCell(2, 6);
  EXPECT_EQ(q("SELECT bet_ratio FROM tg_users WHERE id = 3"), "2.5");
}

TEST_F(UserPagesTest, SyncRunsWhileShownAndNeverOverwritesFollowSettings) {
  testkit::FakePlatform bot(testkit::FakePlatform::Kind::Bot, "id", "key");
  for (auto [k, v] : {std::pair<const char*, std::string>{"tg_api_url", bot.BaseURL()}, {"tg_api_id", "id"},
                      {"tg_api_key", "key"}, {"tg_bot_id", "1"}}) {
    ASSERT_FALSE(deps_->AppSettings.Set(Context::Background(), k, v));
  }
  // The fake lists users 1 and 2 (ids 1, 2): their follow settings must stay.
  view_->switchPage(7);
  EXPECT_TRUE(page_->syncRunning());
  for (int i = 0; i < 200 && bot.CallsTo(testkit::FakePlatform::kUsersPath).empty(); ++i) wait20();
  ASSERT_FALSE(bot.CallsTo(testkit::FakePlatform::kUsersPath).empty());
  for (int i = 0; i < 200 && q("SELECT COUNT(*) FROM tg_users WHERE sync_at <> '' AND full_name = '用户0'") != "1"; ++i) {
    wait20();
  }
  EXPECT_EQ(q("SELECT id, full_name, bet_ratio, bet_enabled FROM tg_users WHERE id IN (1, 2) ORDER BY id"),
            "1|用户0|1|0\n2|用户1|5|1");
  view_->switchPage(0);
  EXPECT_FALSE(page_->syncRunning());
  EXPECT_FALSE(view_->mvUsers->syncRunning());
}

TEST_F(UserPagesTest, SelectedListUnchecksAndClears) {
  view_->switchPage(7);
  table()->resize(1000, 400);
  button("已选列表")->click();
  EXPECT_EQ(boxes_.back(), "提示:当前没有勾选任何 TG 用户。");
  for (int r : {0, 1, 2}) table()->model()->setData(table()->model()->index(r, 0), Qt::Checked, Qt::CheckStateRole);
  std::string seen;
  page_->onSelectedListShown = [&](QWidget* dlg) {
    seen = dlg->windowTitle().toStdString();
    auto* t = dlg->findChild<QTableView*>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->model()->rowCount(), 3);
    // Keep Eve (row 0) checked on the page: uncheck her in the dialog, take the other two off.
    t->model()->setData(t->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    for (auto* b : dlg->findChildren<QPushButton*>()) {
      if (b->text() == QStringLiteral("取消勾选已选")) b->click();
    }
    EXPECT_EQ(dlg->windowTitle().toStdString(), "已选列表（1）");
    EXPECT_EQ(t->model()->rowCount(), 1);
  };
  button("已选列表")->click();
  EXPECT_EQ(seen, "已选列表（3）");
  EXPECT_NE(view_->tgUserFields.selectedLabel->text().toStdString().find("已选 1 / 总数 5"), std::string::npos);

  page_->onSelectedListShown = [&](QWidget* dlg) {
    for (auto* b : dlg->findChildren<QPushButton*>()) {
      if (b->text() == QStringLiteral("清空已选")) b->click();
    }
  };
  button("已选列表")->click();
  EXPECT_NE(view_->tgUserFields.selectedLabel->text().toStdString().find("已选 0 / 总数 5"), std::string::npos);
}

TEST_F(UserPagesTest, PartnerPageKeepsItsOwnChecksAndOrders) {
  model::MVUser a, b;
  a.UserID = 12;
  a.Account = "acc12";
  a.NickName = "n12";
  b.UserID = 1203;
  b.Account = "acc1203";
  ASSERT_FALSE(deps_->MVUsers.UpsertMany(Context::Background(), {a, b}));
  view_->switchPage(12);
  auto* t = view_->mvUserFields.table.data();
  t->resize(1000, 400);
  EXPECT_EQ(t->model()->rowCount(), 2);
  EXPECT_EQ(t->model()->index(0, 2).data().toString().toStdString(), "acc1203");
  view_->mvUserFields.userIDFilterEdit->setText("12");
  emit view_->mvUserFields.userIDFilterEdit->returnPressed();
  EXPECT_EQ(t->model()->rowCount(), 2);  // 12 and 1203 both contain 12
  emit t->horizontalHeader()->sectionClicked(6);
  EXPECT_EQ(view_->mvUsers->headerState(), "|desc|");
  EXPECT_EQ(page_->headerState(), "||");
  emit t->horizontalHeader()->sectionClicked(0);
  EXPECT_NE(view_->mvUserFields.selectedLabel->text().toStdString().find("已选 2 / 总数 2"), std::string::npos);
  EXPECT_EQ(page_->model()->rowCount() == 0 ? 0 : 1, 0);  // the TG page was never shown: no rows, no checks
}

TEST_F(UserPagesTest, FollowReportPairsSourceAndOwnOrders) {
  exec("INSERT INTO accounts (id, username, password, url, bet_mode) VALUES (1, 'acc1', 'pw', 'https://a', 'tg_bet');"
       "INSERT INTO external_bet_orders (source, platform_user_id, account, issue, local_issue, order_no, dedupe_key, "
       "play_type, play_subtype, bet_amount) VALUES "
       "('tg', 7002, 'x', '500', '500', '1', 'no:1', '两面', '大', '30'),"
       "('mv', 21, 'y', '500', '500', '2', 'no:2', '两面', '小', '8'),"
       "('tg', 7001, 'x', '499', '499', '3', 'no:3', '两面', '大', '5');"
       "INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, bet_env, amount, odds) VALUES "
       "(1, 'JND282', '500', 'DX2', 'real', '15', '1.9'), (1, 'JND282', '500', 'DX1', 'sim', '99', '1.9');");
  auto* rep = view_->followReport.get();
  ASSERT_NE(rep, nullptr);
  view_->switchPage(13);
  EXPECT_TRUE(rep->autoRunning());
  auto* pairs = rep->pairModel();
  for (int i = 0; i < 250 && pairs->rowCount() == 0; ++i) wait20();
  auto* sum = rep->summaryModel();
  ASSERT_EQ(sum->rowCount(), 3);
  auto cell = [](QAbstractItemModel* m, int r, int c) { return m->index(r, c).data().toString().toStdString(); };
  // Both platforms on issue 500: two upper rows; the newest issue first.
  EXPECT_EQ(cell(sum, 0, 0) + cell(sum, 0, 1) + cell(sum, 1, 0) + cell(sum, 1, 1) + cell(sum, 2, 0),
            "500岚峪投注500TG投注499");
  EXPECT_EQ(cell(sum, 1, 3), "跟投 0 / 反投 1");
  EXPECT_EQ(cell(sum, 1, 6) + "|" + cell(sum, 1, 7), "1|15");  // the simulated order is not counted
  // Carol (7002) reverses: choosing the TG row shows her DX1 beside our DX2.
  auto tables = view_->pages[13]->findChildren<QTableView*>();
  ASSERT_EQ(tables.size(), 2);
  tables[0]->setCurrentIndex(tables[0]->model()->index(1, 0));
  for (int i = 0; i < 250 && cell(pairs, 0, 2) != "Carol"; ++i) wait20();
  ASSERT_EQ(pairs->rowCount(), 1);
  EXPECT_EQ(cell(pairs, 0, 2), "Carol");
  EXPECT_EQ(cell(pairs, 0, 5), "反投");
  EXPECT_EQ(cell(pairs, 0, 11), "小(DX2)");
  EXPECT_EQ(cell(pairs, 0, 12), "15");
  for (int i = 0; i < 100 && rep->hint().find("我们下") == std::string::npos; ++i) wait20();
  EXPECT_NE(rep->hint().find("期号 500：网站 1 人（跟投 0 人 / 反投 1 人）下 1 注共 30 元"), std::string::npos);
  view_->switchPage(0);
  EXPECT_FALSE(rep->autoRunning());
}

}  // namespace
