#pragma once
// Runs a program in a child process with a chosen environment and collects its exit code,
// standard output and standard error (tests of the built program end to end).

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_wait.h"

// The end-to-end tests run the built program; a build without it (-DVO28_BUILD_APP=OFF, where
// CMake defines VO28_WITHOUT_PROGRAM) skips them instead of failing on a missing file.
#if defined(VO28_WITHOUT_PROGRAM)
#define VO28_NEEDS_PROGRAM() GTEST_SKIP() << "built without the desktop program (-DVO28_BUILD_APP=OFF)"
#else
#define VO28_NEEDS_PROGRAM() static_cast<void>(0)
#endif

namespace vo28::testsupport {

struct ProgramResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline std::string builtProgram() {
  const char* dir = std::getenv("VO28_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/bin/vo28";
}

// `env` replaces the environment entirely (PATH is kept); a value of "" removes a variable. A
// program still running after twice the child bound is killed (exit code 137, with a line
// on its standard error).
inline ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env) {
  char out_tmpl[] = "/tmp/vo28-run-out-XXXXXX";
  char err_tmpl[] = "/tmp/vo28-run-err-XXXXXX";
  int out_fd = mkstemp(out_tmpl);
  int err_fd = mkstemp(err_tmpl);
  std::vector<std::string> env_strings;
  if (const char* p = std::getenv("PATH")) env_strings.push_back(std::string("PATH=") + p);
  for (const auto& [k, v] : env) {
    if (!v.empty()) env_strings.push_back(k + "=" + v);
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  const bool ended = waitChildFor(pid, &status, 2 * kChildWaitBound);
  close(out_fd);
  close(err_fd);
  auto slurp = [](const char* p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    unlink(p);
    return ss.str();
  };
  ProgramResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(out_tmpl);
  r.err = slurp(err_tmpl);
  if (!ended) r.err += "\n(killed: still running after " + std::to_string(2 * kChildWaitBound.count()) + " s)\n";
  return r;
}

}  // namespace vo28::testsupport
