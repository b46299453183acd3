#pragma once
// The whole window on a real, migrated database in a temporary folder, on a virtual clock:
// the fixture of the page tests that go through the widgets and read back what was stored.
#include <memory>

#include <gtest/gtest.h>

#include "bootstrap/deps.h"
#include "db/db_testing.h"
#include "db/open.h"
#include "platform/protect.h"
#include "ui/mainview/mainview.h"
#include "ui_pages/pages_testing.h"

namespace vo28::testing {

class WindowOnDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    platform::SetKeyFileForTesting(dir_.path() / "data.key");
    auto r = db::Open(Context::Background(vt_), dir_.file("app.db"));
    ASSERT_TRUE(r.ok()) << r.err.message();
    db_ = std::move(r.value);
    auto cfg = config::Defaults();
    cfg.DataDir = dir_.path().string();
    deps_ = std::make_unique<bootstrap::Deps>(*db_, cfg, dir_.path().string());
    v_ = std::make_unique<ui::mainwindow::mainView>(Context::Background(vt_), ui::WindowDepsFrom(*deps_), false, vt_);
    ASSERT_FALSE(v_->buildWindow(windowFit(), QIcon()));
  }
  // The window's first size; a test of the layout fits it to a screen of its own.
  virtual ui::mainwindow::windowFitInfo windowFit() const {
    return ui::mainwindow::computeWindowFitInfoFor(1280, 800, 96, std::nullopt);
  }
  void TearDown() override {
    if (v_) {
      v_->shutdown();
      delete v_->mw.data();
      v_.reset();
    }
    if (db_) db_->Close();
  }

  VirtualTime vt_;
  TempDir dir_;
  std::unique_ptr<db::DB> db_;
  std::unique_ptr<bootstrap::Deps> deps_;
  std::unique_ptr<ui::mainwindow::mainView> v_;
};

}  // namespace vo28::testing
