#pragma once
// Another process's hold on a data folder, for tests of the one-program-per-folder lock: a
// forked child takes the lock the way the program does and keeps it until it is killed, so
// the lock is truly another process's (a second lock of the test's own process would not
// show what the system does for two programs).

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <ostream>

#include "platform/dir_lock.h"
#include "support/child_wait.h"

namespace vo28::testsupport {

// What a child of this process gets when it tries to lock `dir` once (NoAnswer: it was still
// waiting at the bound, a lock that waits instead of refusing).
enum class LockTry { Taken, Held, Failed, NoAnswer };

inline void PrintTo(LockTry t, std::ostream* os) {
  static const char* const names[] = {"Taken", "Held", "Failed", "NoAnswer"};
  *os << names[static_cast<int>(t)];
}

inline LockTry tryLockInChild(const std::filesystem::path& dir) {
  pid_t pid = ::fork();
  if (pid == 0) {
    auto l = platform::DirLock::Acquire(dir);
    ::_exit(l.ok() ? 0 : (platform::IsDirLockHeld(l.err) ? 1 : 2));
  }
  int status = 0;
  if (pid < 0) return LockTry::Failed;
  if (!waitChildFor(pid, &status)) return LockTry::NoAnswer;
  if (!WIFEXITED(status)) return LockTry::Failed;
  return WEXITSTATUS(status) == 0 ? LockTry::Taken : WEXITSTATUS(status) == 1 ? LockTry::Held : LockTry::Failed;
}

// How a holder takes the folder: as this program does, or as older versions did, with a lock
// on the lock file alone. True when taken; what it opened stays open until the holder ends.
inline bool takeAsThisVersion(const std::filesystem::path& dir) {
  auto l = platform::DirLock::Acquire(dir);
  if (!l.ok()) return false;
  static platform::DirLock kept;
  kept = std::move(l.value);
  return true;
}

inline bool takeAsOlderVersion(const std::filesystem::path& dir) {
  const int fd = ::open((dir / platform::kDataDirLockFile).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// A child that holds the lock of `dir` from construction until Kill (a kill -9) or the end.
// It ends by itself after kHolderLife, far longer than any test needs it, so a lock of the
// test's own process that waits for it instead of refusing comes back and fails the test
// rather than hanging it.
class DirLockHolder {
 public:
  static constexpr unsigned kHolderLife = 2 * kChildWaitBound.count();

  explicit DirLockHolder(const std::filesystem::path& dir, bool (*take)(const std::filesystem::path&) = takeAsThisVersion) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // The descriptors of this process's own locks come along with the fork and would keep
      // them held after this process lets them go.
      for (int fd = 3; fd < 4096; ++fd) {
        if (fd != fds[1]) ::close(fd);
      }
      const bool taken = take(dir);
      const char c = taken ? '1' : '0';
      (void)!::write(fds[1], &c, 1);
      if (!taken) ::_exit(1);
      for (unsigned left = kHolderLife; left > 0;) left = ::sleep(left);
      ::_exit(0);
    }
    ::close(fds[1]);
    char c = '0';
    if (pid_ > 0 && !readByteFor(fds[0], &c)) {
      std::fprintf(stderr, "the lock holder of %s did not answer (within %lld s)\n", dir.c_str(),
                   static_cast<long long>(kChildWaitBound.count()));
    }
    held_ = pid_ > 0 && c == '1';
    ::close(fds[0]);
  }
  ~DirLockHolder() { Kill(); }
  DirLockHolder(const DirLockHolder&) = delete;
  DirLockHolder& operator=(const DirLockHolder&) = delete;

  // Whether the child took the lock.
  bool Held() const { return held_; }
  // Ends the child as a crash would: SIGKILL, nothing of its own runs.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace vo28::testsupport
