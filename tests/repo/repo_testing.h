#pragma once
// A migrated database in a private folder, with the data-protection key beside it.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/context.h"
#include "core/time_source.h"
#include "db/db_testing.h"
#include "db/open.h"
#include "platform/protect.h"

namespace vo28::testing {

class RepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetKeyFileForTesting(dir_.path() / "data.key");
    auto r = db::Open(Context::Background(vt_), path_);
    ASSERT_TRUE(r.ok()) << r.err.message();
    db_ = std::move(r.value);
  }
  void TearDown() override {
    if (db_) db_->Close();
  }
  std::string q(const std::string& sql) { return RawQuery(path_, sql); }
  // Writes go through the program's own handle while it is open, as every write of the
  // program does, so the rows its repositories keep follow them.
  void exec(const std::string& sql) {
    if (!db_) return RawExec(path_, sql);
    auto l = db_->Acquire(ctx_);
    ASSERT_TRUE(l.ok()) << l.err.message();
    auto e = l.value.conn().ExecScript(sql);
    ASSERT_FALSE(e) << e.message() << " in " << sql;
  }

  VirtualTime vt_;  // keeps the statistics refresh asleep
  TempDir dir_;
  std::string path_ = dir_.file("app.db");
  std::unique_ptr<db::DB> db_;
  Context ctx_ = Context::Background();
};

}  // namespace vo28::testing
