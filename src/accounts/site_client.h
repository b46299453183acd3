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
struct SiteClientOption {
  std::string Proxy, BrowserCookie, BrowserUA, SiteHost;
};
SiteClientOption siteClientOption(const model::Account& a);
// "proxy|cookie|ua|host": equal keys give clients that behave the same.
std::string siteClientKey(const model::Account& a);
// A client with its own new cookie jar.
api::Client siteClient(const model::Account& a);
// A client without a jar: requests carry exactly the caller's cookies (plus the browser cookie).
api::Client siteBareClient(const model::Account& a);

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
