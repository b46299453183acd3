/*
 * Ends start-up on a fatal error: fatalStartup and panicStartup build a timestamped text, and
 * report appends the log path, writes startup-error.log, shows the text and exits with code 1. The
 * text goes to the hook from SetFatalBox, or to standard error if no hook has been set yet.
 */
#include "app/startup_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "clock/clock.h"
#include "platform/paths.h"

namespace vo28::app {

namespace fs = std::filesystem;

namespace {

FatalBoxFn g_box = nullptr;

void showBox(const std::string& title, const std::string& text) {
  // With no hook, the text goes to standard error through a plain write.
  if (g_box) {
    g_box(title, text);
    return;
  }
  std::string out = title + "\n" + text + "\n";
  (void)!::write(STDERR_FILENO, out.data(), out.size());
}

// Writes the report whole (a temporary file renamed over it, never a link followed) and only
// over a file of this user's own, so that nothing planted in a shared temporary directory can
// redirect or clobber it.
void writeReport(const std::string& path, const std::string& text) {
  struct stat sb {};
  // lstat does not follow links, so an existing symlink, a non-regular file or another user's file
  // skips the write, while a missing file is written.
  if (::lstat(path.c_str(), &sb) == 0 && (!S_ISREG(sb.st_mode) || sb.st_uid != ::getuid())) return;
  (void)platform::WriteFile(path, text);
}

[[noreturn]] void report(const std::string& title, std::string text) {
  auto path = startupErrorLog();
  if (!path.empty()) {
    // The path line is added before writing, so the file and the shown text match.
    text += "\n\n详情已写入：\n" + path;
    writeReport(path, text);
  }
  showBox(title, text);
  // _Exit skips destructors and atexit handlers.
  std::_Exit(1);
}

}  // namespace

void SetFatalBox(FatalBoxFn fn) { g_box = fn; }

std::string startupErrorLogIn(const std::vector<fs::path>& folders) {
  for (const auto& f : folders) {
    if (f.empty()) continue;
    // Empty entries are skipped, and the first folder for which MakeDirs reports no error wins.
    if (!platform::MakeDirs(f)) return (f / "startup-error.log").string();
  }
  return "";
}

std::string startupErrorLog() { return startupErrorLogIn({platform::ConfigDir(), platform::TempDir()}); }

std::string fatalText(std::string_view step, std::string_view err, std::string_view when, std::string_view program) {
  return fmt::format("启动失败（{}）\n\n{}\n\n时间：{}\n程序：{}", step, err, when, program);
}

std::string panicText(std::string_view place, std::string_view value, std::string_view when) {
  return fmt::format("启动时发生异常（{}）\n\n{}\n\n时间：{}", place, value, when);
}

void fatalStartup(std::string_view step, const Error& err) {
  auto when = clock::LocalDateTime(clock::Time::FromSys(std::chrono::system_clock::now()));
  report("VU28 vadado · 启动失败", fatalText(step, err.message(), when, platform::ProgramPath()));
}

void panicStartup(std::string_view place, std::string_view value) {
  auto when = clock::LocalDateTime(clock::Time::FromSys(std::chrono::system_clock::now()));
  report("VU28 vadado · 启动异常", panicText(place, value, when));
}

}  // namespace vo28::app
