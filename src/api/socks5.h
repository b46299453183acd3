#pragma once
// SOCKS5 (RFC 1928) with user name and password (RFC 1929). The target is always sent as a
// host name, so the proxy resolves it. Blocking socket I/O bounded by a deadline and woken by
// a cancel descriptor, for use inside libcurl's open-socket callback.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/time_source.h"

namespace vo28::api {

struct Socks5Auth {
  std::string user;
  std::string password;
};

class socks5Dialer {
 public:
  std::string addr;  // the proxy's host:port
  std::optional<Socks5Auth> user;

  // Opens a TCP connection to `addr` (10 s connect limit, 15 s keep-alive) and runs the
  // handshake for `target` ("host:port"). `deadline` bounds the handshake; `cancel_fd`, when
  // not -1, becomes readable when the request is stopped. Returns the connected descriptor.
  Result<int> DialContext(std::string_view target, SteadyTime deadline, int cancel_fd) const;

  // The handshake on an open connection.
  Error handshake(int fd, std::string_view target, SteadyTime deadline, int cancel_fd) const;
};

}  // namespace vo28::api
