#pragma once
// The HTTP client of the site and service operations: a request sender (a shared transport,
// or a cookieInjector in front of one), an optional cookie jar, redirects and the overall
// time-out. Clients are cheap and made per use; transports are shared (api/transport.h).

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "api/cookie_jar.h"
#include "api/http_types.h"
#include "api/transport.h"
#include "core/context.h"

namespace vo28::api {

inline constexpr std::chrono::seconds kClientTimeout{75};
inline constexpr int kMaxRedirects = 10;

// Adds an account's browser cookie and browser user agent to the requests for its member
// site's host; requests to every other host pass unchanged.
class cookieInjector : public RoundTripper {
 public:
  cookieInjector(std::shared_ptr<RoundTripper> base, std::string cookie, std::string ua, std::string host);
  Result<Response> RoundTrip(const Context& ctx, Request& req) override;
  void RoundTripAsync(const Context& ctx, const Request& req, std::function<void(Result<Response>)> done) override;

  std::shared_ptr<RoundTripper> base;
  std::string cookie;  // normalised
  std::string ua;      // trimmed
  std::string host;    // the member site's host name, lower case

 private:
  void addCredentials(Request& req) const;
};

class HTTPClient {
 public:
  std::shared_ptr<RoundTripper> transport;
  std::shared_ptr<CookieJar> jar;  // none for a bare client
  std::chrono::nanoseconds timeout = kClientTimeout;

  // Sends `req`, follows up to 10 redirects, keeps the jar's cookies. Every status is an answer.
  Result<Response> Do(const Context& ctx, Request req) const;
};

class Client {
 public:
  std::shared_ptr<HTTPClient> httpClient;

  Result<Response> Do(const Context& ctx, Request req) const;

  // Drops the idle connections of the client's transport when the client sends straight
  // through a shared transport; nothing for an absent sender or a cookieInjector.
  void closeIdleConnections() const;

  // (token, __cf_bm) from the jar for a site URL.
  std::pair<std::string, std::string> ExtractCookieFields(std::string_view site_url) const;
  // Every jar cookie for a site URL as one Cookie header text.
  std::string AllCookies(std::string_view site_url) const;
};

// A client on the shared direct transport with a new jar and the 75 s time-out; a given
// HTTP client is used as it is (a jar is added when it has none).
Client NewClient(std::shared_ptr<HTTPClient> given = nullptr);
// The client of one member-site account or agent login.
Client NewSiteClient(std::string_view proxy, std::string_view cookie, std::string_view user_agent,
                     std::string_view member_host);
std::shared_ptr<HTTPClient> newHTTPClient(bool with_jar);
// The request sender for an account: the shared transport of its proxy, with a cookieInjector
// for the member-site host when a browser cookie or user agent is given. A proxy text that
// cannot be parsed gives a sender that fails every request with the parse error.
std::shared_ptr<RoundTripper> transportForOption(std::string_view proxy, std::string_view cookie,
                                                 std::string_view user_agent, std::string_view member_host);

}  // namespace vo28::api
