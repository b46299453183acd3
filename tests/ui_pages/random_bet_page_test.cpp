// The random-bet plan page through the real widgets, on a real database: the mode boxes and
// what each shows, the form filled from stored plans, the save's refusals, the stored JSON
// against the form, and the martingale level label with its reset.
#include <filesystem>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "bootstrap/deps.h"
#include "db/db_testing.h"
#include "db/open.h"
#include "plans/codes.h"
#include "plans/plan_store.h"
#include "platform/protect.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/random_bet/page_random_bet.h"
#include "ui_pages/pages_testing.h"
#include "ui_pages/window_on_db.h"

using namespace vo28;
using namespace vo28::testing;
using namespace vo28::ui::mainwindow;
namespace fs = std::filesystem;

namespace {

// Builds a QString from UTF-8 bytes, so the Chinese captions that findByText looks for match the
// widget texts.
QString u(const char* s) { return QString::fromUtf8(s); }
// Turns widget text back into UTF-8 std::string, so it can be compared with the UTF-8 literals in
// the expectations.
std::string s8(const QString& s) { return s.toStdString(); }

// Fixture on a real database and window: each case inserts accounts through deps_, shows page 10
// and drives the random-bet form through its widgets, then reads the accounts row back.
class RandomBetPageTest : public WindowOnDatabase {
 protected:
  void SetUp() override {
    WindowOnDatabase::SetUp();
    // A fatal failure in the base SetUp only returns from that call, so the check stops this setup
    // from touching a window that is not there.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(v_->randomBetPage);
    // Every line the form logs is kept in logs_, so the cases can compare exact log texts and
    // counts.
    form().setLog([this](const std::string& line) { logs_.push_back(line); });
  }

  Context bg() { return Context::Background(vt_); }
  RandomBetForm& form() { return v_->randomBetPage->form; }
  RandomBetWidgets& w() { return form().w; }

  // A random-bet account whose stored plan text is exactly `plan`.
  std::int64_t addAccount(const std::string& user, const std::string& plan) {
    // Only the username and the plan text vary between accounts; the other fields are fixed so the
    // row counts as a random-bet account.
    model::Account a;
    a.Username = user;
    a.Password = "secret";
    a.URL = "http://127.0.0.1:1/Member/Login";
    a.LotteryType = "JND282";
    a.BetMode = "random_bet";
    // Insert first and set the plan in a second step, so the stored text is exactly `plan`, even
    // when it is "", blanks or broken JSON.
    auto id = deps_->Accounts.Insert(bg(), a);
    EXPECT_TRUE(id.ok()) << id.err.message();
    // The update result is expected to be empty on success. On failure the id is still returned,
    // so the case goes on and fails later.
    EXPECT_FALSE(deps_->Accounts.UpdateRandomBetConfig(bg(), id.value, plan));
    return id.value;
  }
  // The page shown with the account list read again (first account selected).
  void show() {
    // A fatal failure here only leaves show(); the caller goes on, and its own checks then fail.
    ASSERT_FALSE(v_->reloadAccounts());
    // Page 10 is the random-bet page, the same index save() searches for its button. The pump lets
    // the queued fill from the account list run before any check.
    v_->switchPage(10);
    pump();
  }
  void select(std::int64_t id) {
    // Rows of v_->data are taken to be in the same order as the combo entries. An id that is not
    // found leaves the selection unchanged.
    for (int i = 0; i < v_->data->RowCount(); ++i) {
      // If the row is already current, Qt emits no change signal, so the form is not filled again.
      if (v_->data->Rows[i].ID == id) w().AccountCombo->setCurrentIndex(i);
    }
    pump();
  }
  // The raw JSON column. The error of GetByID is not checked, so a missing row reads as a default
  // value.
  std::string storedText(std::int64_t id) { return deps_->Accounts.GetByID(bg(), id).value.RandomBetConfig; }
  model::RandomPlanConfig stored(std::int64_t id) {
    // Parsed with the same code lists the page uses, so it can be compared field by field with
    // form().collect().
    return model::ParseRandomPlanConfig(storedText(id), plans::randomBetAllMainCodes(), plans::single13CodeOrder());
  }
  void save() {
    // The button is found by its caption on page 10. Any message box it raises is caught by the
    // case's BoxCatcher.
    auto* b = findByText<QPushButton>(v_->pages[10], u("保存到账号"));
    ASSERT_NE(b, nullptr);
    b->click();
    pump();
  }
  void clickMode(int i) {
    // click() rather than setChecked(), because the mode switch, its hint and its two log lines
    // hang on the clicked signal.
    w().ModeChecks[i]->click();
    pump();
  }
  // isHidden rather than isVisible: most cases never show the main window, and isVisible is false
  // for every widget while an ancestor is hidden.
  static bool shown(QWidget* x) { return x && !x->isHidden(); }
  // Which of the groups A..H and the pick-count block show, as letters.
  std::string sections() {
    // One letter per shown block, in a fixed order. For example, the random mode with both pools
    // gives "BGH", and the martingale mode gives "Cn".
    std::string out;
    if (shown(w().AmountBaseGroup)) out += "B";
    if (shown(w().MartingaleGroup)) out += "C";
    if (shown(w().MartingaleNumRow)) out += "n";
    if (shown(w().OpenBuyMapGroup)) out += "D";
    if (shown(w().LHHMapGroup)) out += "E";
    if (shown(w().SumBetMapGroup)) out += "F";
    if (shown(w().SumBetMapTable)) out += "t";
    if (shown(w().MainPoolGroup)) out += "G";
    if (shown(w().SinglePoolGroup)) out += "H";
    return out;
  }
  void renderPage(const std::string& name) {
    // Renders go under VO28_BINARY_DIR, or under the working directory when it is unset.
    // create_directories does nothing if the folder exists.
    const char* bin = std::getenv("VO28_BINARY_DIR");
    fs::path out = fs::path(bin ? bin : ".") / "page-renders";
    fs::create_directories(out);
    // A fixed size, so the images of different runs have the same layout.
    v_->mw->resize(1280, 800);
    v_->mw->show();
    pump(10);
    // Pumping before and after the forced layout lets the queued show and resize events settle, so
    // grab() captures the final geometry.
    v_->applyLayoutNow(false);
    pump(10);
    ASSERT_TRUE(v_->mw->grab().save(QString::fromStdString((out / name).string()), "PNG"));
  }

  // Every line logged since the last clear, in order.
  std::vector<std::string> logs_;
};

}  // namespace

