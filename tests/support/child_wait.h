#pragma once
// Bounded waits on a test's child processes, so a child that never ends (a lock that waits
// instead of refusing, a program stuck at its start) fails the test instead of hanging the
// run. The bounds are generous ends, not timing checks.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace vo28::testsupport {

inline constexpr std::chrono::seconds kChildWaitBound{60};

// Waits for the child `pid` to end, at most `bound`, and gives waitpid's status in `status`.
// A child still running then is killed (SIGKILL) and reaped, and the answer is false.
inline bool waitChildFor(pid_t pid, int* status, std::chrono::milliseconds bound = kChildWaitBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return false;  // no such child: nothing to wait for
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

// Reads one byte from `fd`, waiting at most `bound`: false when none came by then or the
// writer closed its end.
inline bool readByteFor(int fd, char* c, std::chrono::milliseconds bound = kChildWaitBound) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, static_cast<int>(bound.count()));
  } while (rc < 0 && errno == EINTR);
  return rc == 1 && ::read(fd, c, 1) == 1;
}

}  // namespace vo28::testsupport
