#pragma once
// Draw results of one account, lottery type and day: the request target of an account, the
// fetch with its previous-day fallback, the stored form of parsed rows, the rows a table
// shows (stored rows first) and the signature that keeps unchanged answers off the table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.h"
#include "api/site_request.h"
#include "core/context.h"
#include "core/error.h"
#include "draws/host.h"
#include "model/account.h"
#include "repo/lottery_draw.h"
#include "siterows/lotteryresult.h"

namespace vo28::draws {

using Row = siterows::lotteryresult::Row;

// scheme://host[:port] of a site address (path dropped), its referer (base + "/") and origin.
struct SiteBase {
  std::string Base, Referer, Origin;
};
// None when the trimmed address lacks a scheme or a host.
std::optional<SiteBase> siteBaseOf(std::string_view url);
// The session cookie header of the account and the fixed browser user agent.
api::RequestOptions drawRequestOptions(const model::Account& a, const SiteBase& b);

// Every row with an issue other than blank or "--", trimmed, as stored draws.
std::vector<repo::LotteryDraw> toRepoLotteryDraws(const std::vector<Row>& rows);
// "0:" for none, else the count, ":" and the first 80 issues each followed by ".".
std::string lotteryRowsSig(const std::vector<Row>& rows);
// The day before a "YYYY-MM-DD" date; empty when the text is not such a date.
std::string previousDay(std::string_view date);

// What one fetch brought: the rows and the day they belong to.
struct Fetched {
  std::vector<Row> rows;
  std::string date;
};
// Fetches `date`; when it parses to no rows, the day before. A transport error is returned
// as it is; a parse error of the chosen day only when the day before brought nothing either.
Result<Fetched> fetchLotteryRowsWithPrevDayFallback(const api::Client& c, const Context& ctx, std::string_view base,
                                                    std::string_view type, std::string_view date,
                                                    const api::RequestOptions& opts, Host& host);

// The stored draws of the account, type and day as rows (draws without three numbers left out).
Result<std::vector<Row>> loadLotteryRowsFromDB(repo::LotteryDrawRepository& draws, const Context& ctx,
                                               std::int64_t account, std::string_view type, std::string_view date);
// Stored rows when there are any, else the site's rows.
std::vector<Row> lotteryRowsForTable(repo::LotteryDrawRepository& draws, const Context& ctx, std::int64_t account,
                                     std::string_view type, std::string_view date, const std::vector<Row>& site,
                                     Host& host);

}  // namespace vo28::draws
