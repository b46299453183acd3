/*
 * Replaces getaddrinfo so tests decide how names resolve by their suffix, and counts each lookup
 * except numeric parsing. All shared state sits in one heap-allocated Lookups guarded by one
 * mutex. The test-side functions set the released and muted flags and read the counters. The
 * replacement increments `held`, notifies, and then waits on the same condition variable. That one
 * variable therefore wakes WaitLookupsHeld when `held` rises and wakes the held lookups when
 * ReleaseLookups runs. `released` starts true, so HoldLookups must run before the lookups it is
 * meant to catch.
 */
#include "api/lookup_hook.h"

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string_view>

namespace vo28::testsupport {
namespace {

struct Lookups {
  std::mutex mu;
  std::condition_variable cv;
  bool released = true;
  bool muted = false;
  int held = 0;
  std::map<std::string, int> calls;
};
Lookups& lookups() {
  static auto* l = new Lookups;  // held lookup threads may outlive the static objects
  return *l;
}

}  // namespace

void HoldLookups() {
  auto& l = lookups();
  std::lock_guard lk(l.mu);
  l.released = false;
}

void ReleaseLookups() {
  auto& l = lookups();
  std::lock_guard lk(l.mu);
  l.released = true;
  l.cv.notify_all();
}

void MuteNameServer() {
  auto& l = lookups();
  std::lock_guard lk(l.mu);
  l.muted = true;
}

int LookupsHeld() {
  auto& l = lookups();
  std::lock_guard lk(l.mu);
  return l.held;
}

bool WaitLookupsHeld(int n) {
  auto& l = lookups();
  std::unique_lock lk(l.mu);
  return l.cv.wait_for(lk, std::chrono::seconds(60), [&] { return l.held >= n; });
}

int LookupsOf(const std::string& name) {
  auto& l = lookups();
  std::lock_guard lk(l.mu);
  auto it = l.calls.find(name);
  return it == l.calls.end() ? 0 : it->second;
}

}  // namespace vo28::testsupport

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  using Fn = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  // Resolved once on first use, so every passed-through call reaches the next getaddrinfo in link
  // order rather than this one.
  static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  const std::string_view name = node ? node : "";
  const bool parseOnly = hints && (hints->ai_flags & AI_NUMERICHOST);
  if (parseOnly) return real(node, service, hints, res);
  auto& l = vo28::testsupport::lookups();
  bool muted;
  {
    std::lock_guard lk(l.mu);
    ++l.calls[std::string(name)];
    muted = l.muted;
  }
  // A lookup that is ".hang.test" or ".slow.test" takes part in the hold, and it is counted in
  // `held` only while it waits.
  const bool hangs = name.ends_with(".hang.test");
  if (hangs || name.ends_with(".slow.test")) {
    std::unique_lock lk(l.mu);
    ++l.held;
    l.cv.notify_all();
    l.cv.wait(lk, [&] { return l.released; });
    --l.held;
    if (hangs) return EAI_AGAIN;
    lk.unlock();
    return real("127.0.0.1", service, hints, res);
  }
  if (name.ends_with(".fail.test")) return EAI_NONAME;
  if (name.ends_with(".mute.test")) return muted ? EAI_AGAIN : real("127.0.0.1", service, hints, res);
  return real(node, service, hints, res);
}
