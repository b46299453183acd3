/*
 * Builds and runs the HTTP clients of the site operations. HTTPClient::Do drives a whole exchange:
 * for each hop it adds the jar's cookies, sends through the transport, stores the answer's
 * Set-Cookie values and, on a redirect, rewrites the request for the next hop. The transport is a
 * shared Transport, a cookieInjector that adds an account's cookie and user agent before handing
 * the request to its base, or a refusingTransport when the proxy text failed to parse. The factory
 * functions assemble these pieces, and newHTTPClient and NewSiteClient set the 75-second time-out.
 */
#include "api/http_client.h"

#include "api/proxy.h"
#include "api/site_request.h"
#include "core/format.h"

namespace vo28::api {
namespace {

// The sender of an account whose proxy text cannot be used: its traffic must not silently
// leave without the proxy the operator named.
class refusingTransport : public RoundTripper {
 public:
  explicit refusingTransport(Error err) : err_(std::move(err)) {}
  Result<Response> RoundTrip(const Context&, Request& req) override {
    // The not-sent mark tells callers the request never reached the site, and the proxy's parse
    // error stays in the chain.
    return NotSent(Error::Wrap(MethodTitle(req.method) + " " + Quote(req.url) + ": " + err_.message(), err_));
  }

 private:
  Error err_;
};

std::string hostOnly(std::string_view text) {
  std::string t(TrimSpace(text));
  if (t.empty()) return {};
  if (t.find("://") != std::string::npos) {
    auto u = ParseURL(t);
    return u.err ? std::string() : u.value.host;
  }
  auto u = ParseURL("http://" + t);
  return u.err ? ToLowerASCII(t) : u.value.host;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

cookieInjector::cookieInjector(std::shared_ptr<RoundTripper> b, std::string c, std::string u, std::string h)
    : base(std::move(b)), cookie(std::move(c)), ua(std::move(u)), host(std::move(h)) {}

void cookieInjector::RoundTripAsync(const Context& ctx, const Request& req,
                                    std::function<void(Result<Response>)> done) {
  // The caller's request is const here, so the credentials go on a copy.
  Request r = req;
  addCredentials(r);
  base->RoundTripAsync(ctx, r, std::move(done));
}

Result<Response> cookieInjector::RoundTrip(const Context& ctx, Request& req) {
  // This edits the caller's request in place; inside HTTPClient::Do that is only the per-hop copy.
  addCredentials(req);
  return base->RoundTrip(ctx, req);
}

void cookieInjector::addCredentials(Request& req) const {
  auto url = ParseURL(req.url);
  // Only an exact host match counts, so subdomains get nothing, and an empty host changes no
  // request.
  if (!url.err && !host.empty() && url.value.host == host) {
    if (!cookie.empty()) {
      std::string have(TrimSpace(req.header.Get("Cookie")));
      // The account cookie goes after any Cookie already present, which inside HTTPClient::Do
      // holds the jar's cookies.
      req.header.Set("Cookie", have.empty() ? cookie : have + "; " + cookie);
    }
    if (!ua.empty()) req.header.Set("User-Agent", ua);
  }
}

Result<Response> HTTPClient::Do(const Context& ctx, Request req) const {
  if (!transport) return NotSent(Error::New(MethodTitle(req.method) + " " + Quote(req.url) + ": no transport"));
  // The overall limit is fixed once here and travels with req across every hop. It replaces only a
  // deadline that would come later, and a zero time-out adds none.
  if (timeout.count() > 0) {
    auto d = std::chrono::steady_clock::now() + timeout;
    if (!req.deadline || d < *req.deadline) req.deadline = d;
  }
  const std::string firstHost = [&] {
    auto u = ParseURL(req.url);
    return u.err ? std::string() : u.value.host;
  }();
  for (int redirects = 0;; ++redirects) {
    // Each hop sends a copy, so the jar cookies added below never pile up in req from hop to hop.
    Request hop = req;
    auto url = ParseURL(hop.url);
    if (jar && !url.err) {
      std::string jarCookies = jar->Header(url.value);
      if (!jarCookies.empty()) {
        std::string have(TrimSpace(hop.header.Get("Cookie")));
        hop.header.Set("Cookie", have.empty() ? jarCookies : have + "; " + jarCookies);
      }
    }
    auto r = transport->RoundTrip(ctx, hop);
    if (r.err) {
      // After a redirect the first request did reach the site, whatever became of this hop.
      if (redirects > 0 && RequestNotSent(r.err)) return Error::New(r.err.message());
      return r;
    }
    // Cookies are stored against the hop's own URL before the redirect is followed, so the next
    // hop already sends them.
    if (jar && !url.err) jar->SetCookies(url.value, r.value.header.Values("Set-Cookie"));
    // req.url is this hop's URL, so the answer names the last address reached.
    r.value.url = req.url;
    std::string loc = r.value.header.Get("Location");
    if (!isRedirect(r.value.status) || loc.empty()) return r;
    // redirects counts the hops already followed. If the answer to the 11th request is again a
    // redirect, the chain ends, so at most 10 redirects are followed.
    if (redirects + 1 > kMaxRedirects) {
      return Error::New(MethodTitle(req.method) + " " + Quote(loc) + ": stopped after 10 redirects");
    }
    auto next = ResolveURL(req.url, loc);
    if (next.err) {
      return Error::Wrap(MethodTitle(req.method) + " " + Quote(req.url) + ": failed to parse Location header " +
                             Quote(loc) + ": " + next.err.message(),
                         next.err);
    }
    int st = r.value.status;
    std::string m = ToUpperASCII(req.method);
    // 301 and 302 turn only POST into GET, 303 turns everything but GET and HEAD into GET, and 307
    // and 308 keep the method; for example, PUT with a 302 stays PUT.
    if ((st == 301 || st == 302) && m == "POST") m = "GET";
    if (st == 303 && m != "GET" && m != "HEAD") m = "GET";
    // Only a changed method drops the body and its headers. The method is upper-cased in any case,
    // so "post" followed through a 307 becomes "POST" and keeps its body.
    if (m != ToUpperASCII(req.method)) {
      req.body.clear();
      req.header.Del("Content-Type");
      req.header.Del("Content-Length");
    }
    req.method = m;
    auto nu = ParseURL(next.value);
    // Hosts are compared with the first host, not the previous hop's. Once removed, the
    // credentials stay removed for every later hop, even one that leads back to the first host.
    if (nu.err || nu.value.host != firstHost) {
      // Credentials of the first host must not reach another one.
      for (const char* h : {"Cookie", "Authorization", "X-API-ID", "X-API-Key", "WWW-Authenticate"}) {
        req.header.Del(h);
      }
    }
    req.url = next.value;
  }
}

Result<Response> Client::Do(const Context& ctx, Request req) const {
  if (!httpClient) return NotSent(Error::New("http client is nil"));
  return httpClient->Do(ctx, std::move(req));
}

void Client::closeIdleConnections() const {
  if (!httpClient || !httpClient->transport) return;
  if (auto* t = dynamic_cast<Transport*>(httpClient->transport.get())) t->CloseIdleConnections();
}

std::shared_ptr<HTTPClient> newHTTPClient(bool with_jar) {
  auto c = std::make_shared<HTTPClient>();
  c->transport = transportFor(std::nullopt);
  if (with_jar) c->jar = std::make_shared<CookieJar>();
  c->timeout = kClientTimeout;
  return c;
}

Client NewClient(std::shared_ptr<HTTPClient> given) {
  if (!given) return Client{newHTTPClient(true)};
  // The jar is added to the caller's own HTTPClient, so every other holder of that pointer sees it
  // too. The transport and time-out stay as given.
  if (!given->jar) given->jar = std::make_shared<CookieJar>();
  return Client{std::move(given)};
}

std::shared_ptr<RoundTripper> transportForOption(std::string_view proxy, std::string_view cookie,
                                                 std::string_view user_agent, std::string_view member_host) {
  auto p = ParseProxy(proxy);
  // A bad proxy text never falls back to a direct connection, because the refusing sender stands
  // in for the account's whole traffic.
  if (p.err) return std::make_shared<refusingTransport>(p.err);
  std::shared_ptr<RoundTripper> base = transportFor(p.value);
  std::string c = normalizeCookieHeader(cookie);
  std::string ua(TrimSpace(user_agent));
  // With neither a cookie nor a user agent there is nothing to inject, so the shared transport is
  // used bare.
  if (c.empty() && ua.empty()) return base;
  return std::make_shared<cookieInjector>(base, std::move(c), std::move(ua), hostOnly(member_host));
}

Client NewSiteClient(std::string_view proxy, std::string_view cookie, std::string_view user_agent,
                     std::string_view member_host) {
  auto c = std::make_shared<HTTPClient>();
  c->jar = std::make_shared<CookieJar>();
  c->transport = transportForOption(proxy, cookie, user_agent, member_host);
  c->timeout = kClientTimeout;
  return Client{std::move(c)};
}

}  // namespace vo28::api
