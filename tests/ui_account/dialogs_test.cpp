// The account dialogs, run modal offscreen and driven through their real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>

#include "support/dialog_driver.h"
#include "ui/account/dialogs.h"

using namespace vo28;
using namespace vo28::ui::account;
using namespace vo28::testing;

namespace {

// One QApplication serves the whole test binary. It is created on first use and never deleted,
// because widgets need one to exist before any is built.
QApplication& app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

QString u(const char* s) { return QString::fromUtf8(s); }

// Saves a render of the dialog for a look (build/page-renders).
void render(QDialog* d, const char* name) {
  // Renders are written only when VO28_BINARY_DIR is set, so a plain run writes no files.
  const char* bin = std::getenv("VO28_BINARY_DIR");
  if (!bin) return;
  QDir().mkpath(QString::fromUtf8(bin) + "/page-renders");
  d->grab().save(QString::fromUtf8(bin) + "/page-renders/" + name + ".png");
}

class Dialogs : public ::testing::Test {
 protected:
  // Makes sure the application exists before each test creates its DialogDriver, whose timer needs
  // it, and the dialogs.
  void SetUp() override { app(); }
};

}  // namespace

TEST_F(Dialogs, AddChecksRequiredFieldsThenHandicapAndReturnsCodes) {
  // RunAddDialog blocks until its dialog closes, and the driver's step runs inside that modal
  // loop, so every check on the returned result comes after the step has finished.
  DialogDriver drv;
  drv.then([&](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), u("添加账号"));
    EXPECT_GE(d->minimumWidth(), 540);
    auto e = edits(d);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1]->echoMode(), QLineEdit::Password);
    auto c = combos(d);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0]->currentText(), u("JND282（加拿大2.0）"));
    EXPECT_EQ(c[1]->currentText(), u("A"));
    EXPECT_EQ(c[2]->currentText(), u("随机投注"));
    EXPECT_EQ(c[3]->currentText(), u("真实投注"));
    render(d, "dialog-add-account");
    // Blank-only username and password count as empty.
    e[0]->setText("   ");
    e[1]->setText("  ");
    e[2]->setText("https://site.example/Member/Login");
    // The refusal box opens inside click; the driver's timer records and closes it from the nested
    // loop, so press returns and the dialog can still be seen open.
    press(d, "添加");
    EXPECT_TRUE(d->isVisible());
    e[0]->setText(" user1 ");
    e[1]->setText(" pw ");
    // Index 0 of the type combo is JND28WEB, so the preset JND282 is not its first item; pan 2 is
    // C, mode 3 is mv_bet and env 1 is sim, as the expectations after the run show.
    c[0]->setCurrentIndex(0);
    c[1]->setCurrentIndex(2);
    c[2]->setCurrentIndex(3);
    c[3]->setCurrentIndex(1);
    press(d, "添加");
  });
  auto r = RunAddDialog(nullptr);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.err);
  // Only the first press gave a box; the second press is accepted without one, and username and
  // password come back trimmed.
  EXPECT_EQ(drv.boxTexts(), std::vector<std::string>{"用户名、密码、URL 为必填。"});
  EXPECT_EQ(drv.boxes[0].title, "提示");
  EXPECT_EQ(drv.boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(r.account.Username, "user1");
  EXPECT_EQ(r.account.Password, "pw");
  EXPECT_EQ(r.account.URL, "https://site.example/Member/Login");
  EXPECT_EQ(r.account.LotteryType, "JND28WEB");
  EXPECT_EQ(r.account.Pan, "C");
  EXPECT_EQ(r.account.BetMode, "mv_bet");
  EXPECT_EQ(r.account.BetEnv, "sim");
  EXPECT_TRUE(r.account.Proxy.empty());
  EXPECT_TRUE(r.account.BetStatus.empty());
}

TEST_F(Dialogs, AddWithPresetsAndCancel) {
  DialogDriver drv;
  // Only the three edits are filled, so the result shows the presets of the four combos.
  drv.then([](QDialog* d) {
    auto e = edits(d);
    e[0]->setText("u");
    e[1]->setText("p");
    e[2]->setText("http://h");
    press(d, "添加");
  });
  auto r = RunAddDialog(nullptr);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.account.LotteryType, "JND282");
  EXPECT_EQ(r.account.Pan, "A");
  EXPECT_EQ(r.account.BetMode, "random_bet");
  EXPECT_EQ(r.account.BetEnv, "real");

  // One driver serves both runs: each then() feeds the next dialog that opens, in order.
  drv.then([](QDialog* d) { press(d, "取消"); });
  auto c = RunAddDialog(nullptr);
  EXPECT_FALSE(c.ok);
  EXPECT_FALSE(c.err);
  EXPECT_TRUE(c.account.Username.empty());
}

