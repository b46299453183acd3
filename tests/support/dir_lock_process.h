#pragma once
// Another process's hold on a data folder, for tests of the one-program-per-folder lock: a
// forked child takes the lock the way the program does and keeps it until it is killed, so
// the lock is truly another process's (a second lock of the test's own process would not
// show what the system does for two programs).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/dir_lock.h"

namespace vo28::testsupport {

// What a child of this process gets when it tries to lock `dir` once.
enum class LockTry { Taken, Held, Failed };

inline LockTry tryLockInChild(const std::filesystem::path& dir) {
  pid_t pid = ::fork();
  if (pid == 0) {
    auto l = platform::DirLock::Acquire(dir);
    ::_exit(l.ok() ? 0 : (platform::IsDirLockHeld(l.err) ? 1 : 2));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return LockTry::Failed;
  return WEXITSTATUS(status) == 0 ? LockTry::Taken : WEXITSTATUS(status) == 1 ? LockTry::Held : LockTry::Failed;
}

// A child that holds the lock of `dir` from construction until Kill (a kill -9) or the end.
class DirLockHolder {
 public:
  explicit DirLockHolder(const std::filesystem::path& dir) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // The descriptors of this process's own locks come along with the fork and would keep
      // them held after this process lets them go.
      for (int fd = 3; fd < 4096; ++fd) {
        if (fd != fds[1]) ::close(fd);
      }
      auto l = platform::DirLock::Acquire(dir);
      const char c = l.ok() ? '1' : '0';
      (void)!::write(fds[1], &c, 1);
      if (!l.ok()) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    char c = '0';
    held_ = pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c == '1';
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
