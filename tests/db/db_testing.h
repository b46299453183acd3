#pragma once
// A private temporary folder per test, and raw access to a database file.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/sqlite.h"

namespace vo28::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vo28-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs statements on a file directly (fixtures of older layouts, reading raw columns).
inline void RawExec(const std::string& file, const std::string& sql) {
  auto c = db::Conn::Open(file);
  ASSERT_TRUE(c.ok()) << c.err.message();
  auto e = c.value->ExecScript(sql);
  ASSERT_FALSE(e) << e.message() << "\n" << sql;
}

// Every row of a query as texts ("NULL" for NULL), rows joined by "\n", columns by "|".
inline std::string RawQuery(const std::string& file, const std::string& sql) {
  auto c = db::Conn::Open(file);
  if (!c.ok()) return "open: " + c.err.message();
  auto st = c.value->Prepare(sql);
  if (!st.ok()) return "prepare: " + st.err.message();
  std::string out;
  for (;;) {
    auto r = st.value.Step();
    if (!r.ok()) return "step: " + r.err.message();
    if (!r.value) break;
    if (!out.empty()) out += "\n";
    for (int i = 0; i < st.value.Columns(); ++i) {
      if (i) out += "|";
      out += st.value.IsNull(i) ? std::string("NULL") : st.value.Text(i);
    }
  }
  return out;
}

}  // namespace vo28::testing
