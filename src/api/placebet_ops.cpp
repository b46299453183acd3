// The place-bet requests: the page, the odds of a plane and the confirm-bet order.
#include "api/placebet.h"
#include "api/site_url.h"
#include "core/format.h"

namespace vo28::api {

namespace {

std::string lotteryTypeOrDefault(std::string_view lt) {
  // A type that is blank after trimming becomes kDefaultLotteryType, so the query never carries an
  // empty lotteryType; anything else goes out trimmed, in its own case.
  auto t = TrimSpace(lt);
  return t.empty() ? std::string(kDefaultLotteryType) : std::string(t);
}

// Both posts share this path: the trimmed base, then the path, then a query holding only
// lotteryType, with the encoded form as the body. `once` and `leaveBefore` pass to the Request
// unchanged.
Result<Response> postForm(const Client& c, const Context& ctx, std::string_view base, std::string_view path,
                          std::string_view lotteryType, std::string form, const RequestOptions& opts,
                          bool once = false, std::optional<SendLimit> leaveBefore = std::nullopt) {
  std::string url = stripTrailingSlashes(base) + std::string(path);
  // The address is checked before anything is built, and a bad one is wrapped in NotSent, so the
  // caller knows the post never left.
  if (auto u = ParseURL(url); u.err) return NotSent(u.err);
  Request req;
  req.method = "POST";
  req.once = once;
  req.leaveBefore = leaveBefore;
  req.url = url + "?" + EncodeForm({{"lotteryType", lotteryTypeOrDefault(lotteryType)}});
  req.body = std::move(form);
  // The form's Content-Type and X-Requested-With are set after the default headers are applied,
  // not before.
  applyDefaultHeaders(req, opts);
  req.header.Set("Content-Type", std::string(kFormContentType));
  req.header.Set("X-Requested-With", "XMLHttpRequest");
  return c.Do(ctx, std::move(req));
}

}  // namespace

// The page's lotteryType goes out as given, with no trim and no default, unlike the posts. The pan
// is trimmed and upper-cased into `pk`. A bad address returns the parse error itself rather than
// NotSent.
Result<Response> OpenPlaceBetIndex(const Client& c, const Context& ctx, std::string_view base,
                                   std::string_view lotteryType, std::string_view pan, const RequestOptions& opts) {
  std::string url = stripTrailingSlashes(base) + "/PlaceBet/Index";
  if (auto u = ParseURL(url); u.err) return u.err;
  Request req;
  req.url = url + "?" +
            EncodeForm({{"lotteryType", std::string(lotteryType)}, {"page", "zsp"}, {"pk", ToUpperASCII(TrimSpace(pan))}});
  applyDefaultHeaders(req, opts);
  return c.Do(ctx, std::move(req));
}

Result<Response> PlaceBetLoadData(const Client& c, const Context& ctx, std::string_view base,
                                  const PlaceBetLoadDataRequest& req, const RequestOptions& opts) {
  return postForm(c, ctx, base, "/PlaceBet/Loaddata", req.LotteryType, placeBetLoadDataForm(req), opts);
}

// Only the order passes `once` as true; the odds request keeps postForm's defaults of false and no
// send limit.
Result<Response> PlaceBetConfirmBet(const Client& c, const Context& ctx, std::string_view base,
                                    const ConfirmBetRequest& req, const RequestOptions& opts,
                                    std::optional<SendLimit> leaveBefore) {
  return postForm(c, ctx, base, "/PlaceBet/Confirmbet", req.LotteryType, placeBetConfirmBetForm(req), opts, true,
                  leaveBefore);
}

}  // namespace vo28::api