TEST_F(RandomBetPageTest, EachModeBoxShowsItsGroups) {
  // Catches every message box. The final take() must be empty, so nothing in this sequence may
  // raise one.
  BoxCatcher boxes;
  addAccount("a1", "");
  // An empty plan opens in the random mode with every pool box ticked.
  show();
  EXPECT_TRUE(w().ModeChecks[0]->isChecked());
  EXPECT_EQ(sections(), "BGH");
  EXPECT_FALSE(shown(w().PoolHint));  // the default plan ticks every pool box

  // box is the mode check index; label appears in both log lines; hintStart is the expected start
  // of ModeHint.
  struct Case {
    int box;
    const char* sections;
    const char* label;
    const char* hintStart;
  };
  const Case cases[] = {
      {1, "Cn", "随机金额倍投", "当前：随机金额倍投"},
      {2, "CD", "开什么投什么倍投", "当前：开什么投什么倍投"},
      {3, "CFt", "方案1 · 和值滚动（单点）", "当前：方案1 · 和值滚动"},
      {0, "BGH", "随机投注（按设置金额）", "当前：随机投注"},
  };
  for (const auto& c : cases) {
    // Cleared before each click, so exactly the two lines of this switch are counted.
    logs_.clear();
    clickMode(c.box);
    SCOPED_TRACE(c.box);
    // The four mode boxes behave as one exclusive group: only the clicked one stays checked.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w().ModeChecks[i]->isChecked(), i == c.box);
    EXPECT_EQ(sections(), c.sections);
    EXPECT_EQ(form().currentMode(), randomBetModeAt(c.box));
    EXPECT_TRUE(s8(w().ModeHint->text()).starts_with(c.hintStart)) << s8(w().ModeHint->text());
    // One line announces the switch and one names the bet mode, both with the same label.
    ASSERT_EQ(logs_.size(), 2u);
    EXPECT_EQ(logs_[0], std::string("随机投注: 切换到「") + c.label + "」");
    EXPECT_EQ(logs_[1], std::string("随机投注: 投注方式=") + c.label);
  }
  // A click on the checked box keeps it and says nothing.
  logs_.clear();
  clickMode(0);
  EXPECT_TRUE(w().ModeChecks[0]->isChecked());
  EXPECT_TRUE(logs_.empty());

  // The martingale hint: enabled text on a switch, the on-win text only after a click.
  w().MartingaleOnWinCheck->setChecked(true);
  // setChecked on the on-win box above emitted no click, so this switch shows the plain enabled
  // text.
  clickMode(1);
  EXPECT_TRUE(s8(w().MartingaleHint->text()).starts_with("倍投：已启用 ——"));
  // Two clicks leave the box checked as before, but run its click handler, which rewrites the hint
  // with the on-win text.
  w().MartingaleOnWinCheck->click();  // now off
  w().MartingaleOnWinCheck->click();  // on again
  EXPECT_TRUE(s8(w().MartingaleHint->text()).starts_with("倍投：已启用（中奖后倍投）"));

  // Position rows follow each other.
  w().MartBallChecks[1]->click();
  EXPECT_TRUE(w().SingleBallChecks[1]->isChecked());
  w().SingleBallChecks[1]->click();
  EXPECT_FALSE(w().MartBallChecks[1]->isChecked());

  // The pool hint waits for the next switch.
  clickMode(0);
  // The 清空 button of each pool group unticks that pool only, so both are needed for an empty plan.
  findByText<QPushButton>(w().MainPoolGroup, u("清空"))->click();
  findByText<QPushButton>(w().SinglePoolGroup, u("清空"))->click();
  EXPECT_FALSE(shown(w().PoolHint));
  // The hint is only reevaluated on a mode switch, so one round trip through mode 1 is needed to
  // show it.
  clickMode(1);
  clickMode(0);
  EXPECT_TRUE(shown(w().PoolHint));
  EXPECT_TRUE(boxes.take().empty());
}

TEST_F(RandomBetPageTest, TheBoxesAndTheirLabels) {
  addAccount("a1", "");
  show();
  // Sum boxes run 0..27, one per sum value.
  EXPECT_EQ(s8(w().MainChecks[0]->text()), "和值0");
  EXPECT_EQ(s8(w().MainChecks[27]->text()), "和值27");
  std::vector<std::string> specials;
  for (auto& c : w().SpecChecks) specials.push_back(s8(c->text()));
  EXPECT_EQ(specials, (std::vector<std::string>{"大", "小", "单", "双", "极大", "极小", "大单", "小单", "大双", "小双", "豹子"}));
  EXPECT_EQ(s8(w().SingleChecks[0]->text()), "龙");
  EXPECT_EQ(s8(w().SingleChecks[2]->text()), "和");
  // The single boxes are 3 dragon/tiger entries, then 14 per ball (10 digits and 4 sides). So 3 +
  // 10 = 13 is the first side of ball one, and 44 is the last side of ball three.
  EXPECT_EQ(s8(w().SingleChecks[3]->text()), "一·0");
  EXPECT_EQ(s8(w().SingleChecks[13]->text()), "一·大");
  EXPECT_EQ(s8(w().SingleChecks[44]->text()), "三·双");
  // The code is trimmed and mapped to ball and digit. A code the mapping does not know comes back
  // upper-cased, as "HZ3" shows.
  EXPECT_EQ(randomBetSingleCheckLabel(" b2qh7 "), "二·7");
  EXPECT_EQ(randomBetSingleCheckLabel("hz3"), "HZ3");
  // Six rows of single boxes: the last holds the last digit of ball 3 and its four sides.
  EXPECT_EQ(w().SingleChecks[40]->parentWidget(), w().SinglePoolGroup.data());
  EXPECT_EQ(s8(w().SingleChecks[40]->text()), "三·9");
  // The digit 9 of ball three shares its row with that ball's four side boxes (40..44); digit 8
  // sits a row above.
  EXPECT_EQ(w().SingleChecks[40]->y(), w().SingleChecks[44]->y());
  EXPECT_LT(w().SingleChecks[39]->y(), w().SingleChecks[40]->y());
  EXPECT_LT(w().SingleChecks[0]->y(), w().SingleChecks[8]->y());
}

