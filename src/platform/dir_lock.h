#pragma once
// One program per data folder. Two programs on one folder would run every account's runner
// twice over one database, so the folder is locked for the life of the process: an advisory
// lock (flock) on a file in it, which the system lets go when the process ends in any way,
// a crash or a kill included, so a stale lock never blocks the next start.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "core/error.h"

namespace vo28::platform {

// The file in the data folder that carries the lock; never removed (removing it while held
// would let a second program lock a new file of the same name).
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
  DirLock(DirLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  DirLock& operator=(DirLock&& o) noexcept;
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;

  // Takes the lock on the folder `dir` (which must exist) at once, never waiting: an error
  // with DirLockHeld when another process holds it. The lock file is created 0600 and a
  // symbolic link in its place is refused.
  static Result<DirLock> Acquire(const std::filesystem::path& dir);

  bool Held() const { return fd_ >= 0; }
  // Whether this is the lock of `dir`, by the file itself (any path to the same folder).
  bool Covers(const std::filesystem::path& dir) const;
  void Release();

 private:
  int fd_ = -1;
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
