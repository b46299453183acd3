#pragma once
// The member-site client of one account: made from the account's proxy, browser cookie and
// browser user agent, the cookie and user agent sent to the account's own site host only.

#include <optional>
#include <string>
#include <string_view>

#include "api/http_client.h"
#include "api/site_request.h"
#include "model/account.h"

namespace vo28::accounts {

// The values a client is made from, each trimmed; the host of the trimmed URL (empty without one).
// ProxyUnreadable: the stored proxy could not be decrypted (Proxy is then blank).
struct SiteClientOption {
  std::string Proxy, BrowserCookie, BrowserUA, SiteHost;
  bool ProxyUnreadable = false;
};
// Every request of an account whose stored proxy cannot be decrypted fails with this text and
// never leaves: an account set up behind a proxy never reaches the site from the operator's
// own address.
inline constexpr std::string_view kUnreadableProxyText = "代理无法读取，请重新输入代理";
bool proxyUnreadable(const model::Account& a);
SiteClientOption siteClientOption(const model::Account& a);
// "proxy|cookie|ua|host": equal keys give clients that behave the same.
std::string siteClientKey(const model::Account& a);
// A client with its own new cookie jar.
api::Client siteClient(const model::Account& a);
// A client without a jar: requests carry exactly the caller's cookies (plus the browser cookie).
api::Client siteBareClient(const model::Account& a);
// A client on the account's proxy only (no browser cookie or user agent): the platforms that
// an account's follow runner reaches through its proxy.
api::Client siteProxyClient(const model::Account& a);
// The clients of an account whose proxy is unreadable are these: every request refused as
// never sent, with kUnreadableProxyText.

// "scheme://host[:port]" of an address (white space trimmed first); none without scheme or host.
std::optional<std::string> siteBase(std::string_view url);
// The options of a member-site call: the cookie given, the default user agent, base + "/", base.
api::RequestOptions siteRequestOptions(const std::string& base, std::string cookie);

// The stored session as one cookie text: browser cookie, "token=...", "__cf_bm=..." (blank
// parts left out, "; " between).
std::string storedSessionCookie(const model::Account& a);
// The stored browser cookie with the jar's cookies merged in by name (new names appended).
std::string mergeBrowserCookie(std::string_view stored, std::string_view jar);

}  // namespace vo28::accounts
