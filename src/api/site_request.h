#pragma once
// Conventions of every member-site (and agent back-office) request: the per-request options,
// the header sets, the default user agent, cookie texts, and small judgements on answers
// and network errors. Also the site's one typed error and the shared patterns.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "api/http_types.h"
#include "core/error.h"

namespace vo28::api {

struct RequestOptions {
  std::string Cookie;
  std::string UserAgent;
  std::string Referer;
  std::string Origin;
};

inline constexpr std::string_view defaultUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/147.0.0.0 Safari/537.36 Edg/147.0.0.0";

inline constexpr std::string_view kAcceptJSON = "application/json, text/javascript, */*; q=0.01";
inline constexpr std::string_view kAcceptPage = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded; charset=UTF-8";

void applyDefaultHeaders(Request& req, const RequestOptions& opts);
void applyBrowserLikeHeaders(Request& req);
void applyBetCheckedBrowserHeaders(Request& req);

// "token=...; __cf_bm=..." with the blank parts left out.
std::string CookieHeader(std::string_view token, std::string_view cf_bm);
// A cookie text out of a bare cookie, a Cookie header line or a pasted cURL command.
std::string normalizeCookieHeader(std::string_view text);
// The value of a header in a pasted cURL command, or empty.
std::string extractCurlHeader(std::string_view text, std::string_view name);

// A one-line excerpt of an answer body for logs (at most 300 bytes, cut on a character).
std::string bodySnippet(std::string_view body);
// Whether a JSON answer shows a live session.
bool businessResponseOK(std::string_view body);
// Whether a network error deserves another try.
bool isRetriableNetErr(const Error& err);

// A site that refuses access (403 on the captcha image).
struct BlockedError : ErrorDetail {
  int Status = 0;
  std::string Msg;
  const std::string& Error() const { return Msg; }
};
vo28::Error NewBlockedError(int status, std::string msg);

// Form and query encoding: keys in ascending byte order, values escaped as an HTML form.
std::string EncodeForm(const std::multimap<std::string, std::string>& values);
std::string QueryEscape(std::string_view s);

// The patterns compiled once at start.
struct SitePatterns {
  RE2 agentUID{"[0-9a-fA-F]{32}"};
  RE2 agentUIDParam{"uid=([0-9a-fA-F]{32})"};
  RE2 agentLoginID{"loginId=([A-Za-z0-9_.@-]+)"};
  RE2 hk6GameType{"(?i)hk6GameType\\s*=\\s*['\"]\\s*([A-Za-z0-9]{1,4})\\s*['\"]"};
};
const SitePatterns& Patterns();

}  // namespace vo28::api
