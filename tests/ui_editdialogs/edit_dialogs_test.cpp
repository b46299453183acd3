/*
 * Drives the choice and number-input dialogs offscreen through their own widgets: which entry the
 * combo opens on for a present value, which value a save returns, how typed ratios are accepted or
 * refused with a notice, and that Return saves and Escape cancels the modal run functions. Every
 * test calls App() first, so one shared QApplication exists before any widget is built.
 */
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "ui/editdialogs/edit_dialogs.h"

namespace vo28::ui {
namespace {

// The function-local static builds the application on the first call only; later calls return the
// same one.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing the application down at exit races the platform's threads.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Labels in display order; kModeValues maps each label to the value a save returns.
const std::vector<std::string> kModes = {"跟投", "反投"};
const std::map<std::string, std::string> kModeValues = {{"跟投", "follow"}, {"反投", "reverse"}};

TEST(ChoiceDialog, OpensOnThePresentValueAndSavesTheChosenOne) {
  App();
  // The present value "reverse" belongs to the second label, so the combo opens on index 1.
  ChoiceDialog d(nullptr, "投注方式", kModes, kModeValues, "reverse");
  EXPECT_EQ(d.combo()->currentIndex(), 1);
  EXPECT_FALSE(d.combo()->isEditable());
  d.combo()->setCurrentIndex(0);
  d.saveButton()->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.chosen(), "follow");

  // An unknown present value opens on the first label; saving untouched gives its value.
  ChoiceDialog unknown(nullptr, "x", kModes, kModeValues, "sideways");
  EXPECT_EQ(unknown.combo()->currentIndex(), 0);
  unknown.saveButton()->click();
  EXPECT_EQ(unknown.chosen(), "follow");

  // Two labels with one value: the first is shown.
  ChoiceDialog twice(nullptr, "x", {"关闭", "停用", "开启"}, {{"关闭", "0"}, {"停用", "0"}, {"开启", "1"}}, "0");
  EXPECT_EQ(twice.combo()->currentIndex(), 0);

  ChoiceDialog cancelled(nullptr, "x", kModes, kModeValues, "follow");
  cancelled.cancelButton()->click();
  EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

TEST(NumberInputDialog, AcceptsNumbersWithAPercentSignAndRefusesTheRest) {
  App();
  struct Case {
    const char* typed;
    bool ok;
    const char* value_or_notice;
  };
  // Each case gives the typed text, whether saving succeeds, and either the saved value or the one
  // expected notice. Worked: "  5 %  " is trimmed and its percent sign dropped to give "5"; "0.50"
  // is kept as typed; "5%%" and a lone "%" are refused as not numbers; empty and blank text ask
  // for input.
  for (const Case& c : {Case{"1%", true, "1"}, Case{"  5 %  ", true, "5"}, Case{"0.50", true, "0.50"},
                        Case{"-3", true, "-3"}, Case{"0", true, "0"}, Case{"5%%", false, "投注比例必须是数字。"},
                        Case{"", false, "请输入投注比例。"}, Case{"  ", false, "请输入投注比例。"},
                        Case{"%", false, "投注比例必须是数字。"}, Case{"abc", false, "投注比例必须是数字。"}}) {
    NumberInputDialog d(nullptr, "投注比例", "1%");
    EXPECT_EQ(d.edit()->text(), QStringLiteral("1%"));
    std::vector<std::string> notices;
    // The notice hook is replaced so refusals are recorded instead of shown; each refusal must
    // raise exactly one notice titled 提示.
    d.showNotice = [&](const QString& title, const QString& text) {
      EXPECT_EQ(title, QStringLiteral("提示"));
      notices.push_back(text.toStdString());
    };
    d.edit()->setText(QString::fromUtf8(c.typed));
    d.saveButton()->click();
    if (c.ok) {
      EXPECT_EQ(d.result(), QDialog::Accepted) << c.typed;
      EXPECT_EQ(d.accepted(), c.value_or_notice) << c.typed;
      EXPECT_TRUE(notices.empty()) << c.typed;
    } else {
      EXPECT_FALSE(d.result() == QDialog::Accepted) << c.typed;
      // A refused save leaves the dialog either still open or not accepted.
      EXPECT_TRUE(d.isVisible() || d.result() != QDialog::Accepted);
      ASSERT_EQ(notices.size(), 1u) << c.typed;
      EXPECT_EQ(notices[0], c.value_or_notice) << c.typed;
    }
  }
}

TEST(EditDialogs, EnterSavesAndEscapeCancels) {
  App();
  // Run the modal dialogs and press keys on them once they are shown.
  QTimer::singleShot(0, [] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w->focusWidget() ? w->focusWidget() : w, &press);
  });
  // " 7% " is trimmed and stripped of its percent sign before saving, giving "7".
  DialogResult r = runNumberInputDialog(nullptr, "投注比例", " 7% ");
  EXPECT_TRUE(r.saved);
  EXPECT_EQ(r.value, "7");

  QTimer::singleShot(0, [] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
  });
  // Escape rejects the dialog, so nothing is saved and the value stays empty.
  DialogResult c = runChoiceDialog(nullptr, "投注方式", kModes, kModeValues, "follow");
  EXPECT_FALSE(c.saved);
  EXPECT_EQ(c.value, "");
}

TEST(RatioInput, Reading) {
  // readRatioInput is the reading the number dialog applies: trimmed, percent sign dropped; "1e"
  // is refused as not a number.
  EXPECT_EQ(readRatioInput(" 12.5% ").value, "12.5");
  EXPECT_FALSE(readRatioInput("1e").ok);
}

}  // namespace
}  // namespace vo28::ui