// Each field dialog: its preselection for a stored value and what confirming unchanged gives.
TEST_F(Dialogs, FieldDialogsPreselectAndReturn) {
  // Each case names itself for failure messages. It also gives the title expected, the text shown
  // first in the first combo (or the first edit when there is no combo), and the value returned
  // when confirmed unchanged.
  struct Case {
    const char* name;
    std::function<TextResult()> run;
    const char* title;
    const char* shown;  // combo text or edit text shown first
    const char* result;
  };
  // Stored values are trimmed and matched in any case. A value outside the choices preselects the
  // default, such as pan A or random bet, and an alias such as tg_follow preselects its code's
  // label and returns that code.
  const Case cases[] = {
      {"pan lower b", [] { return RunPanDialog(nullptr, " b "); }, "选择盘口", "B", "B"},
      {"pan outside", [] { return RunPanDialog(nullptr, "Z"); }, "选择盘口", "A", "A"},
      {"type empty", [] { return RunLotteryTypeDialog(nullptr, ""); }, "选择类型", "JND282（加拿大2.0）", "JND282"},
      {"type web", [] { return RunLotteryTypeDialog(nullptr, "jnd28web"); }, "选择类型", "JND28WEB（加拿大网盘）",
       "JND28WEB"},
      {"mode alias", [] { return RunBetModeDialog(nullptr, "tg_follow"); }, "投注方式", "TG投注", "tg_bet"},
      {"mode unknown", [] { return RunBetModeDialog(nullptr, "xyz"); }, "投注方式", "随机投注", "random_bet"},
      {"env sim", [] { return RunBetEnvDialog(nullptr, "SIM"); }, "投注环境", "模拟投注", "sim"},
      {"env words", [] { return RunBetEnvDialog(nullptr, "模拟"); }, "投注环境", "真实投注", "real"},
      {"url", [] { return RunURLDialog(nullptr, "  http://a.example/x  "); }, "修改 URL", "http://a.example/x",
       "http://a.example/x"},
      {"proxy", [] { return RunProxyDialog(nullptr, " socks5://127.0.0.1:1080 "); }, "账号代理",
       "socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080"},
      {"text", [] { return RunTextDialog(nullptr, "修改账号", "账号", " bob ", false); }, "修改账号", "bob", "bob"},
  };
  for (const auto& c : cases) {
    // A fresh driver for each case keeps each case's steps and recorded boxes apart.
    DialogDriver drv;
    std::string shown;
    drv.then([&](QDialog* d) {
      EXPECT_EQ(d->windowTitle().toStdString(), c.title) << c.name;
      auto cs = combos(d);
      auto es = edits(d);
      shown = !cs.empty() ? cs[0]->currentText().toStdString() : es.at(0)->text().toStdString();
      render(d, (std::string("dialog-") + c.title).c_str());
      press(d, "确定");
    });
    auto r = c.run();
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(r.value, c.result) << c.name;
  }
}

// Each block has its own driver, so a box from one dialog never shows in another's record.
TEST_F(Dialogs, RefusalsKeepTheDialogOpen) {
  {
  DialogDriver drv;
  drv.then([](QDialog* d) {
    // A password dialog masks its edit. A blank entry is refused with a box and the dialog stays
    // open until a real value is given, which comes back trimmed.
    EXPECT_EQ(edits(d).at(0)->echoMode(), QLineEdit::Password);
    edits(d).at(0)->setText("  ");
    press(d, "确定");
    EXPECT_TRUE(d->isVisible());
    edits(d).at(0)->setText(" new ");
    press(d, "确定");
  });
  auto r = RunTextDialog(nullptr, "修改密码", "密码", "old", true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "new");
  EXPECT_EQ(drv.boxTexts(), std::vector<std::string>{"密码不能为空。"});
  }
  {
  DialogDriver d2;
  d2.then([](QDialog* d) {
    edits(d).at(0)->clear();
    press(d, "确定");
    // After the refused empty URL, Cancel closes the dialog, so the result is not ok and the only
    // box recorded is the refusal.
    press(d, "取消");
  });
  auto u2 = RunURLDialog(nullptr, "http://x");
  EXPECT_FALSE(u2.ok);
  EXPECT_EQ(d2.boxTexts(), std::vector<std::string>{"URL 不能为空。"});
  }
  // An empty proxy is a valid answer: a direct connection.
  DialogDriver d3;
  d3.then([](QDialog* d) {
    edits(d).at(0)->clear();
    press(d, "确定");
  });
  auto p = RunProxyDialog(nullptr, "1.2.3.4:1080");
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.value, "");
  EXPECT_TRUE(d3.boxes.empty());
}

