/*
 * Builds and posts the member site's bet-list forms. Each endpoint is the trimmed base joined to a
 * fixed path, or an empty string when that URL does not parse. Forms are multimaps of trimmed
 * fields. A summary is the endpoint plus the encoded form, used for log lines. The request
 * functions reuse the same endpoint and form builders and pass them to postList. postList turns an
 * empty endpoint into an error and otherwise posts the encoded form. The priming calls send a
 * request to a list's own page with the same bet-list header set, and keep only its side effects.
 */
#include "api/betlist_request.h"

#include "api/site_request.h"
#include "api/site_url.h"
#include "core/format.h"

namespace vo28::api {

namespace {

// The empty string marks a base that gives no valid URL. postList turns it into an error, and
// summary turns it into an empty log line.
std::string endpoint(std::string_view base, std::string_view path) {
  std::string url = trimBase(base) + std::string(path);
  return urlParses(url) ? url : std::string();
}

// A bad base logs nothing rather than a line with a form and no address.
std::string summary(const std::string& endpoint, const FormValues& form) {
  if (endpoint.empty()) return {};
  return endpoint + " body=" + EncodeForm(form);
}

std::string trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

}  // namespace

std::string GetBetCheckedEndpoint(std::string_view base) { return endpoint(base, "/BettingList/getBetChecked"); }

FormValues getBetCheckedFormValues(std::string_view lotteryType, std::string_view installNo, std::int64_t startIndex,
                                   std::int64_t rows) {
  // rows and startIndex are written as given. pageRows is applied only by GetBetChecked, so a
  // summary built with rows 0 shows rows=0, while the post asks for 15.
  return {{"installNo", trimmed(installNo)},
          {"lotterytype", trimmed(lotteryType)},
          {"rows", std::to_string(rows)},
          {"sort", "asc"},
          {"startIndex", std::to_string(startIndex)}};
}

std::string GetBetCheckedRequestSummary(std::string_view base, std::string_view lotteryType,
                                        std::string_view installNo, std::int64_t startIndex, std::int64_t rows) {
  return summary(GetBetCheckedEndpoint(base), getBetCheckedFormValues(lotteryType, installNo, startIndex, rows));
}

std::string GetUncheckBetListEndpoint(std::string_view base) {
  return endpoint(base, "/BettingList/getUncheckBetList");
}

FormValues getUncheckBetListFormValues(std::string_view installNo, std::int64_t startIndex, std::int64_t rows) {
  return {{"installNo", trimmed(installNo)},
          {"rows", std::to_string(rows)},
          {"sort", "asc"},
          {"startIndex", std::to_string(startIndex)}};
}

std::string GetUncheckBetListRequestSummary(std::string_view base, std::string_view installNo,
                                            std::int64_t startIndex, std::int64_t rows) {
  return summary(GetUncheckBetListEndpoint(base), getUncheckBetListFormValues(installNo, startIndex, rows));
}

std::string HistoryBetListsEndpoint(std::string_view base) { return endpoint(base, "/BettingList/HistoryBetLists"); }

FormValues historyBetListsFormValues(std::string_view lotteryType, std::string_view startDate,
                                     std::string_view endDate) {
  // The dates are only trimmed here and are not checked for format.
  return {{"endDate", trimmed(endDate)},
          {"lotteryType", trimmed(lotteryType)},
          {"rows", "15"},
          {"sort", "asc"},
          {"startDate", trimmed(startDate)}};
}

std::string HistoryBetListsRequestSummary(std::string_view base, std::string_view lotteryType,
                                          std::string_view startDate, std::string_view endDate) {
  return summary(HistoryBetListsEndpoint(base), historyBetListsFormValues(lotteryType, startDate, endDate));
}

}  // namespace vo28::api

namespace vo28::api {

namespace {

// The defaults go in first, then the bet-checked browser set. The XHR marker and the two no-cache
// values are set last.
void applyBetListXHRHeaders(Request& req, const RequestOptions& opts) {
  applyDefaultHeaders(req, opts);
  applyBetCheckedBrowserHeaders(req);
  req.header.Set("X-Requested-With", "XMLHttpRequest");
  req.header.Set("Cache-Control", "no-cache");
  req.header.Set("Pragma", "no-cache");
}

void primeListPage(const Client& c, const Context& ctx, std::string_view base, std::string_view path,
                   const RequestOptions& opts) {
  std::string url = trimBase(base) + std::string(path);
  // An unparsable base ends priming silently, with no request sent.
  if (ParseURL(url).err) return;
  Request req;
  req.url = std::move(url);
  applyBetListXHRHeaders(req, opts);
  (void)c.Do(ctx, std::move(req));  // only the cookies the page sets matter
}

// Posts a list form. `betListHeaders` adds the bet-list set, Cache-Control and Pragma.
Result<Response> postList(const Client& c, const Context& ctx, const std::string& endpoint, const char* badBase,
                          const FormValues& form, bool betListHeaders, const RequestOptions& opts) {
  // badBase is the whole error message, naming the list whose base failed.
  if (endpoint.empty()) return Error::New(badBase);
  Request req;
  req.method = "POST";
  req.url = endpoint;
  req.body = EncodeForm(form);
  if (betListHeaders) {
    applyBetListXHRHeaders(req, opts);
  } else {
    applyDefaultHeaders(req, opts);
    req.header.Set("X-Requested-With", "XMLHttpRequest");
  }
  // Content-Type is set after either header set, so the post always goes out as the form type.
  req.header.Set("Content-Type", std::string(kFormContentType));
  return c.Do(ctx, std::move(req));
}

// For example 0 or -3 → 15, and 20 → 20.
std::int64_t pageRows(std::int64_t rows) { return rows <= 0 ? 15 : rows; }

}  // namespace

void PrimeCheckedBettingPage(const Client& c, const Context& ctx, std::string_view base, const RequestOptions& opts) {
  primeListPage(c, ctx, base, kCheckedBettingPagePath, opts);
}

void PrimeUncheckBetListPage(const Client& c, const Context& ctx, std::string_view base, const RequestOptions& opts) {
  primeListPage(c, ctx, base, kUncheckBetListPagePath, opts);
}

Result<Response> GetBetChecked(const Client& c, const Context& ctx, std::string_view base,
                               std::string_view lotteryType, std::string_view installNo, std::int64_t startIndex,
                               std::int64_t rows, const RequestOptions& opts) {
  // true selects the bet-list header set, and rows is normalized before the form is built.
  return postList(c, ctx, GetBetCheckedEndpoint(base), "invalid base URL for GetBetChecked",
                  getBetCheckedFormValues(lotteryType, installNo, startIndex, pageRows(rows)), true, opts);
}

Result<Response> GetUncheckBetList(const Client& c, const Context& ctx, std::string_view base,
                                   std::string_view installNo, std::int64_t startIndex, std::int64_t rows,
                                   const RequestOptions& opts) {
  return postList(c, ctx, GetUncheckBetListEndpoint(base), "invalid base URL for GetUncheckBetList",
                  getUncheckBetListFormValues(installNo, startIndex, pageRows(rows)), true, opts);
}

Result<Response> HistoryBetLists(const Client& c, const Context& ctx, std::string_view base,
                                 std::string_view lotteryType, std::string_view startDate, std::string_view endDate,
                                 const RequestOptions& opts) {
  // The history post has no rows argument, since its form fixes rows at 15.
  return postList(c, ctx, HistoryBetListsEndpoint(base), "invalid base URL for HistoryBetLists",
                  historyBetListsFormValues(lotteryType, startDate, endDate), false, opts);
}

}  // namespace vo28::api
