#pragma once
// Names of sites and proxies as the transports look them up. A name is looked up on a thread
// of the lookups' own, one per distinct name in flight, whatever the number of exchanges that
// wait for it: they wait without a thread, each handed the answer when it comes. So a name
// server that never answers costs one thread per name, not one per request (libcurl's own
// resolver ran a thread per exchange, and an exchange that ended before its lookup left that
// thread and a descriptor behind). An answer is kept for a short while; once it is older, the
// name is looked up again while the old addresses still serve, and they go on serving while
// the name server does not answer (as kept connections would), until it says the name is gone.
// An unknown name is kept only a second.

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"

namespace vo28::api {

struct SockAddr {
  sockaddr_storage sa{};
  socklen_t len = 0;
};

using Addresses = Result<std::vector<SockAddr>>;

// The addresses of `host` with `port` (decimal) in each. Returns true with `out` set when the
// answer is known now: `host` is an IP address, or its answer is kept. Otherwise returns false,
// and `done` gets the answer on the lookup's thread (or on this one, when no thread could be
// started); it must be short. A failed lookup's error text is the resolver's ("Name or service
// not known").
bool LookupHost(const std::string& host, const std::string& port, Addresses& out,
                std::function<void(Addresses)> done);

// The same on this thread, waiting as long as the lookup takes, kept answers aside.
Addresses LookupHostNow(const std::string& host, const std::string& port);

// `host` as an IP address (no lookup) with `port`; false for a name.
bool ParseAddress(const std::string& host, const std::string& port, std::vector<SockAddr>& out);

// The address alone as libcurl reads it in a pinned name: "192.0.2.1", "[2001:db8::1]".
std::string AddressText(const SockAddr& a);

namespace testing {
// Every kept answer and error ends `by` sooner, as if that much time had passed. Tests only.
void AgeNames(std::chrono::steady_clock::duration by);
}  // namespace testing

}  // namespace vo28::api