TEST_F(RandomBetPageTest, DefaultPlanForBlankEmptyAndBrokenText) {
  BoxCatcher boxes;
  // Empty, an empty object, broken JSON and blanks must all fall back to the same default plan.
  for (const char* text : {"", "{}", "{not json", "  "}) {
    SCOPED_TRACE(text);
    // Another account first, so the form holds something else before the fill.
    auto other = addAccount("x", R"({"betMode":"openmap","singleBalls":[2],"mainPool":["HZ1"],"sumBetMap":["5"],
      "martingaleAmounts":["7"],"sumBetRules":[{"left":"p1c","right":"p2a","balls":"2","disabled":true}],"sumBetNoRoll":true})");
    auto id = addAccount("a", text);
    show();
    // Two accounts are listed; select() moves between them, and the first fill comes from `other`.
    select(other);
    ASSERT_TRUE(w().ModeChecks[2]->isChecked());
    select(id);
    EXPECT_TRUE(w().ModeChecks[0]->isChecked());
    for (auto& c : w().MainChecks) EXPECT_TRUE(c->isChecked());
    for (auto& c : w().SpecChecks) EXPECT_TRUE(c->isChecked());
    for (auto& c : w().SingleChecks) EXPECT_TRUE(c->isChecked());
    EXPECT_EQ(w().MartingaleAmountsEdit->text(), "");
    EXPECT_EQ(w().MartingaleAmountsOpenMapEdit->text(), "");
    EXPECT_EQ(w().MartingaleAmountsLHHEdit->text(), "");
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(w().SingleBallChecks[i]->isChecked());
      EXPECT_FALSE(w().MartBallChecks[i]->isChecked());
    }
    // The six rule rows must match the first six default rules, with all three positions and each
    // rule on.
    const auto rules = model::DefaultSumBetRules();
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(sumBetComboCode(w().SumBetRuleL[i]), rules[i].Left);
      EXPECT_EQ(sumBetComboCode(w().SumBetRuleR[i]), rules[i].Right);
      EXPECT_EQ(s8(w().SumBetRuleBall[i]->currentText()), "三个位置");
      EXPECT_TRUE(w().SumBetRuleOn[i]->isChecked());
    }
    for (auto& e : w().SumBetMapEdits) EXPECT_EQ(e->text(), "");
    EXPECT_TRUE(w().SumBetRollCheck->isChecked());
    // The delete below empties the table, so the next round can insert "x" and "a" again without
    // leftovers.
    EXPECT_EQ(sections(), "BGH");
    // Clean up for the next case.
    ASSERT_FALSE(db_->Exec(bg(), "DELETE FROM accounts", {}).err);
  }
  EXPECT_TRUE(boxes.take().empty());
}

TEST_F(RandomBetPageTest, SumBet2OpensAsTheFirstSchemeAndSavesAsIt) {
  BoxCatcher boxes;
  // A sumbet2 plan. The form takes sumBetMap2 as its table and ignores sumBetMap; the ladder comes
  // from the sumbet1 entry of martingaleAmountsByMode.
  auto id = addAccount("a", R"({"betMode":"sumbet2","singleBalls":[1,3],"sumBetMap":["9"],
    "sumBetMap2":[" 12 ","","3","","","","","","",""],"martingaleAmountsByMode":{"sumbet1":["10","20"]},
    "sumBetRules":[{"left":"p0c","right":"p1b","balls":"2","disabled":true},{"left":"p2a","right":"p4c"}]})");
  show();
  EXPECT_TRUE(w().ModeChecks[3]->isChecked());
  EXPECT_EQ(sections(), "CFt");
  // Table cells are shown untrimmed; trimming happens on save.
  EXPECT_EQ(w().SumBetMapEdits[0]->text(), " 12 ");
  EXPECT_EQ(w().SumBetMapEdits[2]->text(), "3");
  EXPECT_EQ(w().SumBetMapEdits[1]->text(), "");
  EXPECT_EQ(sumBetComboCode(w().SumBetRuleL[0]), "p0c");
  EXPECT_EQ(sumBetComboCode(w().SumBetRuleR[0]), "p1b");
  // Rules read from this plan keep only left and right: position and the off flag show their
  // defaults, whatever the stored rule held.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s8(w().SumBetRuleBall[i]->currentText()), "三个位置");
    EXPECT_TRUE(w().SumBetRuleOn[i]->isChecked());
  }
  // Rows past the stored rules: first operand on both sides.
  EXPECT_EQ(sumBetComboCode(w().SumBetRuleL[3]), "p0a");
  EXPECT_EQ(sumBetComboCode(w().SumBetRuleR[3]), "p0a");
  EXPECT_EQ(s8(w().SumBetRuleL[3]->currentText()), "上期百位");
  // The sumbet1 ladder fills the third amounts column, the one labelled for the sum mode.
  EXPECT_EQ(w().MartingaleAmountsLHHEdit->text(), "10,20");
  // singleBalls is 1-based: [1,3] ticks boxes 0 and 2.
  EXPECT_TRUE(w().MartBallChecks[0]->isChecked());
  EXPECT_FALSE(w().MartBallChecks[1]->isChecked());

  save();
  auto b = boxes.takeOne();
  EXPECT_EQ(b.title, "提示");
  EXPECT_EQ(b.text, "已保存到该账号。");
  const auto p = stored(id);
  // The sumbet2 mode is saved as sumbet1. The shown table moves into SumBetMap, trimmed, and
  // SumBetMap2 is blanked to ten empty cells.
  EXPECT_EQ(p.BetMode, "sumbet1");
  EXPECT_EQ(p.SumBetMap, (std::vector<std::string>{"12", "", "3", "", "", "", "", "", "", ""}));
  EXPECT_EQ(p.SumBetMap2, std::vector<std::string>(10, ""));
  // All six rows are saved, including the ones filled with the first operand.
  ASSERT_EQ(p.SumBetRules.size(), 6u);
  EXPECT_EQ(p.SumBetRules[0], (model::SumBetRule{"p0c", "p1b", "", false}));
  EXPECT_EQ(p.SumBetRules[5], (model::SumBetRule{"p0a", "p0a", "", false}));  // same entry twice is a rule
  EXPECT_EQ(p.SingleBalls, (std::vector<long long>{1, 3}));
  EXPECT_FALSE(p.MartingaleFixedNumber);
  EXPECT_FALSE(p.SameNumberAcrossBalls);
  // The mode's ladder is also written as the plain MartingaleAmounts.
  EXPECT_EQ(p.MartingaleAmounts, (std::vector<std::string>{"10", "20"}));
  EXPECT_EQ(p.AmountMin, "");
  EXPECT_EQ(p.AmountMax, "");
}

