#pragma once
// The read-only XHR requests every connected account repeats: its figures (quota, also the
// test of a stored cookie), the current issue and a day's draw results.

#include <string_view>

#include "api/current_install.h"
#include "api/http_client.h"
#include "api/site_request.h"
#include "core/context.h"

namespace vo28::api {

// GET /PlaceBet/QueryResult?lotteryType=... (the lottery type is sent as given).
Result<Response> QueryResult(const Client& c, const Context& ctx, std::string_view base, std::string_view lotteryType,
                             const RequestOptions& opts);
// GET /PlaceBet/GetCurrentInstall?lotteryType=... (trimmed).
Result<Response> GetCurrentInstall(const Client& c, const Context& ctx, std::string_view base,
                                   std::string_view lotteryType, const RequestOptions& opts);
// GET /ResultHistory/Lotteryresult?lotteryTime=<day>&lotterytype=... (both trimmed).
Result<Response> LotteryResult(const Client& c, const Context& ctx, std::string_view base,
                               std::string_view lotteryType, std::string_view date, const RequestOptions& opts);

// A GET to the base (trailing "/" removed) plus `path` with the query pairs, the default
// headers and X-Requested-With; shared by the XHR reads of the member site.
Result<Response> memberXHRGet(const Client& c, const Context& ctx, std::string_view base, std::string_view path,
                              const std::multimap<std::string, std::string>& query, const RequestOptions& opts);

}  // namespace vo28::api
