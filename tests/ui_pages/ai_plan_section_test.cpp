// The AI page's bet-plan section through the real widgets, on a real database: the form filled
// from each account's stored AI plan (or the default), the save's refusals, the stored plan
// against the form, and the pool buttons.
#include <filesystem>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include "ai/settings.h"
#include "bootstrap/deps.h"
#include "db/db_testing.h"
#include "db/open.h"
#include "model/random_plan.h"
#include "plans/codes.h"
#include "platform/protect.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/ai/ai_predict_page.h"
#include "ui_pages/pages_testing.h"
#include "ui_pages/window_on_db.h"

using namespace vo28;
using namespace vo28::testing;
using namespace vo28::ui::mainwindow;
namespace fs = std::filesystem;

namespace {

// Turns a UTF-8 literal into a QString, so the Chinese texts in this file compare equal to the
// widgets' own texts.
QString u(const char* s) { return QString::fromUtf8(s); }
// Converts a widget's text back to std::string, so gtest can compare and print it.
std::string s8(const QString& s) { return s.toStdString(); }

// Each test runs on a main window that WindowOnDatabase builds on a real database. SetUp returns
// early after a fatal base failure, because v_ would then be unusable. It also requires the AI
// page, so every helper below can dereference v_->aiPredict.
class AIPlanSectionTest : public WindowOnDatabase {
 protected:
  void SetUp() override {
    WindowOnDatabase::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(v_->aiPredict);
  }

  Context bg() { return Context::Background(vt_); }
  // The AI page's own form, and through w() its widget handles, so every check reads the same
  // widgets the page shows.
  RandomBetForm& form() { return v_->aiPredict->form; }
  RandomBetWidgets& w() { return form().w; }
  // Reads the stored plan back through the AI settings layer instead of the form, so a save can be
  // checked apart from what the form displays.
  ai::Settings settings() { return ai::Settings(&deps_->AppSettings); }