TEST_F(RandomBetPageTest, LHMapOpensAsRandomAndKeepsItsGrid) {
  BoxCatcher boxes;
  // An lhmap plan. Its dragon/tiger grid is kept although no mode box selects it. Both
  // mapsByMode.openmap and openBuyMap are given, to see which one wins.
  auto id = addAccount("a", R"({"betMode":"lhmap","mainPool":["HZ5"," dx2 "],"singlePool":["LHH_L"],
    "mapsByMode":{"lhmap":[[" 龙 ","虎"],["龙虎"]],"openmap":[["1,3"]]},"openBuyMap":[["9"]]})");
  show();
  EXPECT_TRUE(w().ModeChecks[0]->isChecked());
  EXPECT_EQ(sections(), "BGH");  // the dragon/tiger group never shows
  // Cells are trimmed when the form is filled, so " 龙 " shows as "龙".
  EXPECT_EQ(w().LHHMapEdits[0][0]->text(), "龙");
  EXPECT_EQ(w().OpenBuyEdits[0][0]->text(), "1,3");  // the open-buy rows of mapsByMode win
  // Sum boxes are 0-based and HZ codes are 1-based: HZ5 ticks box 4, not box 3.
  EXPECT_TRUE(w().MainChecks[4]->isChecked());
  EXPECT_FALSE(w().MainChecks[3]->isChecked());
  save();
  EXPECT_EQ(boxes.takeOne().text, "已保存到该账号。");
  const auto p = stored(id);
  EXPECT_EQ(p.BetMode, "random");
  // The saved grid is always 3 balls by 10 cells, with the unfilled cells empty.
  std::vector<std::vector<std::string>> lhh(3, std::vector<std::string>(10));
  lhh[0][0] = "龙";
  lhh[0][1] = "虎";
  lhh[1][0] = "龙虎";
  EXPECT_EQ(p.MapsByMode.at("lhmap"), lhh);
  EXPECT_EQ(p.MapsByMode.at("openmap")[0][0], "1,3");
  EXPECT_EQ(p.OpenBuyMap[0][0], "1,3");
  // The pool codes are trimmed and upper-cased on save: " dx2 " becomes "DX2".
  EXPECT_EQ(p.MainPool, (std::vector<std::string>{"HZ5", "DX2"}));
  EXPECT_TRUE(w().SpecChecks[1]->isChecked());
  EXPECT_TRUE(p.UseMain);
  EXPECT_TRUE(p.UseSingle13);
}

TEST_F(RandomBetPageTest, APlanWithoutModeOpensByItsMapOrSwitch) {
  // Without betMode, an open-buy map picks the open-buy mode, a martingale flag picks the
  // martingale mode, and neither picks random.
  auto a = addAccount("a", R"({"singlePool":["B1QH1"],"openBuyMap":[["","2"]]})");
  auto b = addAccount("b", R"({"singlePool":["B1QH1"],"martingaleEnabled":true,"martingaleAmounts":["5","10"]})");
  auto c = addAccount("c", R"({"singlePool":["B1QH1"],"amountStep":-3,"martingalePickCount":-2})");
  show();
  select(a);
  EXPECT_TRUE(w().ModeChecks[2]->isChecked());
  EXPECT_EQ(w().OpenBuyEdits[0][1]->text(), "2");
  // The ladder text comes only from the mode's own column. The first column stays blank.
  EXPECT_EQ(w().MartingaleAmountsOpenMapEdit->text(), "100,300,900,2700");  // the default ladder, own column only
  EXPECT_EQ(w().MartingaleAmountsEdit->text(), "");
  select(b);
  EXPECT_TRUE(w().ModeChecks[1]->isChecked());
  EXPECT_EQ(w().MartingaleAmountsEdit->text(), "5,10");
  select(c);
  EXPECT_TRUE(w().ModeChecks[0]->isChecked());
  // Negative step and pick count are shown as 0.
  EXPECT_EQ(w().AmountStepEdit->text(), "0");
  EXPECT_EQ(w().MartingalePickEdit->text(), "0");
}

