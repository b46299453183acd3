#pragma once
// The three bet-list request families of the member site: settled bets, unsettled bets and
// the history report. The pure parts (endpoints, forms, log summaries) live here; the
// requests themselves are operations of Client (below).

#include <cstdint>
#include <string>
#include <string_view>

#include <map>

#include "api/http_client.h"
#include "api/site_request.h"
#include "core/context.h"

namespace vo28::api {

using FormValues = std::multimap<std::string, std::string>;

inline constexpr std::string_view kCheckedBettingPagePath = "/BettingList/CheckedBetting";
inline constexpr std::string_view kUncheckBetListPagePath = "/BettingList/UncheckBetList";

// Settled list.
std::string GetBetCheckedEndpoint(std::string_view base);
FormValues getBetCheckedFormValues(std::string_view lotteryType, std::string_view installNo, std::int64_t startIndex,
                                   std::int64_t rows);
std::string GetBetCheckedRequestSummary(std::string_view base, std::string_view lotteryType,
                                        std::string_view installNo, std::int64_t startIndex, std::int64_t rows);

// Unsettled list.
std::string GetUncheckBetListEndpoint(std::string_view base);
FormValues getUncheckBetListFormValues(std::string_view installNo, std::int64_t startIndex, std::int64_t rows);
std::string GetUncheckBetListRequestSummary(std::string_view base, std::string_view installNo,
                                            std::int64_t startIndex, std::int64_t rows);

// History report (always 15 rows).
std::string HistoryBetListsEndpoint(std::string_view base);
FormValues historyBetListsFormValues(std::string_view lotteryType, std::string_view startDate,
                                     std::string_view endDate);
std::string HistoryBetListsRequestSummary(std::string_view base, std::string_view lotteryType,
                                          std::string_view startDate, std::string_view endDate);

}  // namespace vo28::api

namespace vo28::api {

// Opens a list's own page as a browser would before its post; every failure is ignored.
void PrimeCheckedBettingPage(const Client& c, const Context& ctx, std::string_view base, const RequestOptions& opts);
void PrimeUncheckBetListPage(const Client& c, const Context& ctx, std::string_view base, const RequestOptions& opts);

// The list posts; rows of 0 or less ask for 15.
Result<Response> GetBetChecked(const Client& c, const Context& ctx, std::string_view base,
                               std::string_view lotteryType, std::string_view installNo, std::int64_t startIndex,
                               std::int64_t rows, const RequestOptions& opts);
Result<Response> GetUncheckBetList(const Client& c, const Context& ctx, std::string_view base,
                                   std::string_view installNo, std::int64_t startIndex, std::int64_t rows,
                                   const RequestOptions& opts);
Result<Response> HistoryBetLists(const Client& c, const Context& ctx, std::string_view base,
                                 std::string_view lotteryType, std::string_view startDate, std::string_view endDate,
                                 const RequestOptions& opts);

}  // namespace vo28::api
