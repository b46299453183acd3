#pragma once
// Drives modal dialogs in offscreen tests: a step runs on each dialog as it opens (in the
// order the dialogs open), and every message box is recorded and closed at once.
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace vo28::testing {

struct SeenBox {
  QMessageBox::Icon icon;
  std::string title, text;
};

class DialogDriver {
 public:
  using Step = std::function<void(QDialog*)>;
  DialogDriver() {
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  // The next dialog that opens gets this step.
  void then(Step s) { steps_.push_back(std::move(s)); }
  std::vector<SeenBox> boxes;
  std::vector<std::string> titles;  // of the dialogs that opened, in order
  std::vector<std::string> boxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes) out.push_back(b.text);
    return out;
  }
  std::size_t pending() const { return steps_.size(); }

 private:
  void tick() {
    for (auto* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w->property("vo28seen").toBool()) continue;
      if (auto* b = qobject_cast<QMessageBox*>(w)) {
        b->setProperty("vo28seen", true);
        boxes.push_back({b->icon(), b->windowTitle().toStdString(), b->text().toStdString()});
        b->done(0);
        return;
      }
    }
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d) {
      for (auto* w : QApplication::topLevelWidgets()) {
        auto* c = qobject_cast<QDialog*>(w);
        if (c && c->isVisible() && !qobject_cast<QMessageBox*>(c)) d = c;
      }
    }
    if (!d || qobject_cast<QMessageBox*>(d) || current_ == d) return;
    current_ = d;
    QObject::connect(d, &QObject::destroyed, [this, d] {
      if (current_ == d) current_ = nullptr;
    });
    QObject::connect(d, &QDialog::finished, [this, d] {
      if (current_ == d) current_ = nullptr;
    });
    titles.push_back(d->windowTitle().toStdString());
    if (steps_.empty()) {
      d->reject();
      return;
    }
    auto s = std::move(steps_.front());
    steps_.pop_front();
    // Run outside this timer's slot: a box that the step opens is closed by a later tick, and
    // Qt never re-enters a timer whose slot is still running.
    QTimer::singleShot(0, d, [s = std::move(s), d] { s(d); });
  }
  QTimer timer_;
  std::deque<Step> steps_;
  QDialog* current_ = nullptr;
};

// Helpers on an open dialog.
inline std::vector<QLineEdit*> edits(QDialog* d) {
  auto l = d->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
  return {l.begin(), l.end()};
}
inline std::vector<QComboBox*> combos(QDialog* d) {
  auto l = d->findChildren<QComboBox*>(Qt::FindDirectChildrenOnly);
  return {l.begin(), l.end()};
}
inline QPushButton* button(QDialog* d, const char* text) {
  for (auto* b : d->findChildren<QPushButton*>()) {
    if (b->text() == QString::fromUtf8(text)) return b;
  }
  return nullptr;
}
// Clicks a button now; a validation box it opens is recorded and closed by the driver.
inline void press(QDialog* d, const char* text) {
  if (QPushButton* b = button(d, text)) b->click();
}

}  // namespace vo28::testing