TEST_F(RandomBetPageTest, EveryRefusalOfTheSave) {
  BoxCatcher boxes;
  // No account at all: the default plan and "请先选择账号。".
  show();
  EXPECT_TRUE(w().ModeChecks[0]->isChecked());
  save();
  auto b = boxes.takeOne();
  EXPECT_EQ(b.icon, QMessageBox::Information);
  EXPECT_EQ(b.title, "提示");
  EXPECT_EQ(b.text, "请先选择账号。");

  auto id = addAccount("a", R"({"betMode":"martingale","singlePool":["B1QH1","B2QH2"],"martingalePickCount":3,
    "martingaleAmountsByMode":{"martingale":["100","200"]}})");
  show();
  // Each refusal below must leave this stored text byte for byte unchanged.
  const std::string before = storedText(id);
  ASSERT_TRUE(w().ModeChecks[1]->isChecked());

  struct Case {
    const char* name;
    std::function<void()> set;
    QMessageBox::Icon icon;
    const char* title;
    const char* text;
  };
  // The one text shown whenever the plan has no play to bet on.
  const char* ready =
      "请至少勾选一个玩法再保存：主势盘（和值/两面/组合/极大极小/豹子）或定位球（龙虎合/数字位/大小单双）。";
  // Pick count must lie in 1..10. Text that is not a number is reported as 0.
  const Case cases[] = {
      {"pick 0", [&] { w().MartingalePickEdit->setText("0"); }, QMessageBox::Warning, "号码数超出范围",
       "「每个位置买几个号」当前是 0，只能填 1~10（10 = 0-9 全买）。"},
      {"pick 11", [&] { w().MartingalePickEdit->setText("11"); }, QMessageBox::Warning, "号码数超出范围",
       "「每个位置买几个号」当前是 11，只能填 1~10（10 = 0-9 全买）。"},
      {"pick text", [&] { w().MartingalePickEdit->setText("x"); }, QMessageBox::Warning, "号码数超出范围",
       "「每个位置买几个号」当前是 0，只能填 1~10（10 = 0-9 全买）。"},
      {"no ladder openmap",
       [&] {
         // The open-buy column is blank, and "abc" yields no ladder, so no column can lend one and
         // the save is refused.
         clickMode(2);
         w().MartingaleAmountsEdit->setText("");
         w().MartingaleAmountsOpenMapEdit->setText(" ");
         w().MartingaleAmountsLHHEdit->setText("abc");
       },
       QMessageBox::Warning, "金额阶梯格式不对",
       "当前投注方式是「开什么投什么倍投」，金额要填「开什么投什么」那一栏。\n\n现在是空的，另外两栏也没有可用阶梯。\n\n"
       "请用逗号或横杠分隔，例如：\n100-200-400-800-1600\n100,300,900,2700"},
      {"no ladder sumbet1",
       [&] {
         clickMode(3);
         w().MartingaleAmountsEdit->setText("");
         w().MartingaleAmountsOpenMapEdit->setText("");
         w().MartingaleAmountsLHHEdit->setText("");
       },
       QMessageBox::Warning, "金额阶梯格式不对",
       "当前投注方式是「方案1 · 和值滚动（单点）」，金额要填「位置相加买什么」那一栏。\n\n现在是空的，另外两栏也没有可用阶梯。"
       "\n\n请用逗号或横杠分隔，例如：\n100-200-400-800-1600\n100,300,900,2700"},
      {"sumbet1 no position",
       [&] {
         // The sum mode needs at least one position ticked, even with a filled table cell.
         clickMode(3);
         w().MartingaleAmountsLHHEdit->setText("1,2");
         for (auto& c : w().MartBallChecks) c->setChecked(false);
         w().SumBetMapEdits[0]->setText("1");
       },
       QMessageBox::Information, "提示", ready},
      {"sumbet1 blank table",
       [&] {
         clickMode(3);
         w().MartingaleAmountsLHHEdit->setText("1,2");
         w().MartBallChecks[0]->setChecked(true);
         // Cells holding only blanks count as empty, so the table has nothing to bet.
         for (auto& e : w().SumBetMapEdits) e->setText("  ");
       },
       QMessageBox::Information, "提示", ready},
      {"random no pool",
       [&] {
         clickMode(0);
         form().selectMain(false);
         form().selectSingle(false);
       },
       QMessageBox::Information, "提示", ready},
      {"martingale no pool (hidden pools decide)",
       [&] {
         // The pools are hidden in the martingale mode but still decide, so emptying them refuses
         // the save.
         clickMode(1);
         w().MartingalePickEdit->setText("2");
         w().MartingaleAmountsEdit->setText("1,2");
         form().selectSingle(false);
         form().selectMain(false);
       },
       QMessageBox::Information, "提示", ready},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fills the form again from the stored plan, so no case inherits the edits of the one before.
    show();  // the stored plan again
    c.set();
    save();
    auto got = boxes.takeOne();
    EXPECT_EQ(got.icon, c.icon);
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(storedText(id), before);
  }

  // A store that refuses the write: "保存失败" and the row unchanged.
  show();
  // The trigger aborts any update of the plan column, so the store's write fails. The box then
  // carries the database message.
  ASSERT_FALSE(db_->Exec(bg(),
                         "CREATE TRIGGER no_plan BEFORE UPDATE OF random_bet_config ON accounts "
                         "BEGIN SELECT RAISE(ABORT, 'plan is read-only'); END",
                         {})
                   .err);
  save();
  b = boxes.takeOne();
  EXPECT_EQ(b.icon, QMessageBox::Critical);
  EXPECT_EQ(b.title, "保存失败");
  EXPECT_NE(b.text.find("plan is read-only"), std::string::npos) << b.text;
  EXPECT_EQ(storedText(id), before);
}

TEST_F(RandomBetPageTest, PickCountBoundsAndBorrowedLadder) {
  BoxCatcher boxes;
  auto id = addAccount("a", R"({"betMode":"martingale","singlePool":["B1QH1"],"martingaleAmounts":["100"]})");
  show();
  // Both ends of the 1..10 range are accepted and stored as numbers.
  for (const char* n : {"1", "10"}) {
    w().MartingalePickEdit->setText(n);
    save();
    EXPECT_EQ(boxes.takeOne().text, "已保存到该账号。");
    EXPECT_EQ(stored(id).MartingalePickCount, std::stoll(n));
  }
  // Open-buy mode with its column blank borrows column 1; no position counts as all three.
  clickMode(2);
  w().MartingaleAmountsEdit->setText("100,300,900,2700");
  w().MartingaleAmountsOpenMapEdit->setText("");
  // With no position ticked, the saved plan lists all three balls.
  for (auto& c : w().MartBallChecks) c->setChecked(false);
  logs_.clear();
  save();
  EXPECT_EQ(boxes.takeOne().text, "已保存到该账号。");
  ASSERT_FALSE(logs_.empty());
  // The first logged line names the borrowed column and its number of steps.
  EXPECT_EQ(logs_[0], "随机投注: 「开什么投什么倍投」的金额阶梯为空，已套用「随机金额倍投」那一栏（4 档）");
  const auto p = stored(id);
  const std::vector<std::string> ladder = {"100", "300", "900", "2700"};
  EXPECT_EQ(p.MartingaleAmounts, ladder);
  // The borrowed ladder is stored under both modes and as the plain MartingaleAmounts.
  EXPECT_EQ(p.MartingaleAmountsByMode.at("openmap"), ladder);
  EXPECT_EQ(p.MartingaleAmountsByMode.at("martingale"), ladder);
  EXPECT_EQ(p.SingleBalls, (std::vector<long long>{1, 2, 3}));
  EXPECT_EQ(p.BetMode, "openmap");
  EXPECT_TRUE(p.MartingaleEnabled);
}

