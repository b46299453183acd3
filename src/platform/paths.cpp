#include "platform/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vo28::platform {

namespace fs = std::filesystem;

namespace {

fs::path homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (auto* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::mutex g_prog_mu;
std::string g_prog_path;

std::string errnoText(int e) { return std::strerror(e); }

}  // namespace

fs::path ConfigDir() {
#ifdef _WIN32
  return fs::path("C:\\VO28");
#else
  return homeDir() / "VO28";
#endif
}

fs::path UserKeyDir() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && fs::path(x).is_absolute()) {
    return fs::path(x) / "vo28";
  }
  return homeDir() / ".config" / "vo28";
}

fs::path TempDir() {
  std::error_code ec;
  auto p = fs::temp_directory_path(ec);
  if (ec) return "/tmp";
  return p;
}

void SetProgramPath(std::string path) {
  std::lock_guard lk(g_prog_mu);
  g_prog_path = std::move(path);
}

const std::string& ProgramPath() {
  std::lock_guard lk(g_prog_mu);
  return g_prog_path;
}

std::string LastOSError() { return errnoText(errno); }

Error MakeDirs(const fs::path& dir) {
  if (dir.empty()) return Error::New("mkdir: empty path");
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return Error();
  fs::path cur;
  for (const auto& part : dir) {
    cur /= part;
    if (fs::is_directory(cur, ec)) continue;
    if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) {
      return Error::New("mkdir " + cur.string() + ": " + errnoText(errno));
    }
  }
  if (!fs::is_directory(dir, ec)) return Error::New("mkdir " + dir.string() + ": not a directory");
  return Error();
}

Error WriteFile(const fs::path& path, std::string_view data) {
  // The new contents go to a temporary file in the same folder, reach the disk, and only then
  // take the old file's name in one rename: a save that fails part-way (disk full, a size
  // limit, a crash) leaves the old file as it was, never a file cut short.
  static std::atomic<std::uint64_t> serial{0};
  // A symbolic link in the file's place is refused, as opening it without following would be.
  struct stat sb {};
  if (::lstat(path.c_str(), &sb) == 0 && S_ISLNK(sb.st_mode)) {
    return Error::New("open " + path.string() + ": " + errnoText(ELOOP));
  }
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const fs::path tmp = dir / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                              std::to_string(serial.fetch_add(1)));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Errors name the file being saved; the temporary one is an implementation detail.
  if (fd < 0) return Error::New("open " + path.string() + ": " + errnoText(errno));
  auto fail = [&](const std::string& what) {
    auto e = Error::New(what + " " + path.string() + ": " + errnoText(errno));
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return e;
  };
  std::size_t off = 0;
  while (off < data.size()) {
    auto n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    off += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("sync");
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail("close");
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    auto e = Error::New("rename " + path.string() + ": " + errnoText(errno));
    ::unlink(tmp.c_str());
    return e;
  }
  // The rename itself lives in the folder: sync it too, so a crash right after the save
  // cannot bring back the old name.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return Error();
}

Result<std::string> ReadFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::New("open " + path.string() + ": " + errnoText(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto e = Error::New("read " + path.string() + ": " + errnoText(errno));
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<int> OpenAppend(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return Error::New("open " + path.string() + ": " + errnoText(errno));
  return fd;
}

}  // namespace vo28::platform
