#pragma once
// A window with every page, on a settings store that a test picks, and a catcher of the
// message boxes that the pages show.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "ui/mainwindow/shell/main_view.h"

namespace vo28::testing {

inline QApplication& app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

inline void pump(int ms = 0) {
  QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
  QCoreApplication::sendPostedEvents();
}

// Settings in memory; a key named in failGet or failSet fails with "disk I/O error".
class SettingsStore : public ui::mainwindow::AccountStore {
 public:
  std::mutex mu;
  std::map<std::string, std::string> settings;
  std::vector<std::string> writes;  // keys in the order written
  std::string failGet, failSet;
  Result<std::vector<ui::mainwindow::AccountRecord>> List(const Context&) override { return std::vector<ui::mainwindow::AccountRecord>{}; }
  Error SetBetStatus(const Context&, std::int64_t, const std::string&) override { return {}; }
  Error SetConnectionStatus(const Context&, std::int64_t, const std::string&) override { return {}; }
  Result<std::string> GetSetting(const Context&, const std::string& k) override {
    std::lock_guard lk(mu);
    if (k == failGet) return {std::string(), Error::New("disk I/O error")};
    auto it = settings.find(k);
    return it == settings.end() ? std::string() : it->second;
  }
  Error SetSetting(const Context&, const std::string& k, const std::string& v) override {
    std::lock_guard lk(mu);
    if (k == failSet) return Error::New("disk I/O error");
    settings[k] = v;
    writes.push_back(k);
    return {};
  }
};

struct Box {
  QMessageBox::Icon icon;
  std::string title, text;
};

// Closes every message box as soon as it shows and keeps what it said. A caught box is marked
// on the box object itself: boxes built on the stack one after the other may share an address,
// and a box skipped for its address would never return from exec.
class BoxCatcher {
 public:
  BoxCatcher() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (auto* w : QApplication::topLevelWidgets()) {
        auto* b = qobject_cast<QMessageBox*>(w);
        if (!b || !b->isVisible() || b->property(kCaught).toBool()) continue;
        b->setProperty(kCaught, true);
        boxes.push_back({b->icon(), b->windowTitle().toStdString(), b->text().toStdString()});
        b->done(0);
      }
    });
    timer_.start();
  }
  Box takeOne() {
    EXPECT_EQ(boxes.size(), 1u);
    Box b = boxes.empty() ? Box{QMessageBox::NoIcon, "", ""} : boxes.front();
    boxes.clear();
    return b;
  }
  std::vector<Box> take() {
    auto out = std::move(boxes);
    boxes.clear();
    return out;
  }
  std::vector<Box> boxes;

 private:
  static constexpr const char* kCaught = "vo28TestCaught";
  QTimer timer_;
};

inline ui::mainwindow::WindowDeps windowDeps(std::shared_ptr<ui::mainwindow::AccountStore> s,
                                             std::filesystem::path configDir = {},
                                             platform::DataDirLocks* locks = nullptr) {
  ui::mainwindow::WindowDeps d;
  d.Config = config::Defaults();
  d.ConfigDir = std::move(configDir);
  d.Accounts = std::move(s);
  d.BuildStamp = "20260101-0000";
  d.DataDirLocks = locks;
  return d;
}

// A view with its window built (1280 × 800 at 96 DPI) and torn down at the end.
class Window {
 public:
  explicit Window(std::shared_ptr<ui::mainwindow::AccountStore> s, std::filesystem::path configDir = {},
                  platform::DataDirLocks* locks = nullptr)
      : v(Context::Background(), windowDeps(std::move(s), std::move(configDir), locks), false) {
    EXPECT_FALSE(v.buildWindow(ui::mainwindow::computeWindowFitInfoFor(1280, 800, 96, std::nullopt), QIcon()));
  }
  ~Window() {
    v.shutdown();
    delete v.mw.data();
  }
 private:
  struct AppFirst {
    AppFirst() { app(); }
  } app_;

 public:
  ui::mainwindow::mainView v;
};

template <class W>
W* findByText(QWidget* root, const QString& text) {
  for (auto* w : root->findChildren<W*>()) {
    if constexpr (std::is_base_of_v<QAbstractButton, W> || std::is_base_of_v<QLabel, W>) {
      if (w->text() == text) return w;
    }
  }
  return nullptr;
}

inline void click(QWidget* root, const char* text) {
  auto* b = findByText<QAbstractButton>(root, QString::fromUtf8(text));
  ASSERT_NE(b, nullptr) << text;
  b->click();
}

}  // namespace vo28::testing
