/*
 * Builds the member site's read-only XHR queries. Each public call fills in a path and its query
 * pairs and hands them to memberXHRGet. memberXHRGet checks the URL, adds the default headers and
 * X-Requested-With, and sends through the account's client.
 */
#include "api/member_queries.h"

#include "api/site_url.h"
#include "core/format.h"

namespace vo28::api {

Result<Response> memberXHRGet(const Client& c, const Context& ctx, std::string_view base, std::string_view path,
                              const std::multimap<std::string, std::string>& query, const RequestOptions& opts) {
  std::string url = stripTrailingSlashes(base) + std::string(path);
  // The URL is checked before the query is added, so a bad base returns the parse error without
  // sending any request.
  if (auto u = ParseURL(url); u.err) return u.err;
  Request req;
  req.method = "GET";
  req.url = url + "?" + EncodeForm(query);
  applyDefaultHeaders(req, opts);
  req.header.Set("X-Requested-With", "XMLHttpRequest");
  return c.Do(ctx, std::move(req));
}

Result<Response> QueryResult(const Client& c, const Context& ctx, std::string_view base, std::string_view lotteryType,
                             const RequestOptions& opts) {
  return memberXHRGet(c, ctx, base, "/PlaceBet/QueryResult", {{"lotteryType", std::string(lotteryType)}}, opts);
}

Result<Response> GetCurrentInstall(const Client& c, const Context& ctx, std::string_view base,
                                   std::string_view lotteryType, const RequestOptions& opts) {
  return memberXHRGet(c, ctx, base, "/PlaceBet/GetCurrentInstall",
                      {{"lotteryType", std::string(TrimSpace(lotteryType))}}, opts);
}

Result<Response> LotteryResult(const Client& c, const Context& ctx, std::string_view base,
                               std::string_view lotteryType, std::string_view date, const RequestOptions& opts) {
  // This endpoint spells the key "lotterytype" in lower case, unlike the PlaceBet queries.
  return memberXHRGet(c, ctx, base, "/ResultHistory/Lotteryresult",
                      {{"lotteryTime", std::string(TrimSpace(date))},
                       {"lotterytype", std::string(TrimSpace(lotteryType))}},
                      opts);
}

}  // namespace vo28::api