// The step and the counts are typed as 64-bit numbers: a number past its bound is refused with
// the box of the page and nothing is stored; the largest accepted ones save and bet.
TEST_F(RandomBetPageTest, TypedStepAndCountsAboveTheirBoundsAreRefused) {
  BoxCatcher boxes;
  auto id = addAccount("a", "");
  show();
  // Saving the default plan first makes `before` the form's own text rather than the empty string,
  // so the refusals compare against a canonical row.
  save();
  ASSERT_EQ(boxes.takeOne().text, "已保存到该账号。");
  const std::string before = storedText(id);

  struct Case {
    const char* name;
    std::function<void()> set;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {"step wraps to 0 in cents", [&] { w().AmountStepEdit->setText("4611686018427387904"); }, "金额步长超出范围",
       "「金额步长」当前是 4611686018427387904，不能超过 1000000（填 0 = 不按步长）。"},
      {"step one past the bound", [&] { w().AmountStepEdit->setText("1000001"); }, "金额步长超出范围",
       "「金额步长」当前是 1000001，不能超过 1000000（填 0 = 不按步长）。"},
      {"largest count", [&] { w().Kinds[6].CountMax->setText("9223372036854775807"); },
       "注单数量超出范围",
       "「单球1-3：数字位（随机一/二/三球）」的「注单最多」当前是 9223372036854775807，不能超过 1000。"},
      {"count minimum", [&] { w().Kinds[0].CountMin->setText(" 1001 "); }, "注单数量超出范围",
       "「双面（大/小/单/双）」的「注单最少」当前是 1001，不能超过 1000。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show();
    c.set();
    save();
    auto got = boxes.takeOne();
    EXPECT_EQ(got.icon, QMessageBox::Warning);
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(storedText(id), before);
  }

  // At the bounds, and below 0 (read as 0, as before): saved as typed.
  show();
  w().AmountStepEdit->setText("1000000");
  // Kinds[0] maps to TwoSideMax and Kinds[1] to SpecialMin, as the stored fields below show.
  w().Kinds[0].CountMax->setText("1000");
  w().Kinds[1].CountMin->setText("-3");
  save();
  EXPECT_EQ(boxes.takeOne().text, "已保存到该账号。");
  EXPECT_EQ(stored(id).AmountStep, 1'000'000);
  EXPECT_EQ(stored(id).TwoSideMax, 1000);
  EXPECT_EQ(stored(id).SpecialMin, -3);
}

TEST_F(RandomBetPageTest, SavedJSONReadsBackAsTheFormShowsIt) {
  BoxCatcher boxes;
  auto id = addAccount("a", "");
  show();
  // Fill everything the random mode shows, with blanks and odd texts.
  w().AmountStepEdit->setText(" 5 ");
  w().IntAmountCheck->setChecked(true);
  form().selectMain(false);
  w().MainChecks[0]->setChecked(true);
  w().MainChecks[27]->setChecked(true);
  w().SpecChecks[10]->setChecked(true);
  w().SingleChecks[3]->setChecked(false);
  w().SingleBallChecks[2]->click();
  for (int k = 0; k < kRandomBetKinds; ++k) {
    w().Kinds[k].CountMin->setText(QString::number(k));
    // Kind 2's maximum is "x", which reads as 0: ComboMax 0, and shown as "0" after the reload.
    w().Kinds[k].CountMax->setText(k == 2 ? "x" : QString::number(k + 1));
    // Amounts are trimmed: kind 3's " 3.5 " becomes AmountSumMin "3.5".
    w().Kinds[k].AmountMin->setText(QString(" %1.5 ").arg(k));
    w().Kinds[k].AmountMax->setText(QString("%1").arg(k * 10));
  }
  w().OpenBuyEdits[1][4]->setText(" 0-9 ");
  // Written as start, factor and count: 100*2*3 gives the ladder 100, 200, 400, stored under
  // sumbet1.
  w().MartingaleAmountsLHHEdit->setText("100*2*3");
  w().SumBetRuleOn[2]->setChecked(false);
  // Position index 2 is stored as Balls "2".
  w().SumBetRuleBall[4]->setCurrentIndex(2);
  w().SumBetRollCheck->setChecked(false);
  w().MartingaleModeCombo->setCurrentIndex(1);
  w().SameNumberCheck->setChecked(true);
  // Snapshot of what the form holds. The save must store exactly this plan, and marshaling it must
  // give the stored text byte for byte.
  const auto shownPlan = form().collect();
  save();
  EXPECT_EQ(boxes.takeOne().text, "已保存到该账号。");
  const std::string text = storedText(id);
  EXPECT_EQ(stored(id), shownPlan) << text;
  EXPECT_EQ(model::MarshalRandomPlanConfig(shownPlan).value, text);
  EXPECT_EQ(shownPlan.MartingaleAmountsByMode.at("sumbet1"), (std::vector<std::string>{"100", "200", "400"}));
  EXPECT_EQ(shownPlan.AmountStep, 5);
  EXPECT_EQ(shownPlan.ComboMax, 0);
  EXPECT_EQ(shownPlan.AmountSumMin, "3.5");
  EXPECT_EQ(shownPlan.SingleBalls, (std::vector<long long>{3}));
  EXPECT_TRUE(shownPlan.SumBetNoRoll);
  EXPECT_TRUE(shownPlan.SumBetRules[2].Disabled);
  EXPECT_EQ(shownPlan.SumBetRules[4].Balls, "2");
  // Box 0 and box 27 give HZ1 and HZ28; special box 10 gives the eleventh code of the special
  // order.
  EXPECT_EQ(shownPlan.MainPool, (std::vector<std::string>{"HZ1", "HZ28", plans::randomBetSpecCodeOrder()[10]}));
  // 45 single boxes minus box 3, which was unticked.
  EXPECT_EQ(shownPlan.SinglePool.size(), 44u);
  EXPECT_TRUE(text.find("\"amountMin\"") == std::string::npos || stored(id).AmountMin.empty());

  // Shown again from the store, the form reads back the same plan.
  v_->switchPage(0);
  show();
  EXPECT_EQ(form().collect(), shownPlan);
  EXPECT_EQ(w().Kinds[2].CountMax->text(), "0");
  EXPECT_EQ(w().AmountStepEdit->text(), "5");
}

TEST_F(RandomBetPageTest, LevelLabelFollowsTheStoredStateAndTheReset) {
  BoxCatcher boxes;
  // Positions 1 and 2, two numbers each, on the ladder 100, 200, 400, 800.
  auto id = addAccount("a", R"({"betMode":"martingale","singlePool":["B1QH1"],"singleBalls":[1,2],
    "martingalePickCount":2,"martingaleAmountsByMode":{"martingale":["100","200","400","800"]}})");
  plans::MartingaleState st;
  // Levels are 0-based per ball. Level 9 is past the 4-step ladder: it is shown as 10/4 but priced
  // at the last step, 800.
  st.Levels = {{1, 2}, {2, 0}, {3, 9}};
  st.Numbers = {"B1QH1", "B1QH2", "B2QH3"};
  plans::saveMartingaleState(bg(), deps_->AppSettings, id, "martingale", st);
  plans::MartingaleState sum;
  sum.Levels = {{1, 3}};
  sum.LinesSeen = "3001";
  plans::saveMartingaleState(bg(), deps_->AppSettings, id, "sumbet1", sum);
  show();
  // Full ladder 100+200+400+800 = 1500. The bets are 2 positions × 2 numbers priced at 400 and
  // 100, so (400+100)×2 = 1000. "固定号码 3 个" counts st.Numbers.
  EXPECT_EQ(s8(w().MartingaleLevelLabel->text()),
            "当前档位 第一球(百位) 3/4档 400 · 第二球(十位) 1/4档 100 · 第三球(个位) 10/4档 800 · 阶梯 4 档（满档合计 1500）"
            " · 2 位置 × 2 号 = 4 注 · 合计 1000 · 固定号码 3 个");
  // The label follows the inputs it reads.
  w().MartingalePickEdit->setText("");
  EXPECT_EQ(s8(w().MartingaleLevelLabel->text()),
            "当前档位 第一球(百位) 3/4档 400 · 第二球(十位) 1/4档 100 · 第三球(个位) 10/4档 800 · 阶梯 4 档（满档合计 1500）"
            " · 固定号码 3 个");
  // With the first column blank and no other column yielding a ladder, the label shows only the
  // hint.
  w().MartingaleAmountsEdit->setText("");
  EXPECT_EQ(s8(w().MartingaleLevelLabel->text()), "当前档位 - 金额阶梯没识别出来，例 100-200-400-800");
  // The ladder is now borrowed from the sum column, and the same levels price as 3, 1.5 and 3. The
  // full sum is 1.5 + 3 = 4.5, and the label names the lender.
  w().MartingaleAmountsLHHEdit->setText("1.5,3");
  EXPECT_EQ(s8(w().MartingaleLevelLabel->text()),
            "当前档位 第一球(百位) 3/2档 3 · 第二球(十位) 1/2档 1.5 · 第三球(个位) 10/2档 3 · 阶梯 2 档（满档合计 4.5）"
            " · 固定号码 3 个（阶梯借用「方案1 · 和值滚动（单点）」那一栏）");

  // In a sum mode the reset leaves that mode's record alone.
  clickMode(3);
  // Pressed in the sum mode, the reset still clears the martingale record; the sumbet1 record
  // stays as saved.
  findByText<QPushButton>(v_->pages[10], u("复位档位与号码"))->click();
  pump();
  auto b = boxes.takeOne();
  EXPECT_EQ(b.title, "提示");
  EXPECT_EQ(b.text, "倍投已复位：档位回到第一档，固定号码已清空。");
  EXPECT_EQ(plans::loadMartingaleState(bg(), deps_->AppSettings, id, "martingale"), plans::MartingaleState{});
  EXPECT_EQ(plans::loadMartingaleState(bg(), deps_->AppSettings, id, "sumbet1"), sum);
  clickMode(1);
  w().MartingaleAmountsEdit->setText("100,200,400,800");
  w().MartingalePickEdit->setText("2");
  // After the reset every ball is on step 1: 2 × 2 bets at 100 make 400, and the fixed-number part
  // is gone.
  EXPECT_EQ(s8(w().MartingaleLevelLabel->text()),
            "当前档位 第一球(百位) 1/4档 100 · 第二球(十位) 1/4档 100 · 第三球(个位) 1/4档 100 · 阶梯 4 档（满档合计 1500）"
            " · 2 位置 × 2 号 = 4 注 · 合计 400");
}

