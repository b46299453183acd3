#include "api/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/time_source.h"

namespace vo28::api {
namespace {

using std::chrono::steady_clock;

// How long an answer serves before the name is looked up again.
constexpr auto kKeepAnswer = std::chrono::seconds(30);
// How long an error serves: a name that is not found is asked again within the second.
constexpr auto kKeepError = std::chrono::seconds(1);
// Past this many names, those whose answer no longer serves are dropped as new ones come.
constexpr std::size_t kSweepAbove = 512;

void setPort(SockAddr& a, std::uint16_t port) {
  if (a.sa.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&a.sa)->sin_port = htons(port);
  if (a.sa.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&a.sa)->sin6_port = htons(port);
}

// A decimal port from 0 to 65535; false for anything else.
bool portOf(const std::string& port, std::uint16_t& out) {
  unsigned long n = 0;
  for (char c : port) {
    if (c < '0' || c > '9' || n > 65535) return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (port.empty() || n > 65535) return false;
  out = static_cast<std::uint16_t>(n);
  return true;
}

// What the resolver says of a port that is no number.
Error badPort() { return Error::New(gai_strerror(EAI_SERVICE)); }

// getaddrinfo's stream addresses of `host`, each once, the port left 0.
int addressesOf(const std::string& host, std::vector<SockAddr>& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res); rc != 0) return rc;
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SockAddr a;
    std::memcpy(&a.sa, ai->ai_addr, ai->ai_addrlen);
    a.len = ai->ai_addrlen;
    bool seen = false;
    for (const auto& b : out) seen = seen || (b.len == a.len && std::memcmp(&b.sa, &a.sa, a.len) == 0);
    if (!seen) out.push_back(a);
  }
  ::freeaddrinfo(res);
  return 0;
}

Addresses withPort(std::vector<SockAddr> addrs, const std::string& port) {
  std::uint16_t p = 0;
  if (!portOf(port, p)) return badPort();
  for (auto& a : addrs) setPort(a, p);
  return addrs;
}

// What is known of one name.
struct Entry {
  std::vector<SockAddr> addrs;  // the last answer, port 0; empty after an error
  Error err;                    // the last error, when the name has no addresses
  SteadyTime fresh{};           // the answer or error serves until then
  bool inFlight = false;
  std::vector<std::function<void(std::vector<SockAddr>, Error)>> waiting;
};

struct Cache {
  std::mutex mu;
  std::unordered_map<std::string, Entry> names;
};

Cache& cache() {
  static auto* c = new Cache;  // lookup threads may outlive the process's static objects
  return *c;
}

// The lookup of `host` ended: the waiting exchanges get its answer, and it is kept.
void answered(const std::string& host, int rc, std::vector<SockAddr> addrs) {
  if (rc == 0 && addrs.empty()) rc = EAI_NONAME;  // nothing to connect to
  auto& c = cache();
  std::vector<std::function<void(std::vector<SockAddr>, Error)>> waiters;
  Error err;
  {
    std::lock_guard lock(c.mu);
    auto& e = c.names[host];
    e.inFlight = false;
    waiters.swap(e.waiting);
    const auto now = steady_clock::now();
    if (rc == 0) {
      e.addrs = std::move(addrs);
      e.err = Error();
      e.fresh = now + kKeepAnswer;
    } else if (rc == EAI_AGAIN && !e.addrs.empty()) {
      // The name server does not answer now: the old addresses go on serving, and the next
      // exchange asks again.
    } else {
      e.addrs.clear();
      e.err = Error::New(gai_strerror(rc));
      e.fresh = now + kKeepError;
    }
    addrs = e.addrs;
    err = e.err;
  }
  for (auto& w : waiters) w(addrs, err);
}

void startLookup(const std::string& host) {
  try {
    std::thread([host] {
      std::vector<SockAddr> addrs;
      const int rc = addressesOf(host, addrs);
      answered(host, rc, std::move(addrs));
    }).detach();
  } catch (const std::system_error&) {
    answered(host, EAI_AGAIN, {});
  }
}

void sweep(Cache& c, SteadyTime now) {
  if (c.names.size() <= kSweepAbove) return;
  for (auto it = c.names.begin(); it != c.names.end();) {
    if (!it->second.inFlight && it->second.fresh <= now) {
      it = c.names.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

bool ParseAddress(const std::string& host, const std::string& port, std::vector<SockAddr>& out) {
  std::uint16_t p = 0;
  if (!portOf(port, p)) return false;
  SockAddr a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.sa);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.sa);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    a.len = sizeof(sockaddr_in);
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    a.len = sizeof(sockaddr_in6);
  } else {
    return false;
  }
  setPort(a, p);
  out.assign(1, a);
  return true;
}

bool LookupHost(const std::string& host, const std::string& port, Addresses& out,
                std::function<void(Addresses)> done) {
  std::vector<SockAddr> literal;
  if (ParseAddress(host, port, literal)) {
    out = std::move(literal);
    return true;
  }
  if (std::uint16_t p; !portOf(port, p)) {
    out = badPort();
    return true;
  }
  auto& c = cache();
  bool known = false, start = false;
  {
    std::lock_guard lock(c.mu);
    const auto now = steady_clock::now();
    if (!c.names.contains(host)) sweep(c, now);
    auto& e = c.names[host];
    const bool fresh = now < e.fresh;
    if (!e.addrs.empty() || (fresh && e.err)) {
      // A kept answer; one past its time still serves while the name is asked again.
      known = true;
      if (!fresh && !e.inFlight) e.inFlight = start = true;
      out = e.addrs.empty() ? Addresses(e.err) : withPort(e.addrs, port);
    } else {
      e.waiting.push_back([port, done = std::move(done)](std::vector<SockAddr> addrs, Error err) {
        done(err ? Addresses(std::move(err)) : withPort(std::move(addrs), port));
      });
      if (!e.inFlight) e.inFlight = start = true;
    }
  }
  if (start) startLookup(host);
  return known;
}

Addresses LookupHostNow(const std::string& host, const std::string& port) {
  if (std::uint16_t p; !portOf(port, p)) return badPort();
  std::vector<SockAddr> addrs;
  if (int rc = addressesOf(host, addrs); rc != 0) return Error::New(gai_strerror(rc));
  return withPort(std::move(addrs), port);
}

std::string AddressText(const SockAddr& a) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (a.sa.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a.sa)->sin6_addr, buf, sizeof buf);
    return "[" + std::string(buf) + "]";
  }
  ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a.sa)->sin_addr, buf, sizeof buf);
  return buf;
}

namespace testing {
void AgeNames(std::chrono::steady_clock::duration by) {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  for (auto& [host, e] : c.names) e.fresh -= by;
}
}  // namespace testing

}  // namespace vo28::api
