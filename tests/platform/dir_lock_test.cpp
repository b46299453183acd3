#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/dir_lock.h"
#include "support/dir_lock_process.h"

namespace fs = std::filesystem;
using namespace vo28;
using testsupport::DirLockHolder;
using testsupport::LockTry;
using testsupport::tryLockInChild;

namespace {

fs::path tempDir() {
  char tmpl[] = "/tmp/vo28-dirlock-XXXXXX";
  return fs::path(mkdtemp(tmpl));
}

// Another program on the folder is refused with the held error for as long as the holder
// lives; once it is killed (no clean-up of its own), the folder can be locked at once.
TEST(DirLock, AnotherProcessIsRefusedUntilTheHolderDies) {
  auto dir = tempDir();
  DirLockHolder holder(dir);
  ASSERT_TRUE(holder.Held());
  auto second = platform::DirLock::Acquire(dir);
  ASSERT_TRUE(second.err);
  EXPECT_TRUE(platform::IsDirLockHeld(second.err));
  EXPECT_EQ(second.err.message(), "数据目录 " + dir.string() + " 已被另一个正在运行的程序使用，请先关闭它");

  holder.Kill();
  auto after = platform::DirLock::Acquire(dir);
  ASSERT_FALSE(after.err) << after.err.message();
  EXPECT_TRUE(after.value.Held());
  struct stat sb {};
  ASSERT_EQ(::stat((dir / platform::kDataDirLockFile).c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);

  // The lock is the folder's, whatever path names it.
  fs::create_directory_symlink(dir, dir.parent_path() / (dir.filename().string() + "-link"));
  EXPECT_EQ(tryLockInChild(dir), LockTry::Held);
  EXPECT_EQ(tryLockInChild(dir.parent_path() / (dir.filename().string() + "-link")), LockTry::Held);
  EXPECT_TRUE(after.value.Covers(dir.parent_path() / (dir.filename().string() + "-link")));
  after.value.Release();
  EXPECT_EQ(tryLockInChild(dir), LockTry::Taken);
  fs::remove(dir.parent_path() / (dir.filename().string() + "-link"));
}

// The lock is the folder's own: a clean-up that removes or replaces vo28.lock while the
// program runs lets no second program in, and the holder still knows its folder.
TEST(DirLock, TheLockFileRemovedOrReplacedUnderTheHolderStillRefusesAnother) {
  struct Case {
    const char* name;
    void (*change)(const fs::path& file);
  };
  const Case cases[] = {
      {"removed", [](const fs::path& file) { fs::remove(file); }},
      {"replaced", [](const fs::path& file) {
         std::ofstream(file.string() + ".new") << "x";
         fs::rename(file.string() + ".new", file);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = tempDir();
    const fs::path file = dir / platform::kDataDirLockFile;
    {
      DirLockHolder holder(dir);
      ASSERT_TRUE(holder.Held());
      c.change(file);
      auto second = platform::DirLock::Acquire(dir);
      ASSERT_TRUE(second.err);
      EXPECT_TRUE(platform::IsDirLockHeld(second.err));
      EXPECT_EQ(second.err.message(), "数据目录 " + dir.string() + " 已被另一个正在运行的程序使用，请先关闭它");
      EXPECT_EQ(tryLockInChild(dir), LockTry::Held);
    }
    EXPECT_EQ(tryLockInChild(dir), LockTry::Taken);

    // This process's own hold: still its folder's, so taking it again is no refusal.
    platform::DataDirLocks locks;
    ASSERT_FALSE(locks.HoldStart(dir));
    c.change(file);
    EXPECT_EQ(tryLockInChild(dir), LockTry::Held);
    EXPECT_FALSE(locks.HoldStart(dir));
    fs::create_directory(dir / "moved");
    ASSERT_FALSE(locks.MoveTo(dir / "moved", [] { return Error(); }));
    EXPECT_FALSE(locks.MoveTo(dir, [] { return Error(); }));
    EXPECT_EQ(tryLockInChild(dir / "moved"), LockTry::Taken);
    EXPECT_EQ(tryLockInChild(dir), LockTry::Held);
  }
}

// An older version locks vo28.lock alone: while one runs, this one is refused (and leaves no
// lock behind), and while this one runs, an older one cannot take the file.
TEST(DirLock, AnOlderVersionOnTheFolderIsRefusedAndRefusesThisOne) {
  auto dir = tempDir();
  {
    DirLockHolder older(dir, testsupport::takeAsOlderVersion);
    ASSERT_TRUE(older.Held());
    auto refused = platform::DirLock::Acquire(dir);
    ASSERT_TRUE(refused.err);
    EXPECT_TRUE(platform::IsDirLockHeld(refused.err));
    EXPECT_EQ(refused.err.message(), platform::DirHeldText(dir));
    EXPECT_EQ(tryLockInChild(dir), LockTry::Held);
  }
  auto mine = platform::DirLock::Acquire(dir);
  ASSERT_FALSE(mine.err) << mine.err.message();
  DirLockHolder older(dir, testsupport::takeAsOlderVersion);
  EXPECT_FALSE(older.Held());
}

TEST(DirLock, ALinkInTheLockFilesPlaceOrAMissingFolderIsAnErrorNotAHold) {
  auto dir = tempDir();
  fs::create_symlink(dir / "elsewhere", dir / platform::kDataDirLockFile);
  auto linked = platform::DirLock::Acquire(dir);
  ASSERT_TRUE(linked.err);
  EXPECT_FALSE(platform::IsDirLockHeld(linked.err));
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  auto missing = platform::DirLock::Acquire(dir / "missing");
  ASSERT_TRUE(missing.err);
  EXPECT_FALSE(platform::IsDirLockHeld(missing.err));
}

// A moved data folder takes the lock along: the new folder is held before the move is saved,
// the start folder (its database stays open until the process ends) stays held, an earlier
// move's folder is let go, and a folder another program holds is refused before any save.
TEST(DataDirLocks, AMoveTakesTheLockAlong) {
  auto root = tempDir();
  for (const char* d : {"start", "b", "c", "d", "e"}) fs::create_directory(root / d);
  platform::DataDirLocks locks;
  ASSERT_FALSE(locks.HoldStart(root / "start"));
  EXPECT_FALSE(locks.HoldStart(root / "start" / "."));  // its own lock is no refusal
  EXPECT_EQ(tryLockInChild(root / "start"), LockTry::Held);

  int saves = 0;
  auto saved = [&] {
    ++saves;
    return Error();
  };
  ASSERT_FALSE(locks.MoveTo(root / "b", saved));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(tryLockInChild(root / "b"), LockTry::Held);
  EXPECT_EQ(tryLockInChild(root / "start"), LockTry::Held);

  ASSERT_FALSE(locks.MoveTo(root / "c", saved));
  EXPECT_EQ(tryLockInChild(root / "b"), LockTry::Taken);
  EXPECT_EQ(tryLockInChild(root / "c"), LockTry::Held);
  ASSERT_FALSE(locks.MoveTo(root / "c", saved));  // saved again onto the folder it holds
  EXPECT_EQ(tryLockInChild(root / "c"), LockTry::Held);

  // A save that fails leaves the lock where it was.
  auto failed = locks.MoveTo(root / "d", [] { return Error::New("disk full"); });
  EXPECT_EQ(failed.message(), "disk full");
  EXPECT_EQ(tryLockInChild(root / "d"), LockTry::Taken);
  EXPECT_EQ(tryLockInChild(root / "c"), LockTry::Held);

  {
    DirLockHolder other(root / "e");
    ASSERT_TRUE(other.Held());
    saves = 0;
    auto refused = locks.MoveTo(root / "e", saved);
    EXPECT_TRUE(platform::IsDirLockHeld(refused));
    EXPECT_EQ(refused.message(), platform::DirHeldText(root / "e"));
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(tryLockInChild(root / "c"), LockTry::Held);
  }

  // Back to the start folder: nothing is locked twice, the moved-to folder is let go.
  ASSERT_FALSE(locks.MoveTo(root / "start", saved));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(tryLockInChild(root / "c"), LockTry::Taken);
  EXPECT_EQ(tryLockInChild(root / "start"), LockTry::Held);
}

}  // namespace