  // Adds an account in the "ai_strategy" bet mode whose login URL points at an unreachable local
  // port. A failed insert records a non-fatal failure, and id.value is returned anyway.
  std::int64_t addAccount(const std::string& user) {
    model::Account a;
    a.Username = user;
    a.Password = "secret";
    a.URL = "http://127.0.0.1:1/Member/Login";
    a.LotteryType = "JND282";
    a.BetMode = "ai_strategy";
    auto id = deps_->Accounts.Insert(bg(), a);
    EXPECT_TRUE(id.ok()) << id.err.message();
    return id.value;
  }
  // Writes raw text under the account's plan key. Set returns an error that must be empty, so a
  // failed write stops the test at once.
  void storeRaw(std::int64_t id, const std::string& text) {
    ASSERT_FALSE(deps_->AppSettings.Set(bg(), ai::aiSettingKey(ai::kPlanKey, id), text));
  }
  // Returns the raw stored plan text, or an empty string when the read fails, so a missing entry
  // and a failed read both compare as empty.
  std::string storedRaw(std::int64_t id) {
    auto r = deps_->AppSettings.Get(bg(), ai::aiSettingKey(ai::kPlanKey, id));
    return r.err ? std::string() : r.value;
  }
  // Reloads the account list, then leaves for page 0 and comes back to page 8, the AI page. The
  // tests rely on this page change to load the plan, so the detour forces a load even if page 8
  // was already current.
  void show() {
    ASSERT_FALSE(v_->reloadAccounts());
    v_->switchPage(0);
    v_->switchPage(8);
    pump();
  }
  // Picks the combo row whose position matches the account's row in v_->data. With no matching ID
  // the selection stays as it was. pump lets the selection handler load that account's plan.
  void select(std::int64_t id) {
    for (int i = 0; i < v_->data->RowCount(); ++i) {
      if (v_->data->Rows[i].ID == id) v_->aiFields.accountCombo->setCurrentIndex(i);
    }
    pump();
  }
  // Finds the save button by its text on the AI page and clicks it. A missing button fails the
  // test.
  void save() {
    auto* b = findByText<QPushButton>(v_->pages[8], u("保存AI下注配置"));
    ASSERT_NE(b, nullptr);
    b->click();
    pump();
  }
  // Both sides of a comparison go through the same marshaller. Any error from it is ignored and
  // its value used.
  static std::string json(const model::RandomPlanConfig& p) { return model::MarshalRandomPlanConfig(p).value; }
  // A null QPointer, such as a deleted box, counts as unticked.
  int ticked(const std::vector<QPointer<QCheckBox>>& boxes) {
    int n = 0;
    for (const auto& c : boxes) n += c && c->isChecked();
    return n;
  }
  // The kinds as "countMin-countMax/amountMin-amountMax" in grid order.
  std::string kinds() {
    std::string out;
    for (const auto& k : w().Kinds) {
      out += s8(k.CountMin->text()) + "-" + s8(k.CountMax->text()) + "/" + s8(k.AmountMin->text()) + "-" +
             s8(k.AmountMax->text()) + " ";
    }
    return out;
  }
  // Writes the screenshot under VO28_BINARY_DIR/page-renders, or under ./page-renders when that
  // variable is unset. Layout is applied between two event pumps, so the grab shows the settled
  // layout.
  void renderPage(const std::string& name) {
    const char* bin = std::getenv("VO28_BINARY_DIR");
    fs::path out = fs::path(bin ? bin : ".") / "page-renders";
    fs::create_directories(out);
    v_->mw->resize(1280, 800);
    v_->mw->show();
    pump(10);
    v_->applyLayoutNow(false);
    pump(10);
    ASSERT_TRUE(v_->mw->grab().save(QString::fromStdString((out / name).string()), "PNG"));
  }

};

// The AI page uses a plays-only form: its pool, switch and amount handles exist, and the handles
// of other forms stay null. The window's aiFields lists must hold the very same boxes (28 main, 11
// special, 45 single), not copies and not the random-bet page's boxes.
TEST_F(AIPlanSectionTest, TheFormIsTheAIFormAndTheWindowListsPointAtIt) {
  ASSERT_TRUE(w().Scroll);
  EXPECT_TRUE(w().UseMain && w().UseSingle13 && w().IntAmountCheck && w().AmountStepEdit);
  // Only the plays-only handles: no mode boxes, ladders, maps or account box of its own.
  EXPECT_FALSE(w().AccountCombo || w().ModeChecks[0] || w().MartingaleAmountsEdit || w().OpenBuyEdits[0][0] ||
               w().SumBetMapEdits[0] || w().MartBallChecks[0] || w().PoolHint);
  ASSERT_EQ(v_->aiFields.rbMainChecks.size(), 28u);
  ASSERT_EQ(v_->aiFields.rbSpecChecks.size(), 11u);
  ASSERT_EQ(v_->aiFields.rbSingleChecks.size(), 45u);
  for (std::size_t i = 0; i < 28; ++i) EXPECT_EQ(v_->aiFields.rbMainChecks[i].data(), w().MainChecks[i].data());
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(v_->aiFields.rbSpecChecks[i].data(), w().SpecChecks[i].data());
  for (std::size_t i = 0; i < 45; ++i) EXPECT_EQ(v_->aiFields.rbSingleChecks[i].data(), w().SingleChecks[i].data());
  // Not the random-bet page's boxes.
  EXPECT_NE(v_->aiFields.rbMainChecks[0].data(), v_->randomBet.mainChecks[0].data());
  EXPECT_EQ(s8(w().MainChecks[0]->text()), "和值0");
  EXPECT_EQ(s8(w().SingleChecks[0]->text()), "龙");
  // The minimum widths keep the grid from squeezing the labels.
  EXPECT_GE(w().MainChecks[0]->minimumWidth(), 52);
  EXPECT_GE(w().SpecChecks[0]->minimumWidth(), 58);
  // found accumulates over every group box on the page, so one box with the title is enough.
  for (const char* text : {"玩法固定池", "单球1-3 玩法池", "注单与金额（每玩法单独设置）"}) {
    bool found = false;
    for (auto* g : v_->pages[8]->findChildren<QGroupBox*>()) found = found || g->title() == u(text);
    EXPECT_TRUE(found) << text;
  }
  for (const char* text : {"启用主势盘玩法池", "启用单球1-3玩法池", "金额为整数", "主势盘全选", "主势盘清空",
                           "单球全选", "单球清空", "第一球", "第二球", "第三球"}) {
    EXPECT_NE(findByText<QAbstractButton>(v_->pages[8], u(text)), nullptr) << text;
  }
}

// The default plan as kinds() prints it: seven kinds in grid order. The second and sixth have 0-0
// counts.
const std::string defaultKinds = "1-1/10-100 0-0/10-100 1-3/10-100 4-6/10-100 1-1/10-100 0-0/10-100 4-6/10-100 ";

// Three accounts: one with no stored plan, one storing "{}", and one with a full plan. The full
// plan holds a lowercase code and a padded code, which test how codes are read.
TEST_F(AIPlanSectionTest, LoadsTheDefaultOrTheStoredPlanOnShowAndAccountChange) {
  const auto none = addAccount("ai-none");
  const auto empty = addAccount("ai-empty");
  const auto mine = addAccount("ai-mine");
  storeRaw(empty, "{}");
  model::RandomPlanConfig p;
  p.UseMain = true;
  p.MainPool = {"HZ3", "dx1", " BZ4 "};
  // The single code at position 20 of the fixed single order. It is checked later only by value,
  // not by its box position.
  const std::string ball2Code = plans::single13CodeOrder()[20];
  p.SinglePool = {ball2Code, "LHH_HE"};
  p.UseSingle13 = true;
  // The balls are stored out of order as {3, 1}. Ball n maps to box n-1, so boxes 0 and 2 should
  // be ticked.
  p.SingleBalls = {3, 1};
  p.AmountStep = 20;
  p.AmountInteger = false;
  p.TwoSideMin = 2;
  p.TwoSideMax = 3;
  p.AmountTwoSideMin = "5.5";
  p.AmountTwoSideMax = "12";
  p.DigitsPosMin = 7;
  p.DigitsPosMax = 9;
  p.AmountDigitsMin = "1";
  p.AmountDigitsMax = "2";
  storeRaw(mine, json(p));

  show();
  ASSERT_EQ(v_->data->RowCount(), 3);

  // Selecting mine first makes each later switch to none or empty a real change, so the default
  // has to overwrite the full plan. 39 is the 28 main boxes plus the 11 special boxes.
  for (auto id : {none, empty}) {
    select(mine);
    select(id);
    EXPECT_EQ(ticked(w().MainChecks) + ticked(w().SpecChecks), 39) << id;
    EXPECT_EQ(ticked(w().SingleChecks), 45);
    EXPECT_TRUE(w().UseMain->isChecked());
    EXPECT_TRUE(w().UseSingle13->isChecked());
    EXPECT_TRUE(w().IntAmountCheck->isChecked());
    EXPECT_EQ(s8(w().AmountStepEdit->text()), "50");
    EXPECT_EQ(kinds(), defaultKinds);
    // Copies the fixed array of ball boxes into a vector so ticked() can count them. The default
    // ticks no ball.
    EXPECT_EQ(ticked({w().SingleBallChecks.begin(), w().SingleBallChecks.end()}), 0);
  }

  // HZ3 lands on main box 2. "dx1" and " BZ4 " reach special boxes 0 and 10 only after trimming
  // and upper-casing.
  select(mine);
  EXPECT_EQ(ticked(w().MainChecks), 1);
  EXPECT_TRUE(w().MainChecks[2]->isChecked()) << "HZ3";
  EXPECT_TRUE(w().SpecChecks[0]->isChecked()) << "dx1 read trimmed and upper-cased";
  EXPECT_TRUE(w().SpecChecks[10]->isChecked()) << "BZ4";
  EXPECT_EQ(ticked(w().SpecChecks), 2);
  EXPECT_EQ(ticked(w().SingleChecks), 2);
  const auto& single = plans::single13CodeOrder();
  for (std::size_t i = 0; i < single.size(); ++i) {
    if (w().SingleChecks[i]->isChecked()) EXPECT_TRUE(single[i] == ball2Code || single[i] == "LHH_HE") << single[i];
  }
  EXPECT_TRUE(w().SingleBallChecks[0]->isChecked());
  EXPECT_FALSE(w().SingleBallChecks[1]->isChecked());
  EXPECT_TRUE(w().SingleBallChecks[2]->isChecked());
  EXPECT_FALSE(w().IntAmountCheck->isChecked());
  EXPECT_EQ(s8(w().AmountStepEdit->text()), "20");
  // Only the first kind (two-side) and the last kind (digits position) were set. The others show
  // 0-0 counts and empty amounts, which print as "-".
  EXPECT_EQ(kinds(), "2-3/5.5-12 0-0/- 0-0/- 0-0/- 0-0/- 0-0/- 7-9/1-2 ");

  // Shown again after another page: the stored plan replaces edits that were never saved.
  w().AmountStepEdit->setText("999");
  // Leaving the page and coming back reloads the stored plan over the unsaved "999".
  v_->switchPage(0);
  v_->switchPage(8);
  pump();
  EXPECT_EQ(s8(w().AmountStepEdit->text()), "20");
}

// Ticks a known set of boxes, types padded or non-numeric counts and amounts, and turns the single
// switch off. It then saves and checks the stored plan field by field.
TEST_F(AIPlanSectionTest, SaveStoresWhatTheFormShowsAndOnlyThat) {
  const auto id = addAccount("ai-save");
  show();
  select(id);
  BoxCatcher boxes;
  // Start from the default, then edit.
  click(v_->pages[8], "主势盘清空");
  w().MainChecks[0]->setChecked(true);
  w().MainChecks[27]->setChecked(true);
  w().SpecChecks[7]->setChecked(true);  // ZH9 in the fixed order
  click(v_->pages[8], "单球清空");
  w().SingleChecks[5]->setChecked(true);
  w().SingleBallChecks[1]->setChecked(true);
  w().IntAmountCheck->setChecked(false);
  // The padding is trimmed, so the step is stored as 25.
  w().AmountStepEdit->setText(" 25 ");
  w().Kinds[kKindCombo].CountMin->setText("2");
  w().Kinds[kKindCombo].CountMax->setText("x");
  // Amounts are trimmed but not checked, so " 3.50 " is stored as "3.50" and "abc" as "abc". The
  // count "x" becomes 0.
  w().Kinds[kKindCombo].AmountMin->setText(" 3.50 ");
  w().Kinds[kKindCombo].AmountMax->setText("abc");
  w().UseSingle13->setChecked(false);
  save();
  EXPECT_EQ(boxes.takeOne().text, "AI下注配置已保存。");

  const auto fromForm = form().collectAI();
  // Parsing against the full main list and the full single list keeps only known codes in the
  // pools.
  const auto stored = model::ParseRandomPlanConfig(storedRaw(id), plans::randomBetAllMainCodes(), plans::single13CodeOrder());
  // Main codes come before special ones, each in box order: HZ1 and HZ28 from main boxes 0 and 27,
  // then ZH9.
  EXPECT_EQ(stored.MainPool, (std::vector<std::string>{"HZ1", "HZ28", "ZH9"}));
  EXPECT_EQ(stored.SinglePool, (std::vector<std::string>{plans::single13CodeOrder()[5]}));
  EXPECT_EQ(stored.SingleBalls, (std::vector<long long>{2}));
  EXPECT_FALSE(stored.AmountInteger);
  EXPECT_EQ(stored.AmountStep, 25);
  EXPECT_EQ(stored.ComboMin, 2);
  EXPECT_EQ(stored.ComboMax, 0) << "not a whole number";
  EXPECT_EQ(stored.AmountComboMin, "3.50");
  EXPECT_EQ(stored.AmountComboMax, "abc") << "amounts stored as typed";
  // Fields the AI form does not hold stay empty or off: bet mode, overall amounts, martingale and
  // both maps.
  EXPECT_TRUE(stored.BetMode.empty());
  EXPECT_TRUE(stored.AmountMin.empty() && stored.AmountMax.empty());
  EXPECT_FALSE(stored.MartingaleEnabled);
  EXPECT_TRUE(stored.MartingaleAmounts.empty() && stored.SumBetMap.empty() && stored.OpenBuyMap.empty());
  // The stored text is exactly the form's plan.
  EXPECT_EQ(storedRaw(id), json(fromForm));
  // The switch was saved off, but the next load shows it on again: the single pool holds a code.
  EXPECT_FALSE(fromForm.UseSingle13);
  EXPECT_NE(storedRaw(id).find("\"useSingle13\":false"), std::string::npos) << storedRaw(id);
  v_->switchPage(0);
  v_->switchPage(8);
  pump();
  EXPECT_TRUE(w().UseSingle13->isChecked());
  // After the reload only UseSingle13 differs from the saved plan, so it alone is reset before the
  // JSON comparison.
  auto reloaded = form().collectAI();
  reloaded.UseSingle13 = false;
  EXPECT_EQ(json(reloaded), json(fromForm)) << "everything else reads back as saved";

  // Step edits: letters save 0; -5 saves -5 and shows 0 after the next load.
  w().AmountStepEdit->setText("ab");
  save();
  EXPECT_EQ(boxes.takeOne().text, "AI下注配置已保存。");
  EXPECT_EQ(settings().loadAIRandomPlanConfig(bg(), id).AmountStep, 0);
  w().AmountStepEdit->setText("-5");
  save();
  boxes.take();
  EXPECT_EQ(settings().loadAIRandomPlanConfig(bg(), id).AmountStep, -5);
  // Calls loadPlan directly instead of changing pages. A stored step of -5 is shown as "0".
  v_->aiPredict->loadPlan();
  EXPECT_EQ(s8(w().AmountStepEdit->text()), "0");
  EXPECT_TRUE(boxes.take().empty()) << "loading shows no box";
}

// Three refusal paths. Each must show exactly one box and leave the stored text as it was.
TEST_F(AIPlanSectionTest, SaveRefusals) {
  BoxCatcher boxes;
  // No account: refused, nothing stored under the bare key.
  show();
  // With no account selected the current ID is 0, so storedRaw(0) looks at the key built from 0.
  EXPECT_EQ(v_->aiPredict->currentAccountID(), 0);
  EXPECT_EQ(kinds(), defaultKinds) << "no account: the default plan";
  // The default ticks every box: 28 main plus 11 special, and 45 single.
  EXPECT_EQ(ticked(w().MainChecks) + ticked(w().SpecChecks) + ticked(w().SingleChecks), 39 + 45);
  save();
  auto b = boxes.takeOne();
  EXPECT_EQ(b.title, "提示");
  EXPECT_EQ(b.text, "请先选择账号。");
  EXPECT_TRUE(storedRaw(0).empty());

  const auto id = addAccount("ai-refuse");
  // "{}" is a known value to compare against after each refused save.
  storeRaw(id, "{}");
  show();
  select(id);
  // Only the single switch on, every code unticked: refused, the stored plan unchanged.
  click(v_->pages[8], "主势盘清空");
  click(v_->pages[8], "单球清空");
  w().UseMain->setChecked(false);
  w().UseSingle13->setChecked(true);
  save();
  b = boxes.takeOne();
  EXPECT_EQ(b.title, "提示");
  EXPECT_EQ(b.text, "请至少启用「主势盘」或「单球1-3」之一，并勾选对应玩法。");
  EXPECT_EQ(storedRaw(id), "{}");

  // A store that fails: the error box, and the stored plan is unchanged.
  click(v_->pages[8], "主势盘全选");
  // Renaming the settings table under the open database makes the write fail. The table is renamed
  // back before storedRaw reads it, so the check sees the unchanged "{}".
  RawExec(dir_.file("app.db"), "ALTER TABLE app_settings RENAME TO app_settings_away");
  save();
  b = boxes.takeOne();
  EXPECT_EQ(b.title, "保存失败");
  EXPECT_FALSE(b.text.empty());
  RawExec(dir_.file("app.db"), "ALTER TABLE app_settings_away RENAME TO app_settings");
  EXPECT_EQ(storedRaw(id), "{}");
}

// Each select or clear button changes only its own pool. The ball boxes are left alone by the
// single-pool buttons.
TEST_F(AIPlanSectionTest, PoolButtonsTouchOnlyTheirOwnBoxes) {
  const auto id = addAccount("ai-buttons");
  show();
  select(id);
  w().SingleBallChecks[0]->setChecked(true);
  click(v_->pages[8], "主势盘清空");
  EXPECT_EQ(ticked(w().MainChecks) + ticked(w().SpecChecks), 0);
  EXPECT_EQ(ticked(w().SingleChecks), 45) << "single-ball boxes left";
  click(v_->pages[8], "单球清空");
  EXPECT_EQ(ticked(w().SingleChecks), 0);
  EXPECT_TRUE(w().SingleBallChecks[0]->isChecked()) << "ball boxes left";
  click(v_->pages[8], "单球全选");
  EXPECT_EQ(ticked(w().SingleChecks), 45);
  EXPECT_TRUE(w().SingleBallChecks[0]->isChecked());
  EXPECT_FALSE(w().SingleBallChecks[1]->isChecked());
  EXPECT_EQ(ticked(w().MainChecks) + ticked(w().SpecChecks), 0);
  click(v_->pages[8], "主势盘全选");
  EXPECT_EQ(ticked(w().MainChecks) + ticked(w().SpecChecks), 39);
  // The random-bet page's boxes are separate.
  EXPECT_NE(v_->randomBet.singleChecks[0].data(), w().SingleChecks[0].data());
}

// Renders at 1280 × 800, then requires each check box in the scroll content to be at least its
// minimum width and its size-hint width, so no label is cut off. The content is grabbed on its own
// because the scroll view shows only part of it.
TEST_F(AIPlanSectionTest, RendersTheSection) {
  const auto id = addAccount("ai-render");
  show();
  select(id);
  renderPage("ai_plan_section.png");
  // Every box of the form lies inside the scroll view's content and has its full size.
  auto* inner = w().Scroll->widget();
  ASSERT_NE(inner, nullptr);
  for (auto* c : inner->findChildren<QCheckBox*>()) {
    EXPECT_GE(c->width(), c->minimumWidth()) << s8(c->text());
    EXPECT_GE(c->width(), c->sizeHint().width()) << s8(c->text()) << " clipped";
  }
  // The whole scroll content, for looking at every group at once.
  const char* bin = std::getenv("VO28_BINARY_DIR");
  // Same directory fallback as renderPage, which has already created it.
  const fs::path out = fs::path(bin ? bin : ".") / "page-renders" / "ai_plan_section_content.png";
  EXPECT_TRUE(inner->grab().save(QString::fromStdString(out.string()), "PNG"));
}

}  // namespace
