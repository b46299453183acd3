/*
 * Turns an account's stored proxy, browser cookie, user agent and URL into HTTP clients and
 * request options for its member site. siteClientOption gathers the trimmed values once, and
 * siteClientKey, siteClient and siteBareClient all build from it, so equal keys mean equal inputs.
 * When the account marks its proxy as unreadable, each client builder returns a client whose
 * transport refuses every request instead of connecting directly. siteBase and storedSessionCookie
 * turn stored text into the base address and cookie text that siteRequestOptions carries.
 */
#include "accounts/site_client.h"

#include <algorithm>
#include <memory>

#include "api/cookie_jar.h"
#include "core/format.h"

namespace vo28::accounts {

namespace {

// The authority's host and port of an absolute address ("host", "host:8080", "[::1]:8443").
std::optional<std::pair<std::string, std::string>> schemeAndHost(std::string_view url) {
  auto t = TrimSpace(url);
  auto sep = t.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  auto scheme = t.substr(0, sep);
  for (char c : scheme) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.';
    if (!ok) return std::nullopt;
  }
  auto rest = t.substr(sep + 3);
  auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  // rfind keeps only what follows the last '@', so user info never reaches the returned authority
  // or siteBase.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.empty() || authority.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  // A bracketed IPv6 host keeps its brackets and must be closed. "[]" alone or a bare ":8080"
  // leaves no host and fails.
  if (host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host.substr(0, close + 1);
  } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty() || host == "[]") return std::nullopt;
  // Only the scheme is lowercased; the authority keeps its case and its port.
  return std::make_pair(ToLowerASCII(scheme), std::string(authority));
}

class unreadableProxySender : public api::RoundTripper {
 public:
  // Fails through api::NotSent, so the request counts as never sent; the message is the method,
  // the quoted URL and the fixed text.
  Result<api::Response> RoundTrip(const Context&, api::Request& req) override {
    return api::NotSent(
        Error::New(api::MethodTitle(req.method) + " " + Quote(req.url) + ": " + std::string(kUnreadableProxyText)));
  }
};

api::Client refusingClient(bool withJar) {
  auto h = std::make_shared<api::HTTPClient>();
  // siteBareClient asks for no jar and the other builders ask for one, so each refusing client has
  // the same jar setup as the client it replaces.
  if (withJar) h->jar = std::make_shared<api::CookieJar>();
  h->transport = std::make_shared<unreadableProxySender>();
  h->timeout = api::kClientTimeout;
  return api::Client{std::move(h)};
}

}  // namespace

bool proxyUnreadable(const model::Account& a) {
  // Only the exact entry "proxy" in Unreadable counts.
  return std::find(a.Unreadable.begin(), a.Unreadable.end(), "proxy") != a.Unreadable.end();
}

SiteClientOption siteClientOption(const model::Account& a) {
  SiteClientOption o;
  o.ProxyUnreadable = proxyUnreadable(a);
  o.Proxy = std::string(TrimSpace(a.Proxy));
  o.BrowserCookie = std::string(TrimSpace(a.BrowserCookie));
  o.BrowserUA = std::string(TrimSpace(a.BrowserUA));
  if (auto sh = schemeAndHost(a.URL)) {
    std::string h = sh->second;
    // SiteHost drops brackets and port: "[::1]:8443" gives "::1", and "Example.com:80" gives
    // "example.com". A URL that schemeAndHost rejects leaves SiteHost empty.
    if (h.front() == '[') {
      h = h.substr(1, h.find(']') - 1);
    } else if (auto c = h.find(':'); c != std::string::npos) {
      h.resize(c);
    }
    o.SiteHost = ToLowerASCII(h);
  }
  return o;
}

std::string siteClientKey(const model::Account& a) {
  auto o = siteClientOption(a);
  // A blank proxy that could not be read is not a direct connection: its key differs.
  return (o.ProxyUnreadable ? "!unreadable|" : o.Proxy + "|") + o.BrowserCookie + "|" + o.BrowserUA + "|" + o.SiteHost;
}

api::Client siteClient(const model::Account& a) {
  auto o = siteClientOption(a);
  if (o.ProxyUnreadable) return refusingClient(true);
  return api::NewSiteClient(o.Proxy, o.BrowserCookie, o.BrowserUA, o.SiteHost);
}

api::Client siteProxyClient(const model::Account& a) {
  if (proxyUnreadable(a)) return refusingClient(true);
  // The proxy is trimmed here without siteClientOption, and no cookie, user agent or host reaches
  // the client.
  return api::NewSiteClient(TrimSpace(a.Proxy), "", "", "");
}

api::Client siteBareClient(const model::Account& a) {
  auto o = siteClientOption(a);
  if (o.ProxyUnreadable) return refusingClient(false);
  // Built by hand rather than through NewSiteClient so that no cookie jar is attached; transport
  // and timeout use the same options as siteClient.
  auto h = std::make_shared<api::HTTPClient>();
  h->transport = api::transportForOption(o.Proxy, o.BrowserCookie, o.BrowserUA, o.SiteHost);
  h->timeout = api::kClientTimeout;
  return api::Client{std::move(h)};
}

std::optional<std::string> siteBase(std::string_view url) {
  auto sh = schemeAndHost(url);
  if (!sh) return std::nullopt;
  return sh->first + "://" + sh->second;
}

api::RequestOptions siteRequestOptions(const std::string& base, std::string cookie) {
  return api::RequestOptions{std::move(cookie), std::string(api::defaultUserAgent), base + "/", base};
}

std::string storedSessionCookie(const model::Account& a) {
  std::string out;
  // "; " goes only between non-empty parts. Cookie "a=1", token "t" and a blank CFBM give "a=1;
  // token=t"; all blank gives "".
  auto add = [&out](std::string part) {
    if (!out.empty()) out += "; ";
    out += part;
  };
  if (auto c = TrimSpace(a.BrowserCookie); !c.empty()) add(std::string(c));
  if (auto t = TrimSpace(a.Token); !t.empty()) add("token=" + std::string(t));
  if (auto b = TrimSpace(a.CFBM); !b.empty()) add("__cf_bm=" + std::string(b));
  return out;
}

}  // namespace vo28::accounts