// The map grids' copy and clear buttons fill or empty their own grid and log what they did;
// clearing the open-buy grid logs nothing.
TEST_F(RandomBetPageTest, MapGridButtonsFillOrEmptyTheirGridAndLog) {
  show();
  struct Case {
    // The button row of each grid is found inside its own group, so the two grids' identical
    // captions do not clash.
    QWidget* group;
    EditGrid* cells;
    const char* copied;
    const char* cleared;
  };
  const Case cases[] = {
      {w().OpenBuyMapGroup, &w().OpenBuyEdits, "随机投注: 已把第一球的映射复制到第二/第三球", nullptr},
      {w().LHHMapGroup, &w().LHHMapEdits, "随机投注: 已把龙虎表第一球复制到第二/第三球", "随机投注: 已清空龙虎映射表"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copied);
    auto& cells = *c.cells;
    // Only ball 1's cell 3 is set. The copy trims it into the same cell of balls 2 and 3.
    cells[0][3]->setText(" 1,3 ");
    logs_.clear();
    findByText<QPushButton>(c.group, u("用第一球填满其它两球"))->click();
    EXPECT_EQ(cells[1][3]->text(), "1,3");
    EXPECT_EQ(cells[2][3]->text(), "1,3");
    EXPECT_EQ(logs_, std::vector<std::string>{c.copied});
    logs_.clear();
    findByText<QPushButton>(c.group, u("清空映射"))->click();
    // Clearing empties every cell of all three balls, not only the copied column.
    for (const auto& ball : cells) {
      for (const auto& e : ball) EXPECT_EQ(e->text(), "");
    }
    EXPECT_EQ(logs_, c.cleared ? std::vector<std::string>{c.cleared} : std::vector<std::string>{});
  }
}

TEST_F(RandomBetPageTest, ResetWithoutAnAccountDoesNothing) {
  BoxCatcher boxes;
  // No account row: the reset has no id to clear, and the level label stays empty.
  show();
  clickMode(1);
  findByText<QPushButton>(v_->pages[10], u("复位档位与号码"))->click();
  pump();
  EXPECT_TRUE(boxes.take().empty());
  EXPECT_EQ(w().MartingaleLevelLabel->text(), "");
}

TEST_F(RandomBetPageTest, RendersEachMode) {
  // Martingale state is absent, so every mode renders with its fresh defaults.
  addAccount("a", R"({"betMode":"martingale","singlePool":["B1QH1"],"singleBalls":[1,2],"martingalePickCount":2,
    "martingaleAmountsByMode":{"martingale":["100","200","400","800"]}})");
  show();
  const char* names[] = {"random_bet_random.png", "random_bet_martingale.png", "random_bet_openmap.png",
                         "random_bet_sumbet1.png"};
  for (int i = 0; i < 4; ++i) {
    clickMode(i);
    renderPage(names[i]);
  }
  // Scrolled to the bottom in the random mode, for the pool groups.
  clickMode(0);
  // The scroll is set after the mode switch, since the switch changes the content height and so
  // the maximum.
  w().Scroll->verticalScrollBar()->setValue(w().Scroll->verticalScrollBar()->maximum());
  renderPage("random_bet_random_bottom.png");
  clickMode(3);
  w().Scroll->verticalScrollBar()->setValue(w().Scroll->verticalScrollBar()->maximum());
  renderPage("random_bet_sumbet1_bottom.png");
}

