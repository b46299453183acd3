#pragma once
// Two small modal dialogs that edit one value: a choice among labelled values (a follow mode,
// an on/off state, an account field) and a bet ratio. Both run on the UI thread and return
// when they close; a cancel (or Escape) changes nothing.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>

#include "core/error.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace vo28::ui {

struct DialogResult {
  std::string value;
  bool saved = false;
  Error err;
};

// The reading of a typed ratio: the number text (one trailing "%" and blanks removed, not
// reformatted) or the notice to show ("请输入投注比例。", "投注比例必须是数字。").
struct RatioInput {
  bool ok = false;
  std::string value;
  std::string notice;
};
RatioInput readRatioInput(std::string_view typed);

class ChoiceDialog : public QDialog {
 public:
  ChoiceDialog(QWidget* owner, const QString& caption, const std::vector<std::string>& labels,
               const std::map<std::string, std::string>& values, const std::string& current);
  QComboBox* combo() const { return combo_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  // The chosen value once saved.
  const std::string& chosen() const { return chosen_; }

 private:
  QComboBox* combo_;
  QPushButton* save_;
  QPushButton* cancel_;
  std::vector<std::string> labels_;
  std::map<std::string, std::string> values_;
  std::string chosen_;
};

class NumberInputDialog : public QDialog {
 public:
  NumberInputDialog(QWidget* owner, const QString& caption, const std::string& initial);
  QLineEdit* edit() const { return edit_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  const std::string& accepted() const { return accepted_; }
  // How a notice is shown (an information box "提示" over the dialog by default).
  std::function<void(const QString& title, const QString& text)> showNotice;

 private:
  QLineEdit* edit_;
  QPushButton* save_;
  QPushButton* cancel_;
  std::string accepted_;
};

// Modal to `owner`. Saved: the value of the chosen label and true; cancelled: "" and false.
DialogResult runChoiceDialog(QWidget* owner, const QString& caption, const std::vector<std::string>& labels,
                             const std::map<std::string, std::string>& values, const std::string& current);
// Saved: the typed number (without "%") and true; cancelled: "" and false.
DialogResult runNumberInputDialog(QWidget* owner, const QString& caption, const std::string& initial);

}  // namespace vo28::ui
