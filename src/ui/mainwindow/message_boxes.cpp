// Message boxes of the account features and the row status that background tasks set.
#include <atomic>
#include <map>

#include "ui/mainwindow/main_view.h"

namespace vo28::ui::mainwindow {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Background box requests: when each title and text was last asked for, and whether one of
// these boxes is open now (process-wide, like the boxes themselves).
std::mutex& boxMu() {
  static std::mutex m;
  return m;
}
std::map<std::string, SteadyTime>& boxLastAsked() {
  static std::map<std::string, SteadyTime> m;
  return m;
}
std::atomic<bool>& boxOpen() {
  static std::atomic<bool> open{false};
  return open;
}

}  // namespace

void mainView::msgBox(QMessageBox::Icon icon, const std::string& title, const std::string& text) {
  QMessageBox b(icon, qs(title), qs(text), QMessageBox::Ok, mw);
  b.exec();
}

void mainView::msgBoxOnUI(const std::string& title, const std::string& text, QMessageBox::Icon icon) {
  if (!mw) return;
  const std::string key = title + std::string(1, '\0') + text;
  {
    std::lock_guard lk(boxMu());
    auto now = ts.SteadyNow();
    auto it = boxLastAsked().find(key);
    if (it != boxLastAsked().end() && now - it->second < std::chrono::seconds(10)) return;
    boxLastAsked()[key] = now;
  }
  post([this, title, text, icon] {
    if (!mw) return;
    bool expected = false;
    if (!boxOpen().compare_exchange_strong(expected, true)) {
      logf("提示(弹窗忙，已跳过): {} — {}", title, text);
      return;
    }
    msgBox(icon, title, text);
    boxOpen() = false;
  });
}

void mainView::setAccountRowStatus(std::int64_t id, const std::string& text) {
  if (!mw || id <= 0) return;
  post([this, id, text] {
    data->Status[id] = text;
    for (int i = 0; i < data->RowCount(); ++i) {
      if (data->Rows[i].ID == id) {
        data->PublishRowChanged(i);
        break;
      }
    }
  });
}

}  // namespace vo28::ui::mainwindow
