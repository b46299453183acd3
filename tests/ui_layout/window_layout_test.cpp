// The whole window at the size it opens with on two common screens, offscreen, with a few
// accounts, orders and followed users in a real database. Every page is shown in turn: the
// window keeps its size, stays on the screen, and the draw bar's texts, the page titles and
// the last columns of the order tables show whole. A picture of every page is saved under
// the build folder (page-renders/layout-*.png) for a look.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include "ui/homeorders/model.h"
#include "ui/mainwindow/home/home_orders.h"
#include "ui/mainwindow/shell/window_fit.h"
#include "ui_pages/pages_testing.h"
#include "ui_pages/window_on_db.h"

using namespace vo28;
using namespace vo28::testing;
using namespace vo28::ui::mainwindow;
namespace fs = std::filesystem;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

template <class F>
bool waitFor(F cond, std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    pump(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

// A screen's work area: the screen less a task bar of 40 pixels at 100 % scaling.
struct Screen {
  const char* name;
  int width, height;
};

std::string describe(const QLabel* l) {
  return l->text().toStdString() + " (" + std::to_string(l->contentsRect().width()) + " px for " +
         std::to_string(l->fontMetrics().horizontalAdvance(l->text())) + ")";
}

// A one-line label shows its whole text when its width holds the text's advance.
bool showsWhole(const QLabel* l) {
  return l->contentsRect().width() >= l->fontMetrics().horizontalAdvance(l->text());
}

int columnsWidth(const QTableView* t) {
  int sum = 0;
  for (int c = 0; c < t->horizontalHeader()->count(); ++c) {
    if (!t->isColumnHidden(c)) sum += t->columnWidth(c);
  }
  return sum;
}

class WindowLayoutTest : public WindowOnDatabase, public ::testing::WithParamInterface<Screen> {
 protected:
  windowFitInfo windowFit() const override {
    const Screen s = GetParam();
    return computeWindowFitInfoFor(1280, 800, 96, WorkArea{0, 0, s.width, s.height});
  }

  std::int64_t addAccount(const std::string& user, const std::string& mode, const std::string& env,
                          const std::string& status) {
    model::Account a;
    a.Username = user;
    a.Password = "secret";
    a.URL = "http://127.0.0.1:9/Member/Login";
    a.LotteryType = "JND282";
    a.Pan = "A";
    a.BetMode = mode;
    a.BetEnv = env;
    a.BetStatus = status;
    auto id = deps_->Accounts.Insert(Context::Background(vt_), a);
    EXPECT_TRUE(id.ok()) << id.err.message();
    return id.value;
  }
  void exec(const std::string& sql, const db::Args& args = {}) {
    auto r = db_->Exec(Context::Background(vt_), sql, args);
    ASSERT_TRUE(r.ok()) << r.err.message() << " " << sql;
  }
  void order(std::int64_t acc, const std::string& issue, const std::string& code, const std::string& amount) {
    exec("INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, amount, odds) "
         "VALUES (?, 'JND282', ?, ?, ?, '1.98')",
         {acc, issue, code, amount});
  }

  // Five accounts (one paused by hand), orders of the open and the previous issue, the
  // previous issue's draw, and three users on each followed-user page.
  void seed() {
    const std::int64_t ids[] = {addAccount("alice_2026", "random_bet", "real", "idle"),
                                addAccount("bob_tg_follow", "tg_bet", "sim", "idle"),
                                addAccount("carol", "mv_bet", "real", "paused"),
                                addAccount("dave_member", "member_592", "sim", "idle"),
                                addAccount("erin.ai", "ai_strategy", "real", "idle")};
    ASSERT_FALSE(deps_->AppSettings.Set(Context::Background(vt_), "bet_pause_reason:" + std::to_string(ids[2]),
                                        "手动点停止投注@10:23:45"));
    for (int i = 0; i < 5; ++i) {
      order(ids[i], "3299541", i % 2 ? "DX1" : "ZH7", std::to_string(10 + 5 * i));
      order(ids[i], "3299540", i % 2 ? "DS3" : "BZ4", std::to_string(100 + i));
    }
    exec("INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) "
         "VALUES (?, 'JND282', '2026-12-14', '3299540', '2026-12-14 10:00:00', '3,5,7')",
         {ids[0]});
    std::vector<model::TGUser> tg;
    std::vector<model::MVUser> mv;
    for (int i = 1; i <= 3; ++i) {
      model::TGUser t;
      t.ID = i;
      t.BotID = 1;
      t.TGUserID = 7000 + i;
      t.Username = "tg_user_" + std::to_string(i);
      t.FullName = "跟单用户" + std::to_string(i);
      t.USDTBalance = "1200.50";
      t.BetMode = i == 2 ? "reverse" : "follow";
      t.BetRatio = "100";
      t.BetEnabled = i != 3;
      tg.push_back(t);
      model::MVUser m;
      m.UserID = 8000 + i;
      m.Account = "mv_account_" + std::to_string(i);
      m.NickName = "岚峪用户" + std::to_string(i);
      m.TGAccount = "@mv" + std::to_string(i);
      m.Balance = "880.00";
      m.BetMode = "follow";
      m.BetRatio = "50";
      m.BetEnabled = 1;
      mv.push_back(m);
    }
    ASSERT_FALSE(deps_->TGUsers.UpsertMany(Context::Background(vt_), tg));
    ASSERT_FALSE(deps_->MVUsers.UpsertMany(Context::Background(vt_), mv));
  }

  void settle() {
    pump(20);
    v_->applyLayoutNow(false);
    pump(20);
  }

  void render(const std::string& name) {
    const char* bin = std::getenv("VO28_BINARY_DIR");
    fs::path out = fs::path(bin ? bin : ".") / "page-renders";
    fs::create_directories(out);
    ASSERT_TRUE(v_->mw->grab().save(QString::fromStdString((out / name).string()), "PNG")) << name;
  }

  void expectDrawBarWhole(const char* state) {
    for (QLabel* l : {v_->home.drawIssueLbl.data(), v_->home.drawCloseCountLbl.data(), v_->home.drawOpenCountLbl.data(),
                      v_->home.drawPrevLbl.data(), v_->home.drawPhaseLbl.data(), v_->home.drawRightLbl.data()}) {
      ASSERT_NE(l, nullptr);
      EXPECT_TRUE(showsWhole(l)) << state << ": " << describe(l);
    }
  }
};

TEST_P(WindowLayoutTest, EveryPageKeepsTheWindowSizeAndShowsItsTextsWhole) {
  const Screen screen = GetParam();
  const windowFitInfo fit = windowFit();
  BoxCatcher boxes;  // the query pages ask for a connected account
  seed();
  v_->startSequence(QIcon());
  ASSERT_TRUE(waitFor([&] { return v_->homeOrders && v_->homeOrders->upper && v_->homeOrders->upper->RowCount() > 0; }));
  ASSERT_EQ(v_->data->RowCount(), 5);

  // An issue open for betting, then the same issue waiting for its draw (the longest texts).
  api::CurrentInstall open;
  open.Installments = "3299541";
  open.CloseTimeStamp = 35;
  open.OpenTimeStamp = 65;
  open.PreInstallments = "3299540";
  open.PreLotteryResult = "3,5,7";
  v_->syncHomeDrawBarFromInstall("JND282", open);
  settle();

  const QSize size = v_->mw->size();
  EXPECT_LE(size.width(), fit.usableLogicalWidth) << screen.name;
  EXPECT_LE(size.height(), fit.usableLogicalHeight) << screen.name;
  expectDrawBarWhole("open");
  api::CurrentInstall drawing = open;
  drawing.CloseTimeStamp = 0;
  drawing.OpenTimeStamp = 25;
  v_->syncHomeDrawBarFromInstall("JND282", drawing);
  settle();
  EXPECT_EQ(v_->home.drawRightLbl->text(), u("3299541期 正在开奖，请耐心等待！"));
  expectDrawBarWhole("drawing");

  // The paused account's run state carries its reason and time; the cell's tool tip shows it
  // whole however narrow the column is.
  const int pausedRow = [&] {
    for (int r = 0; r < v_->data->RowCount(); ++r) {
      if (v_->data->Rows[static_cast<std::size_t>(r)].Username == "carol") return r;
    }
    return -1;
  }();
  ASSERT_GE(pausedRow, 0);
  const QModelIndex statusCell = v_->tv->model()->index(pausedRow, 8);
  EXPECT_EQ(statusCell.data(Qt::DisplayRole).toString(), u("已暂停（手动点停止投注@10:23:45）"));
  EXPECT_EQ(statusCell.data(Qt::ToolTipRole).toString(), u("已暂停（手动点停止投注@10:23:45）"));

  for (QTableView* t : {v_->home.currentIssueOrdersTV.data(), v_->home.previousIssueOrdersTV.data()}) {
    EXPECT_LE(columnsWidth(t), t->viewport()->width()) << screen.name << ": the last column of a home order table is cut";
  }

  const std::string prefix = std::string("layout-") + screen.name + "-";
  render(prefix + "p00.png");

  // Every page in the order of the bar, then home again.
  std::vector<int> order(kBarOrder.begin(), kBarOrder.end());
  order.push_back(0);
  for (int idx : order) {
    v_->navBtns[static_cast<std::size_t>(idx)]->click();
    settle();
    const std::string page = std::to_string(idx) + " " + kPageTitles[static_cast<std::size_t>(idx)];
    EXPECT_EQ(v_->mw->size(), size) << "page " << page;
    for (auto* title : v_->pages[static_cast<std::size_t>(idx)]->findChildren<QLabel*>(QStringLiteral("pageTitle"))) {
      EXPECT_TRUE(showsWhole(title)) << "page " << page << ": " << describe(title);
    }
    if (idx == 7 || idx == 12) {
      QLabel* sel = idx == 7 ? v_->tgUserFields.selectedLabel.data() : v_->mvUserFields.selectedLabel.data();
      ASSERT_TRUE(waitFor([&] { return sel->text().contains(u("总数 3")); })) << sel->text().toStdString();
      settle();
      EXPECT_TRUE(showsWhole(sel)) << "page " << page << ": " << describe(sel);
    }
    if (idx == 9) {
      QTableView* t = v_->betRecords.table.data();
      EXPECT_LE(columnsWidth(t), t->viewport()->width()) << "the last column of the bet records is cut";
    }
    char name[16];
    std::snprintf(name, sizeof name, "p%02d.png", idx);
    render(prefix + name);
  }
  expectDrawBarWhole("home again");
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowLayoutTest,
                         ::testing::Values(Screen{"1366x768", 1366, 728}, Screen{"1920x1080", 1920, 1040}),
                         [](const ::testing::TestParamInfo<Screen>& i) {
                           return std::string("S") + (i.param.width == 1366 ? "1366x768" : "1920x1080");
                         });

}  // namespace
