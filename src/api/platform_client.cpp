/*
 * These calls reach the platform's external JSON API: paged user lists, one user's current-issue
 * bets, and batches of users' bets. Each public function builds its query parameters or JSON body.
 * address() joins the parameters with any query already on the base, and call<T> sets the headers,
 * sends through the Client and decodes the answer with the decoder it is given. Every step reports
 * into one PlatformResult, whose err says where the chain stopped. The Murvaled variants send key
 * headers only when a key is given; the others always send them.
 */
#include "api/platform_client.h"

#include <algorithm>
#include <map>

#include "api/agent_session.h"
#include "api/query_values.h"
#include "api/site_request.h"
#include "core/format.h"

namespace vo28::api {

namespace {

// The Murvaled calls use these same paths, so they differ from the others only in their
// parameters, their key headers and their decoders.
constexpr std::string_view kUsersPath = "/api/v1/external/users";
constexpr std::string_view kBetsPath = "/api/v1/external/bets/current-issue";
constexpr std::string_view kBatchPath = "/api/v1/external/bets/current-issue/batch";

// Always sends both key headers even when blank; WhenGiven leaves out each one that is blank after
// trimming.
enum class KeyHeaders { Always, WhenGiven };

using Params = std::multimap<std::string, std::string>;

// The address under the base with `params` added to any query the base already has, every key
// in byte order; an address that does not parse is an error before anything is sent. A query
// on the base stays a query: the path goes in front of it.
Result<std::string> address(std::string_view base, std::string_view path, const Params& params) {
  std::string b = trimBase(base);
  std::string url = trimBase(WithoutQuery(b)) + std::string(path);
  Params all = ParseQueryValues(QueryOf(b));
  for (const auto& [k, v] : params) all.emplace(k, v);
  if (!all.empty()) url += "?" + EncodeForm(all);
  if (auto u = ParseURL(url); u.err) return u.err;
  return url;
}

// Both values are trimmed first, so a key of only spaces counts as blank under WhenGiven.
void setKeys(Request& req, std::string_view api_id, std::string_view api_key, KeyHeaders mode) {
  std::string id(TrimSpace(api_id)), key(TrimSpace(api_key));
  if (mode == KeyHeaders::Always || !id.empty()) req.header.Set("X-API-ID", id);
  if (mode == KeyHeaders::Always || !key.empty()) req.header.Set("X-API-Key", key);
}

template <class T>
PlatformResult<T> call(const Client& c, const Context& ctx, Result<std::string> url, std::string method,
                       std::string body, std::string_view api_id, std::string_view api_key, KeyHeaders keys,
                       Error (*decode)(std::string_view, T&)) {
  PlatformResult<T> out;
  // A bad address returns before any request is built, leaving body, resp and reply unset.
  if (url.err) {
    out.err = url.err;
    return out;
  }
  Request req;
  req.method = std::move(method);
  req.url = std::move(url.value);
  req.header.Set("Accept", "application/json");
  // Only a POST gets a Content-Type and a body; a GET drops any body it is passed.
  if (req.method == "POST") {
    req.header.Set("Content-Type", "application/json");
    req.body = std::move(body);
  }
  setKeys(req, api_id, api_key, keys);
  auto r = c.Do(ctx, std::move(req));
  if (r.err) {
    out.err = r.err;
    return out;
  }
  // The body is copied before r.value is moved into resp, since reading it after the move would
  // find it gone.
  out.body = r.value.body;
  out.resp = std::move(r.value);
  T reply{};
  // On a decode error, body and resp stay filled so the caller can still see the raw answer; reply
  // is set only when decoding succeeds.
  if (Error err = decode(out.body, reply)) {
    out.err = err;
    return out;
  }
  out.reply = std::move(reply);
  return out;
}

Params usersParams(std::int64_t bot_id, std::int64_t page, std::int64_t page_size, std::string_view keyword) {
  // Example: page 0 and page_size 500 become page=1 and page_size=200. A keyword that is blank
  // after trimming is left out of the query.
  if (page <= 0) page = 1;
  if (page_size <= 0) page_size = 20;
  page_size = std::min<std::int64_t>(page_size, 200);
  Params p{{"bot_id", std::to_string(bot_id)}, {"page", std::to_string(page)}, {"page_size", std::to_string(page_size)}};
  std::string kw(TrimSpace(keyword));
  if (!kw.empty()) p.emplace("keyword", kw);
  return p;
}

}  // namespace

PlatformResult<ExternalUsersResponse> ExternalUsers(const Client& c, const Context& ctx, std::string_view base,
                                                    std::string_view api_id, std::string_view api_key,
                                                    std::int64_t bot_id, std::int64_t page, std::int64_t page_size,
                                                    std::string_view keyword) {
  return call<ExternalUsersResponse>(c, ctx, address(base, kUsersPath, usersParams(bot_id, page, page_size, keyword)),
                                     "GET", {}, api_id, api_key, KeyHeaders::Always, DecodeExternalUsersResponse);
}

PlatformResult<ExternalUsersResponse> ExternalMurvaledUsers(const Client& c, const Context& ctx, std::string_view base,
                                                            std::string_view api_id, std::string_view api_key,
                                                            std::int64_t page, std::int64_t page_size,
                                                            std::string_view keyword) {
  // This is the user list with bot_id 0, so it keeps KeyHeaders::Always.
  return ExternalUsers(c, ctx, base, api_id, api_key, 0, page, page_size, keyword);
}

PlatformResult<ExternalCurrentIssueBetsResponse> ExternalCurrentIssueBets(const Client& c, const Context& ctx,
                                                                          std::string_view base,
                                                                          std::string_view api_id,
                                                                          std::string_view api_key,
                                                                          std::int64_t bot_id,
                                                                          std::int64_t tg_user_id) {
  // Both ids are always sent, even when zero.
  Params p{{"bot_id", std::to_string(bot_id)}, {"tg_user_id", std::to_string(tg_user_id)}};
  return call<ExternalCurrentIssueBetsResponse>(c, ctx, address(base, kBetsPath, p), "GET", {}, api_id, api_key,
                                                KeyHeaders::Always, DecodeExternalCurrentIssueBetsResponse);
}

PlatformResult<ExternalCurrentIssueBatchResponse> ExternalCurrentIssueBetsBatch(
    const Client& c, const Context& ctx, std::string_view base, std::string_view api_id, std::string_view api_key,
    std::int64_t bot_id, const std::vector<ExternalCurrentIssueBatchUser>& users) {
  std::string body = MarshalExternalCurrentIssueBatchRequest({bot_id, users});
  // With no parameters, the address still carries any query already on the base.
  return call<ExternalCurrentIssueBatchResponse>(c, ctx, address(base, kBatchPath, {}), "POST", std::move(body),
                                                 api_id, api_key, KeyHeaders::Always,
                                                 DecodeExternalCurrentIssueBatchResponse);
}

PlatformResult<ExternalMurvaledBetsResponse> ExternalMurvaledCurrentIssueBets(
    const Client& c, const Context& ctx, std::string_view base, std::string_view api_id, std::string_view api_key,
    std::int64_t user_id, std::string_view account, std::string_view game_code, std::string_view issue) {
  Params p;
  // The user id goes out only when positive, and each text only when it is non-blank after
  // trimming. A call with nothing given asks the bets path with only the base's own query.
  if (user_id > 0) p.emplace("user_id", std::to_string(user_id));
  auto addText = [&p](const char* k, std::string_view v) {
    std::string t(TrimSpace(v));
    if (!t.empty()) p.emplace(k, std::move(t));
  };
  addText("account", account);
  addText("game_code", game_code);
  addText("issue", issue);
  return call<ExternalMurvaledBetsResponse>(c, ctx, address(base, kBetsPath, p), "GET", {}, api_id, api_key,
                                            KeyHeaders::WhenGiven, DecodeExternalMurvaledBetsResponse);
}

PlatformResult<ExternalMurvaledBatchResponse> ExternalMurvaledCurrentIssueBetsBatch(
    const Client& c, const Context& ctx, std::string_view base, std::string_view api_id, std::string_view api_key,
    std::int64_t bot_id, std::string_view game_code, std::string_view issue,
    const std::vector<ExternalMurvaledBatchUser>& users) {
  // The game code and issue go out as the caller gives them.
  std::string body =
      MarshalExternalMurvaledBatchRequest({bot_id, std::string(game_code), std::string(issue), users});
  // The batch sends its key headers only when given, like the single Murvaled call.
  return call<ExternalMurvaledBatchResponse>(c, ctx, address(base, kBatchPath, {}), "POST", std::move(body), api_id,
                                             api_key, KeyHeaders::WhenGiven, DecodeExternalMurvaledBatchResponse);
}

}  // namespace vo28::api
