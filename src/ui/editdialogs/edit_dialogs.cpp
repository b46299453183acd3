/*
 * Builds the two modal edit dialogs and the functions that run them. Both share one layout and a
 * button row. ChoiceDialog maps the combo's index back through labels_ to values_ when "保存" is
 * clicked. NumberInputDialog checks its text with readRatioInput and stays open on a bad value.
 * The run functions build a dialog on the stack, exec it and return an empty result unless it was
 * accepted.
 */
#include "ui/editdialogs/edit_dialogs.h"

#include <cmath>
#include <cstdlib>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/format.h"

namespace vo28::ui {
namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The shared button row: a spacer, "保存" (default, Enter) and "取消" (Escape).
void addButtons(QDialog* d, QVBoxLayout* layout, QPushButton** save, QPushButton** cancel) {
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->addStretch(1);
  *save = new QPushButton(QStringLiteral("保存"), d);
  *cancel = new QPushButton(QStringLiteral("取消"), d);
  (*save)->setDefault(true);
  (*save)->setAutoDefault(true);
  (*cancel)->setAutoDefault(false);
  row->addWidget(*save);
  row->addWidget(*cancel);
  layout->addLayout(row);
  QObject::connect(*cancel, &QPushButton::clicked, d, &QDialog::reject);  // Escape rejects too
}

QVBoxLayout* baseLayout(QDialog* d) {
  auto* l = new QVBoxLayout(d);
  l->setContentsMargins(12, 12, 12, 12);
  l->setSpacing(8);
  return l;
}

}  // namespace

// Examples: " 12.5 % " gives ok "12.5"; "%" and "abc" give "投注比例必须是数字。"; only one trailing "%" is
// removed, so "5%%" is refused. "nan" parses but is refused by the isnan test.
RatioInput readRatioInput(std::string_view typed) {
  std::string_view s = TrimSpace(typed);
  if (s.empty()) return {false, "", "请输入投注比例。"};
  if (s.back() == '%') s.remove_suffix(1);
  s = TrimSpace(s);
  std::string t(s);
  char* end = nullptr;
  // An empty remainder skips strtod and is refused on the next line.
  double v = t.empty() ? 0 : std::strtod(t.c_str(), &end);
  if (t.empty() || end != t.c_str() + t.size() || std::isnan(v)) return {false, "", "投注比例必须是数字。"};
  return {true, t, ""};
}

ChoiceDialog::ChoiceDialog(QWidget* owner, const QString& caption, const std::vector<std::string>& labels,
                           const std::map<std::string, std::string>& values, const std::string& current)
    : QDialog(owner), labels_(labels), values_(values), chosen_(current) {
  setWindowTitle(caption);
  setModal(true);
  setMinimumSize(320, 150);
  auto* l = baseLayout(this);
  combo_ = new QComboBox(this);
  combo_->setEditable(false);
  int shown = 0;
  for (const auto& label : labels_) combo_->addItem(q(label));
  // The first label whose value is the present one; else the first label.
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    auto it = values_.find(labels_[i]);
    if (it != values_.end() && it->second == current) {
      shown = static_cast<int>(i);
      break;
    }
  }
  // With no labels the combo stays empty and chosen_ keeps current.
  if (!labels_.empty()) combo_->setCurrentIndex(shown);
  l->addWidget(combo_);
  addButtons(this, l, &save_, &cancel_);
  connect(save_, &QPushButton::clicked, this, [this] {
    int i = combo_->currentIndex();
    // An index outside labels_ leaves chosen_ unchanged; a label missing from values_ gives an
    // empty value.
    if (i >= 0 && i < static_cast<int>(labels_.size())) {
      auto it = values_.find(labels_[static_cast<std::size_t>(i)]);
      chosen_ = it == values_.end() ? std::string() : it->second;
    }
    accept();
  });
}

NumberInputDialog::NumberInputDialog(QWidget* owner, const QString& caption, const std::string& initial)
    : QDialog(owner) {
  setWindowTitle(caption);
  setModal(true);
  setMinimumSize(320, 160);
  // Can be replaced after construction to change how notices appear; if set to null, a bad value
  // is refused without any message.
  showNotice = [this](const QString& title, const QString& text) { QMessageBox::information(this, title, text); };
  auto* l = baseLayout(this);
  edit_ = new QLineEdit(q(TrimSpace(initial)), this);
  l->addWidget(edit_);
  addButtons(this, l, &save_, &cancel_);
  connect(save_, &QPushButton::clicked, this, [this] {
    RatioInput in = readRatioInput(edit_->text().toStdString());
    if (!in.ok) {
      if (showNotice) showNotice(QStringLiteral("提示"), q(in.notice));
      return;  // the dialog stays open
    }
    // Keeps the trimmed text without "%", not a reformatted number.
    accepted_ = in.value;
    accept();
  });
}

DialogResult runChoiceDialog(QWidget* owner, const QString& caption, const std::vector<std::string>& labels,
                             const std::map<std::string, std::string>& values, const std::string& current) {
  ChoiceDialog d(owner, caption, labels, values, current);
  // A cancel or Escape gives the default result: empty value, saved false.
  if (d.exec() != QDialog::Accepted) return {};
  return {d.chosen(), true, {}};
}

DialogResult runNumberInputDialog(QWidget* owner, const QString& caption, const std::string& initial) {
  NumberInputDialog d(owner, caption, initial);
  if (d.exec() != QDialog::Accepted) return {};
  return {d.accepted(), true, {}};
}

}  // namespace vo28::ui
