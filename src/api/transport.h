#pragma once
// Shared transports, one per proxy key, used by every client with that proxy for the whole
// run. A transport sends one exchange; redirects and cookies belong to the client. Every
// exchange of every transport runs on a fixed set of I/O threads (one libcurl multi handle
// each), whatever the number of accounts and however long the site takes to answer. A
// transport keeps one libcurl connection pool (a share handle with its connection cache, DNS
// cache and TLS sessions) per I/O thread: libcurl does not support one connection cache used
// by threads at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/http_types.h"
#include "api/proxy.h"
#include "core/context.h"

namespace vo28::api {

// A request sender: one exchange, its answer with the whole body, or a network error.
// An HTTP status is never an error here.
class RoundTripper {
 public:
  virtual ~RoundTripper() = default;
  virtual Result<Response> RoundTrip(const Context& ctx, Request& req) = 0;
  // The same exchange, its outcome handed to `done` once it is known (on another thread, or
  // at once for a request refused before it leaves). `done` must be short and must not start
  // another exchange: it runs on whichever thread serves the exchanges of its I/O loop at that
  // moment, inside that loop's lock. This default sends on the caller's thread.
  virtual void RoundTripAsync(const Context& ctx, const Request& req, std::function<void(Result<Response>)> done) {
    Request r = req;
    done(RoundTrip(ctx, r));
  }
};

class Transport : public RoundTripper {
 public:
  // `proxy`: none for the direct transport (which follows the environment's proxy variables).
  Transport(std::optional<ProxyURL> proxy, EnvProxy env);
  ~Transport() override;

  // Waits for the answer; a scheduler task gives its worker back meanwhile (core/fiber.h).
  Result<Response> RoundTrip(const Context& ctx, Request& req) override;
  // Runs the exchange on one of a few process-wide I/O threads (libcurl multi handles), so a
  // request that waits for its answer holds no thread of its own.
  void RoundTripAsync(const Context& ctx, const Request& req, std::function<void(Result<Response>)> done) override;
  // Drops every idle connection of the pool; exchanges in flight finish on their connection.
  void CloseIdleConnections();

  // Connections this transport has opened so far (TCP or through the SOCKS proxy).
  std::uint64_t ConnectionsOpened() const { return opened_->load(); }

  struct Pool;
  struct Transfer;

 private:
  // The pool of the I/O thread `loop`.
  std::shared_ptr<Pool> pool(unsigned loop);
  std::optional<ProxyURL> proxy_;
  EnvProxy env_;
  std::mutex mu_;
  std::vector<std::shared_ptr<Pool>> pools_;  // by I/O thread
  std::shared_ptr<std::atomic<std::uint64_t>> opened_;
};

// The shared transport for a proxy ("direct" without one), created on first use and kept
// until the process ends.
std::shared_ptr<Transport> transportFor(const std::optional<ProxyURL>& proxy);
// The cache key of a proxy.
std::string transportKey(const std::optional<ProxyURL>& proxy);

namespace testing {
// Trusts `pem` (a test certificate authority) instead of the system roots, for targets and
// HTTPS proxies alike; an empty text returns to the system roots. Tests only.
void TrustRootCA(std::string pem);
// Sockets the I/O threads keep in their epoll sets, kept connections' included. Tests only.
std::size_t SocketsWatched();
}  // namespace testing

}  // namespace vo28::api
