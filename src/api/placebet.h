#pragma once
// The betting side of the member site: the place-bet page and its game type, the odds of a
// plane, and the confirm-bet order with the readers of its answer. No state is kept here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.h"
#include "api/site_request.h"
#include "core/context.h"
#include "core/error.h"

namespace vo28::api {

// The form of one odds request.
struct PlaceBetLoadDataRequest {
  std::string LotteryType;
  std::string IType;
  std::string MidCode;
  std::string SettingCode;
  std::string OddsType;  // the handicap letter
  std::string Install;   // the current issue number
};

// One bet of an order.
struct ConfirmBetItem {
  std::string Amount;   // decimal text
  std::string KeyCode;  // the site's code of the bet target
  std::string Odds;     // decimal text
};

// One order. BetNum is the current time in nanoseconds since 1970-01-01 UTC (decimal);
// GT is the game type read from the place-bet page.
struct ConfirmBetRequest {
  std::string LotteryType;
  std::string BetNum;
  bool Prompt = false;
  std::string GT;
  std::vector<ConfirmBetItem> BetData;
};

// The reading of a confirm-bet answer; Code 5 is the site's sign that the odds changed.
struct ConfirmBetResult {
  bool Success = false;
  std::string Message;
  std::int64_t Code = 0;
};

// One odds entry of the site.
struct PlaceBetOddsRow {
  std::string KeyCode;
  std::string NameCN;
  std::string Odds;

  bool operator==(const PlaceBetOddsRow&) const = default;
};

inline constexpr std::string_view kDefaultLotteryType = "JND282";
inline constexpr std::string_view kMainPlaneMidCode = "HZ,DX,DS,ZH,SB,TMBS,JDX,BZ";

// The address of the place-bet page, used as the Referer of every request on the betting path.
std::string PlaceBetIndexPageURL(std::string_view base, std::string_view lotteryType, std::string_view pan);
// The game type `gt` that the place-bet page's script assigns, upper-cased; empty when absent.
std::string ParsePlaceBetGameType(std::string_view html);
// The odds request of the main plane.
PlaceBetLoadDataRequest DefaultPlaceBetLoadDataRequest(std::string_view lotteryType, std::string_view pan,
                                                       std::string_view install);
// The odds rows of a load-data answer: the main-plane codes first in the site's order, then
// the rest by code. Fails only on invalid JSON.
Result<std::vector<PlaceBetOddsRow>> ParsePlaceBetOddsRows(std::string_view body);
// Reads a confirm-bet answer; never fails.
ConfirmBetResult ParseConfirmBetResult(std::string_view body);
// The odds the site accepted, one entry per element of betList (empty where none).
std::vector<std::string> ParseConfirmBetAcceptedOdds(std::string_view body);
// The JSON form of an order for the console log (field names as keys).
std::string ConfirmBetRequestJSON(const ConfirmBetRequest& req);

// Whether a member key of an odds answer looks like a key code.
bool looksLikePlaceBetKeyCode(std::string_view key);

// Encoded forms of the two posts (keys in byte order), exposed for the request summary in logs.
std::string placeBetLoadDataForm(const PlaceBetLoadDataRequest& req);
std::string placeBetConfirmBetForm(const ConfirmBetRequest& req);

}  // namespace vo28::api

// ---- Requests (operations of the account's Client) ----
namespace vo28::api {

// GET of the place-bet page; with `pk` it switches the account's handicap on the site.
Result<Response> OpenPlaceBetIndex(const Client& c, const Context& ctx, std::string_view base,
                                   std::string_view lotteryType, std::string_view pan, const RequestOptions& opts);
// POST /PlaceBet/Loaddata: the odds of one plane.
Result<Response> PlaceBetLoadData(const Client& c, const Context& ctx, std::string_view base,
                                  const PlaceBetLoadDataRequest& req, const RequestOptions& opts);
// POST /PlaceBet/Confirmbet: one order. With `leaveBefore`, an order that could not leave
// before that moment ends unsent (`TooLateToSend`): the form names no issue, and the site books
// it into whichever is open when it arrives.
Result<Response> PlaceBetConfirmBet(const Client& c, const Context& ctx, std::string_view base,
                                    const ConfirmBetRequest& req, const RequestOptions& opts,
                                    std::optional<SendLimit> leaveBefore = std::nullopt);

}  // namespace vo28::api