TEST_F(RandomBetPageTest, AnAccountThatCannotBeReadLeavesTheFormAsItIs) {
  BoxCatcher boxes;
  // a opens in the open-buy mode with position 2 ticked. Those widgets are checked after the
  // failed read.
  auto a = addAccount("a", R"({"betMode":"openmap","singleBalls":[2]})");
  auto b = addAccount("b", R"({"betMode":"martingale","singlePool":["B1QH1"]})");
  show();
  select(a);
  ASSERT_TRUE(w().ModeChecks[2]->isChecked());
  // The row goes away behind the page's back; picking it fails the read.
  ASSERT_FALSE(db_->Exec(bg(), "DELETE FROM accounts WHERE id = ?", {b}).err);
  // Clearing the log shows that the failed read logs nothing the checks depend on; the error box
  // is the one signal.
  logs_.clear();
  select(b);
  auto box = boxes.takeOne();
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.title, "错误");
  // The failed read leaves a's values in place: open-buy mode and position 2.
  EXPECT_TRUE(w().ModeChecks[2]->isChecked());
  EXPECT_TRUE(w().MartBallChecks[1]->isChecked());
}

// The modes no box selects still have their rules (the AI plan page can hold them).
TEST(RandomBetRules, ModesIndexesAndSections) {
  // One row per mode text: its box index and which blocks show.
  struct Case {
    const char* mode;
    int index;
    bool amountBase, martingale, numRow, openBuy, lhhMap, sumBet, sumBetTable, pools;
  };
  // Mode texts are trimmed and compared without case. lhmap and an unknown mode both map to box 0,
  // but only lhmap shows a block; sumbet2 shows the sum block without its table.
  const Case cases[] = {
      {"random", 0, true, false, false, false, false, false, false, true},
      {" Martingale ", 1, false, true, true, false, false, false, false, false},
      {"openmap", 2, false, true, false, true, false, false, false, false},
      {"lhmap", 0, false, true, false, false, true, false, false, false},
      {"sumbet1", 3, false, true, false, false, false, true, true, false},
      {"SUMBET2", 3, false, true, false, false, false, true, false, false},
      {"whatever", 0, false, false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(randomBetModeIndex(c.mode), c.index);
    const auto s = randomBetSectionVisibility(c.mode);
    EXPECT_EQ(s.amountBase, c.amountBase);
    EXPECT_EQ(s.martingale, c.martingale);
    EXPECT_EQ(s.numRow, c.numRow);
    EXPECT_EQ(s.openBuy, c.openBuy);
    EXPECT_EQ(s.lhhMap, c.lhhMap);
    EXPECT_EQ(s.sumBet, c.sumBet);
    EXPECT_EQ(s.sumBetTable, c.sumBetTable);
    EXPECT_EQ(s.pools, c.pools);
  }
  // lhmap borrows the random-martingale column label, and the open-buy label is found after
  // trimming and lowering case.
  EXPECT_EQ(amountsEditLabelForMode("lhmap"), "随机金额倍投");
  EXPECT_EQ(amountsEditLabelForMode(" OPENMAP "), "开什么投什么");
  // Dashes split steps as commas do; "200.50" is written back as "200.5".
  EXPECT_EQ(parseMartingaleAmountsInput(" 100-200.50-0.1 "), (std::vector<std::string>{"100", "200.5", "0.1"}));
  EXPECT_TRUE(parseMartingaleAmountsInput("abc").empty());
}

TEST(RandomBetRules, LevelTextCountsMissingAndNegativeLevelsAsTheFirst) {
  plans::MartingaleState st;
  // Ball 1 has no level and ball 2 has -4; both count as the first step.
  st.Levels = {{2, -4}};
  // Ladder values are in cents: 1050 and 2000 show as 10.5 and 20, and the full sum is 30.5. A
  // pick count of 0 leaves out the bet count, and the empty mode adds no borrow note.
  EXPECT_EQ(martingaleLevelText(st, {1050, 2000}, "", 0, {1}),
            "当前档位 第一球(百位) 1/2档 10.5 · 第二球(十位) 1/2档 10.5 · 第三球(个位) 1/2档 10.5 · 阶梯 2 档（满档合计 30.5）");
  // 2 positions × 3 numbers = 6 bets at 10.5, total 63. The open-buy mode adds the note that its
  // ladder is borrowed.
  EXPECT_EQ(martingaleLevelText(st, {1050, 2000}, "openmap", 3, {1, 3}),
            "当前档位 第一球(百位) 1/2档 10.5 · 第二球(十位) 1/2档 10.5 · 第三球(个位) 1/2档 10.5 · 阶梯 2 档（满档合计 30.5）"
            " · 2 位置 × 3 号 = 6 注 · 合计 63（阶梯借用「开什么投什么倍投」那一栏）");
}

TEST_F(RandomBetPageTest, OnlySixRulesAreShownAndSaved) {
  BoxCatcher boxes;
  std::string rules;
  // Eight rules: left runs p0a..p4a by i % 5, and balls run "1".."3" by i % 3 + 1. So rule 1 has
  // balls "2", and rule 5 is p0a/p0c with balls "3".
  for (int i = 0; i < 8; ++i) {
    rules += std::string(i ? "," : "") + R"({"left":"p)" + std::to_string(i % 5) + R"(a","right":"p0c","balls":")" +
             std::to_string(i % 3 + 1) + "\"}";
  }
  auto id = addAccount("a", R"({"betMode":"sumbet1","singleBalls":[2],"sumBetMap":["1"],
    "martingaleAmountsByMode":{"sumbet1":["5"]},"sumBetRules":[)" + rules + "]}");
  show();
  ASSERT_TRUE(w().ModeChecks[3]->isChecked());
  // Row 1 shows ball 2, so in the sum mode the stored position of each rule is read.
  EXPECT_EQ(s8(w().SumBetRuleBall[1]->currentText()), "第二球");
  save();
  EXPECT_EQ(boxes.takeOne().text, "已保存到该账号。");
  const auto p = stored(id);
  // Rules past the sixth are dropped on save; the sixth keeps its left operand, p0a, and balls
  // "3".
  ASSERT_EQ(p.SumBetRules.size(), 6u);
  EXPECT_EQ(p.SumBetRules[5], (model::SumBetRule{"p0a", "p0c", "3", false}));
}