TEST_F(Dialogs, BrowserSessionReturnsBothTextsTrimmed) {
  DialogDriver drv;
  drv.then([](QDialog* d) {
    // The session dialog has one plain-text edit, prefilled with the trimmed cookie, and the
    // user-agent line is the first line edit.
    auto* text = d->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), u("a=1"));
    EXPECT_GE(text->minimumHeight(), 140);
    render(d, "dialog-browser-session");
    // A whole curl command is accepted as the cookie text and only trimmed, and a cleared user
    // agent comes back empty rather than the preset.
    text->setPlainText("  curl 'https://x' -H 'cookie: a=2'  ");
    edits(d).at(0)->setText("");
    press(d, "确定");
  });
  auto r = RunBrowserSessionDialog(nullptr, " a=1 ", " UA/1 ");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.cookie, "curl 'https://x' -H 'cookie: a=2'");
  EXPECT_EQ(r.ua, "");
}

TEST_F(Dialogs, RiskNumbersNormalised) {
  // Full-width digits, point and minus become ASCII and blanks become empty text. Text with other
  // characters, such as a unit, is returned as it is, and the dialog then refuses it.
  EXPECT_EQ(normalizeRiskNumber(" １２３．５ "), "123.5");
  EXPECT_EQ(normalizeRiskNumber("－２００"), "-200");
  EXPECT_EQ(normalizeRiskNumber("   "), "");
  EXPECT_EQ(normalizeRiskNumber("30元"), "30元");
}

TEST_F(Dialogs, RiskPairDialog) {
  struct Case {
    const char* profit;
    const char* loss;
    bool ok;
    const char* outProfit;
    const char* outLoss;
    const char* box;
  };
  // Full-width input is normalised and saved, and one empty side is allowed. Both empty is refused
  // with the at-least-one notice, and units, percents or inf are refused as not numbers; a refused
  // case gives ok false, empty outputs and exactly one box.
  const Case cases[] = {
      {"３００．５", "－５０", true, "300.5", "-50", ""},
      {"300", "", true, "300", "", ""},
      {" ", "", false, "", "", "请至少填写一个值（止盈或止损）。"},
      {"300元", "", false, "", "", "止盈止损必须是数字或留空。"},
      {"", "10%", false, "", "", "止盈止损必须是数字或留空。"},
      {"inf", "", false, "", "", "止盈止损必须是数字或留空。"},
  };
  for (const auto& c : cases) {
    DialogDriver drv;
    drv.then([&](QDialog* d) {
      EXPECT_EQ(d->windowTitle(), u("真实止盈止损"));
      auto e = edits(d);
      ASSERT_EQ(e.size(), 2u);
      EXPECT_EQ(e[0]->text(), u("100"));
      EXPECT_EQ(e[1]->text(), u("-20"));
      render(d, "dialog-risk-pair");
      e[0]->setText(u(c.profit));
      e[1]->setText(u(c.loss));
      press(d, "保存");
    });
    // The stored profit is shown trimmed (100) before any edit.
    auto r = runRiskPairDialog(nullptr, "真实止盈止损", " 100 ", "-20");
    EXPECT_EQ(r.ok, c.ok) << c.profit;
    EXPECT_EQ(r.profit, c.outProfit) << c.profit;
    EXPECT_EQ(r.loss, c.outLoss) << c.profit;
    if (*c.box) {
      ASSERT_EQ(drv.boxes.size(), 1u) << c.profit;
      EXPECT_EQ(drv.boxes[0].title, "提示");
      EXPECT_EQ(drv.boxes[0].text, c.box);
    } else {
      EXPECT_TRUE(drv.boxes.empty()) << c.profit;
    }
  }
  // Rejecting the dialog gives ok false, whatever was stored.
  DialogDriver drv;
  drv.then([](QDialog* d) { d->reject(); });
  EXPECT_FALSE(runRiskPairDialog(nullptr, "模拟止盈止损", "", "").ok);
}
