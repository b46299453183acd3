/*
 * Echoes each log line to a sink or standard output and, once Init has set a root, appends it to
 * system.log and error.log under root/logs/<local date>. Every public call takes the mutex of one
 * process-wide State, so the file switch, the appends and the echo's counters change only under
 * it. A non-error line repeated within 10 s is counted, and at most one non-error line per second
 * is echoed while the rest are counted. An error line first prints both counts and is always
 * echoed. A file past kMaxFileBytes is renamed to ".1" and reopened empty.
 */
#include "applog/applog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "clock/clock.h"
#include "core/format.h"
#include "core/time_source.h"
#include "platform/paths.h"

namespace vo28::applog {

namespace fs = std::filesystem;

namespace {

// bytes starts at the size stat reports when the file is opened and then grows by each write;
// appendLocked compares it with kMaxFileBytes after every line.
struct LogFile {
  int fd = -1;
  std::string path;
  std::int64_t bytes = 0;
};

struct State {
  std::mutex mu;
  std::string root;
  std::string day;
  LogFile sys, err;
  // echo
  std::string last_line;
  SteadyTime last_seen{};
  int repeats = 0;
  bool printed_any = false;
  SteadyTime last_print{};
  int suppressed = 0;
  std::function<void(std::string_view)> sink;
};

State& st() {
  static auto* s = new State();  // lines may still be written while the process exits
  return *s;
}

void echo(State& s, std::string_view text) {
  if (s.sink) {
    s.sink(text);
    return;
  }
  std::string line(text);
  line.push_back('\n');
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

void closeFilesLocked(State& s) {
  for (LogFile* f : {&s.sys, &s.err}) {
    if (f->fd >= 0) ::close(f->fd);
    f->fd = -1;
  }
  s.day.clear();
}

std::int64_t fileSize(const std::string& path) {
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return 0;
  return sb.st_size;
}

Error rotateLocked(State& s, const clock::Time& now) {
  std::string day = clock::LocalDate(now);
  // This is the fast path taken on every write: same local date and both files open. A failed open
  // leaves an fd at -1, so the next write retries the whole open.
  if (day == s.day && s.sys.fd >= 0 && s.err.fd >= 0) return Error();
  closeFilesLocked(s);
  fs::path dir = fs::path(s.root) / "logs" / day;
  if (auto e = platform::MakeDirs(dir)) return e;
  auto sys = platform::OpenAppend(dir / "system.log");
  if (!sys.ok()) return sys.err;
  auto err = platform::OpenAppend(dir / "error.log");
  // If error.log cannot open, the new system.log descriptor is closed. Both fds stay at -1 and
  // s.day stays empty, so the next write tries again.
  if (!err.ok()) {
    ::close(sys.value);
    return err.err;
  }
  s.sys = {sys.value, (dir / "system.log").string(), 0};
  s.err = {err.value, (dir / "error.log").string(), 0};
  // OpenAppend continues a file that may already hold the same day's lines, so the count starts
  // from the size on disk.
  s.sys.bytes = fileSize(s.sys.path);
  s.err.bytes = fileSize(s.err.path);
  s.day = day;
  return Error();
}

void rotateFileLocked(LogFile& f) {
  if (f.fd < 0 || f.path.empty()) return;
  // Only one old copy is kept: the previous ".1" is deleted before the rename. When the rename
  // fails, the old fd stays, and bytes still resets to 0. The file then grows another 20971520
  // bytes before the next attempt.
  std::string old = f.path + ".1";
  ::unlink(old.c_str());
  if (::rename(f.path.c_str(), old.c_str()) == 0) {
    auto fresh = platform::OpenAppend(f.path);
    if (fresh.ok()) {
      ::close(f.fd);
      f.fd = fresh.value;
    }
  }
  f.bytes = 0;
}

void appendLocked(LogFile& f, const std::string& line) {
  if (f.fd < 0) return;
  // File lines end in CRLF, while the echo ends lines with a bare newline.
  std::string data = line + "\r\n";
  auto n = ::write(f.fd, data.data(), data.size());
  if (n > 0) f.bytes += n;
  if (f.bytes > kMaxFileBytes) rotateFileLocked(f);
}

void flushSummariesLocked(State& s, const std::string& tod) {
  if (s.repeats > 0) {
    echo(s, fmt::format("[{}] [INFO] (repeated {} times) {}", tod, s.repeats, s.last_line));
    s.repeats = 0;
  }
  if (s.suppressed > 0) {
    echo(s, fmt::format("[{}] [INFO] (suppressed {} lines)", tod, s.suppressed));
    s.suppressed = 0;
  }
}

void write(std::string_view level, std::string_view msg) {
  auto now = clock::Now();
  auto steady = clock::Source().SteadyNow();
  std::string tod = clock::LocalTimeOfDay(now);
  std::string line = fmt::format("[{}] [{}] {}", tod, level, msg);
  auto& s = st();
  std::lock_guard lk(s.mu);
  if (level == "ERROR") {
    flushSummariesLocked(s, tod);
    echo(s, line);
  } else {
    // last_seen moves only when a new line starts. With the same line at 0 s, 3 s and 12 s, the 3
    // s line counts as repeat 1. At 12 s, 12 − 0 ≥ 10, so "(repeated 1 times)" is echoed and the
    // 12 s line starts a new run.
    if (line == s.last_line && steady - s.last_seen < std::chrono::seconds(10)) {
      ++s.repeats;
    } else {
      if (s.repeats > 0) {
        echo(s, fmt::format("[{}] [INFO] (repeated {} times) {}", tod, s.repeats, s.last_line));
        s.repeats = 0;
      }
      s.last_line = line;
      s.last_seen = steady;
    }
    // A non-error line within 1 s of the last echoed one is only counted. Error lines neither
    // reset last_print nor are held back by it.
    if (s.printed_any && steady - s.last_print < std::chrono::seconds(1)) {
      ++s.suppressed;
    } else {
      if (s.suppressed > 0) {
        echo(s, fmt::format("[{}] [INFO] (suppressed {} lines)", tod, s.suppressed));
        s.suppressed = 0;
      }
      echo(s, line);
      s.printed_any = true;
      s.last_print = steady;
    }
  }
  if (s.root.empty()) return;
  // The line has already been echoed; a failed open only keeps it out of the files.
  if (rotateLocked(s, now)) return;
  appendLocked(s.sys, line);
  if (level == "ERROR") appendLocked(s.err, line);
}

}  // namespace

Error Init(std::string_view root) {
  auto& s = st();
  std::lock_guard lk(s.mu);
  s.root = std::string(TrimSpace(root));
  // A blank root is refused and also stops file writes, because write and WriteErrorOnly return
  // early on an empty root.
  if (s.root.empty()) return Error::New("log root dir empty");
  // Clearing s.day here makes rotateLocked reopen the files under the new root even on the same
  // date.
  closeFilesLocked(s);
  return rotateLocked(s, clock::Now());
}

void Close() {
  auto& s = st();
  std::lock_guard lk(s.mu);
  closeFilesLocked(s);
}

void WriteInfo(std::string_view msg) { write("INFO", msg); }
void WriteError(std::string_view msg) { write("ERROR", msg); }

// This line goes only to error.log. It is not echoed, is not written to system.log and leaves the
// repeat and burst counters untouched.
void WriteErrorOnly(std::string_view msg) {
  auto now = clock::Now();
  std::string line = fmt::format("[{}] [ERROR] {}", clock::LocalTimeOfDay(now), msg);
  auto& s = st();
  std::lock_guard lk(s.mu);
  if (s.root.empty()) return;
  if (rotateLocked(s, now)) return;
  appendLocked(s.err, line);
}

void SetEchoSinkForTesting(std::function<void(std::string_view)> sink) {
  auto& s = st();
  std::lock_guard lk(s.mu);
  s.sink = std::move(sink);
  // The echo counters are reset so a test starts with nothing pending. last_print can stay,
  // because printed_any false makes it ignored.
  s.last_line.clear();
  s.repeats = 0;
  s.suppressed = 0;
  s.printed_any = false;
}

std::string SystemLogPath() {
  auto& s = st();
  std::lock_guard lk(s.mu);
  return s.sys.fd >= 0 ? s.sys.path : "";
}

std::string ErrorLogPath() {
  auto& s = st();
  std::lock_guard lk(s.mu);
  return s.err.fd >= 0 ? s.err.path : "";
}

}  // namespace vo28::applog
