#pragma once
// One program per data folder. Two programs on one folder would run every account's runner
// twice over one database, so the folder is locked for the life of the process: an advisory
// lock (flock) on the folder itself, which the system lets go when the process ends in any
// way, a crash or a kill included, so a stale lock never blocks the next start.
//
// The folder, not a file in it: a clean-up that deletes a lock file while the program runs
// lets the next program lock a new file of that name, but a folder that holds files (the
// database, the logs, the lock file) cannot be removed, and one renamed away takes its lock
// and its files along, so any program that reaches this database reaches this lock. The file
// vo28.lock is locked as well, for older versions, which lock only that file: a running older
// program still refuses this one, and this one refuses an older program started after it.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "core/error.h"

namespace vo28::platform {

// The file in the data folder that older versions lock; locked too, never removed.
inline constexpr const char* kDataDirLockFile = "vo28.lock";

// The detail of the error when another running program holds the folder.
struct DirLockHeld : ErrorDetail {};
bool IsDirLockHeld(const Error& err);

// The text shown when `dir` is held by another running program.
std::string DirHeldText(const std::filesystem::path& dir);

// A lock on one folder, held until Release or destruction.
class DirLock {
 public:
  DirLock() = default;
  ~DirLock() { Release(); }
  DirLock(DirLock&& o) noexcept : dirFd_(o.dirFd_), fileFd_(o.fileFd_) { o.dirFd_ = o.fileFd_ = -1; }
  DirLock& operator=(DirLock&& o) noexcept;
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;

  // Takes the lock on the folder `dir` (which must exist) and on its lock file at once, never
  // waiting: an error with DirLockHeld when another process holds either. The lock file is
  // created 0600 and a symbolic link in its place is refused.
  static Result<DirLock> Acquire(const std::filesystem::path& dir);

  bool Held() const { return dirFd_ >= 0; }
  // Whether this is the lock of `dir`, by the folder itself (any path to the same folder, with
  // or without its lock file).
  bool Covers(const std::filesystem::path& dir) const;
  void Release();

 private:
  int dirFd_ = -1;
  int fileFd_ = -1;
};

// The process's hold on its data folders: the folder it started on, whose database and logs
// stay open until the process ends, and the folder the configuration names since a move.
class DataDirLocks {
 public:
  // The start folder's lock, kept until the process ends.
  Error HoldStart(const std::filesystem::path& dir);
  // A move of the data folder to `dir`: `dir` is locked (unless this process holds it
  // already) before `save` records the move, and stays locked only when `save` succeeds; an
  // earlier move's folder is then let go. A folder held by another process is refused
  // (DirLockHeld) and `save` is not called.
  Error MoveTo(const std::filesystem::path& dir, const std::function<Error()>& save);

 private:
  std::mutex mu_;
  DirLock start_;
  DirLock moved_;
};

}  // namespace vo28::platform
