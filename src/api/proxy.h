#pragma once
// The proxy of an account: parsing its text, the key its shared transport is cached under,
// and the proxy variables of the process environment used by the direct transport.

#include <optional>
#include <string>
#include <string_view>

#include "api/http_types.h"
#include "core/error.h"

namespace vo28::api {

struct ProxyURL {
  std::string scheme;  // lower case
  std::string user;
  std::string password;
  bool has_user = false;
  bool has_password = false;
  std::string host;  // without brackets
  std::string port;  // as written; may be empty
  std::string rest;  // path, query and fragment as written

  // The URL written back as text; the cache key of its transport.
  std::string String() const;
  // host:port with brackets around an IPv6 host.
  std::string HostPort() const;
  bool IsSocks() const { return scheme == "socks" || scheme == "socks5" || scheme == "socks5h"; }
};

// No proxy (and no error) for a blank text.
Result<std::optional<ProxyURL>> ParseProxy(std::string_view text);

// host:port split as a network address ("[::1]:80" included); errors in the usual wording.
Error SplitHostPort(std::string_view hostport, std::string& host, std::string& port);
std::string JoinHostPort(std::string_view host, std::string_view port);

// HTTP_PROXY, HTTPS_PROXY and NO_PROXY (upper case first, then lower case), read once.
class EnvProxy {
 public:
  static EnvProxy FromEnvironment();
  EnvProxy(std::string http, std::string https, std::string no_proxy);
  // The proxy URL for a request (libcurl form with an explicit port), or empty for none.
  std::string ProxyFor(const URLParts& url) const;

 private:
  bool useProxy(const URLParts& url) const;
  std::string http_, https_, no_;
};

}  // namespace vo28::api
