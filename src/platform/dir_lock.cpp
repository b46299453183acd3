#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vo28::platform {

namespace fs = std::filesystem;

bool IsDirLockHeld(const Error& err) { return err.As<DirLockHeld>() != nullptr; }

std::string DirHeldText(const fs::path& dir) {
  return "数据目录 " + dir.string() + " 已被另一个正在运行的程序使用，请先关闭它";
}

namespace {

// One try at an exclusive lock on `fd` (`what`, for the error), never waiting.
Error lockNow(int fd, const fs::path& dir, const fs::path& what) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return {};
  const int e = errno;
  if (e == EWOULDBLOCK) return Error::Typed(DirHeldText(dir), std::make_shared<DirLockHeld>());
  return Error::New("lock " + what.string() + ": " + std::strerror(e));
}

}  // namespace

DirLock& DirLock::operator=(DirLock&& o) noexcept {
  if (this != &o) {
    Release();
    dirFd_ = o.dirFd_;
    fileFd_ = o.fileFd_;
    o.dirFd_ = o.fileFd_ = -1;
  }
  return *this;
}

void DirLock::Release() {
  // Closing the only descriptor of an open description lets its lock go.
  for (int* fd : {&fileFd_, &dirFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

Result<DirLock> DirLock::Acquire(const fs::path& dir) {
  DirLock l;  // what is taken is let go again on every early return
  l.dirFd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (l.dirFd_ < 0) return Error::New("open " + dir.string() + ": " + std::strerror(errno));
  if (auto e = lockNow(l.dirFd_, dir, dir)) return e;
  // The lock file of the folder just locked, whatever the path names by now.
  const fs::path file = dir / kDataDirLockFile;
  l.fileFd_ = ::openat(l.dirFd_, kDataDirLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (l.fileFd_ < 0) return Error::New("open " + file.string() + ": " + std::strerror(errno));
  if (auto e = lockNow(l.fileFd_, dir, file)) return e;
  return l;
}

bool DirLock::Covers(const fs::path& dir) const {
  if (dirFd_ < 0) return false;
  struct stat held {}, there {};
  if (::fstat(dirFd_, &held) != 0) return false;
  if (::stat(dir.c_str(), &there) != 0) return false;
  return held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

Error DataDirLocks::HoldStart(const fs::path& dir) {
  std::lock_guard lk(mu_);
  if (start_.Covers(dir)) return {};
  auto l = DirLock::Acquire(dir);
  if (l.err) return l.err;
  start_ = std::move(l.value);
  return {};
}

Error DataDirLocks::MoveTo(const fs::path& dir, const std::function<Error()>& save) {
  std::lock_guard lk(mu_);
  // A folder this process holds already (the start folder, or the last move's) is not locked
  // a second time: a second lock of one process on one folder would refuse itself.
  const bool isStart = start_.Covers(dir);
  const bool isMoved = !isStart && moved_.Covers(dir);
  DirLock taken;
  if (!isStart && !isMoved) {
    auto l = DirLock::Acquire(dir);
    if (l.err) return l.err;
    taken = std::move(l.value);
  }
  if (auto e = save()) return e;  // the new folder's lock (if taken) goes with `taken`
  if (isStart) moved_.Release();
  else if (!isMoved) moved_ = std::move(taken);
  return {};
}

}  // namespace vo28::platform
