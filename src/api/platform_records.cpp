/*
 * Turns reply bodies of the external bot and partner API into the records of
 * api/platform_records.h, and writes the bodies of the two batch posts. Each public decoder hands
 * the body to decodeBody, which parses it once and runs the member reading only when parsing
 * succeeds. The reading is a single ReadObject call that binds each expected member to a field
 * through the Int, Str and List readers. Nested lists reuse the per-record readers here, so a
 * batch reply reads its results with readBotBatchResult or readPartnerBatchResult, and each result
 * reads its orders with readBotOrder or readPartnerOrder. The marshal functions build the JSON
 * tree by hand and dump it.
 */
#include "api/platform_records.h"

#include "api/json_members.h"

namespace vo28::api {

namespace {

using jsonm::Int;
using jsonm::Json;
using jsonm::List;
using jsonm::ReadObject;
using jsonm::Str;

// Builds the label given to each member reader, the type and member joined by a dot, for example
// "ExternalUser.tg_user_id", so an error names the exact member.
std::string at(std::string_view type, std::string_view key) { return std::string(type) + "." + std::string(key); }

// Reads one element of a users page. Ids and flags such as blocked and internal_user are bound as
// integers, while the balances and rebate ratio are bound as text.
Error readUser(const Json& j, ExternalUser& u) {
  constexpr std::string_view T = "ExternalUser";
  return ReadObject(j, T,
                    {{"id", Int(u.ID, at(T, "id"))},
                     {"user_id", Int(u.UserID, at(T, "user_id"))},
                     {"bot_id", Int(u.BotID, at(T, "bot_id"))},
                     {"tg_user_id", Int(u.TGUserID, at(T, "tg_user_id"))},
                     {"tg_chat_id", Int(u.TGChatID, at(T, "tg_chat_id"))},
                     {"username", Str(u.Username, at(T, "username"))},
                     {"full_name", Str(u.FullName, at(T, "full_name"))},
                     {"nick_name", Str(u.NickName, at(T, "nick_name"))},
                     {"tg_account", Str(u.TGAccount, at(T, "tg_account"))},
                     {"status", Str(u.Status, at(T, "status"))},
                     {"internal_user", Int(u.InternalUser, at(T, "internal_user"))},
                     {"usdt_balance", Str(u.USDTBalance, at(T, "usdt_balance"))},
                     {"commission_balance", Str(u.CommissionBalance, at(T, "commission_balance"))},
                     {"rebate_ratio", Str(u.RebateRatio, at(T, "rebate_ratio"))},
                     {"blocked", Int(u.Blocked, at(T, "blocked"))},
                     {"exclude_from_report", Int(u.ExcludeFromReport, at(T, "exclude_from_report"))},
                     {"created_at", Str(u.CreatedAt, at(T, "created_at"))},
                     {"updated_at", Str(u.UpdatedAt, at(T, "updated_at"))}});
}

// Reads one bot platform order. The partner order below has the same members plus game_code,
// game_class and play_item_rate, so the two readers are not interchangeable.
Error readBotOrder(const Json& j, ExternalCurrentIssueBetOrder& o) {
  constexpr std::string_view T = "ExternalCurrentIssueBetOrder";
  return ReadObject(j, T,
                    {{"id", Int(o.ID, at(T, "id"))},
                     {"issue_nbr", Str(o.IssueNbr, at(T, "issue_nbr"))},
                     {"game_type", Str(o.GameType, at(T, "game_type"))},
                     {"play_type", Str(o.PlayType, at(T, "play_type"))},
                     {"play_subtype", Str(o.PlaySubtype, at(T, "play_subtype"))},
                     {"play_path", Str(o.PlayPath, at(T, "play_path"))},
                     {"bet_amount", Str(o.BetAmount, at(T, "bet_amount"))},
                     {"created_at", Str(o.CreatedAt, at(T, "created_at"))}});
}

// Reads one partner platform order, used both by the single-user reply and by each batch result.
Error readPartnerOrder(const Json& j, ExternalMurvaledBetOrder& o) {
  constexpr std::string_view T = "ExternalMurvaledBetOrder";
  return ReadObject(j, T,
                    {{"id", Int(o.ID, at(T, "id"))},
                     {"issue_nbr", Str(o.IssueNbr, at(T, "issue_nbr"))},
                     {"game_code", Str(o.GameCode, at(T, "game_code"))},
                     {"game_type", Str(o.GameType, at(T, "game_type"))},
                     {"game_class", Str(o.GameClass, at(T, "game_class"))},
                     {"play_type", Str(o.PlayType, at(T, "play_type"))},
                     {"play_subtype", Str(o.PlaySubtype, at(T, "play_subtype"))},
                     {"play_path", Str(o.PlayPath, at(T, "play_path"))},
                     {"play_item_rate", Str(o.PlayItemRate, at(T, "play_item_rate"))},
                     {"bet_amount", Str(o.BetAmount, at(T, "bet_amount"))},
                     {"created_at", Str(o.CreatedAt, at(T, "created_at"))}});
}

// Reads one per-user entry of a bot batch reply. Its bet_orders list is read element by element
// with readBotOrder, so an error in any single order fails this entry and with it the whole reply.
Error readBotBatchResult(const Json& j, ExternalCurrentIssueBatchResult& r) {
  constexpr std::string_view T = "ExternalCurrentIssueBatchResult";
  return ReadObject(j, T,
                    {{"status", Str(r.Status, at(T, "status"))},
                     {"tg_bot_user", Int(r.TGBotUser, at(T, "tg_bot_user"))},
                     {"tg_user_id", Int(r.TGUserID, at(T, "tg_user_id"))},
                     {"order_count", Int(r.OrderCount, at(T, "order_count"))},
                     {"bet_orders", List<ExternalCurrentIssueBetOrder>(r.BetOrders, at(T, "bet_orders"), readBotOrder)},
                     {"msg", Str(r.Msg, at(T, "msg"))}});
}

// Partner counterpart of readBotBatchResult: the user is identified by user_id and account instead
// of Telegram ids, and its orders go through readPartnerOrder.
Error readPartnerBatchResult(const Json& j, ExternalMurvaledBatchResult& r) {
  constexpr std::string_view T = "ExternalMurvaledBatchResult";
  return ReadObject(j, T,
                    {{"status", Str(r.Status, at(T, "status"))},
                     {"user_id", Int(r.UserID, at(T, "user_id"))},
                     {"account", Str(r.Account, at(T, "account"))},
                     {"order_count", Int(r.OrderCount, at(T, "order_count"))},
                     {"bet_orders", List<ExternalMurvaledBetOrder>(r.BetOrders, at(T, "bet_orders"), readPartnerOrder)},
                     {"msg", Str(r.Msg, at(T, "msg"))}});
}

// Shared first step of every decoder. The read callback receives the parsed tree and fills the
// caller's record by reference.
template <class F>
Error decodeBody(std::string_view body, F&& read) {
  auto parsed = jsonm::Parse(body);
  // A body that is not JSON at all stops here with the parse error, and the record is not touched.
  if (parsed.err) return parsed.err;
  return read(parsed.value);
}

}  // namespace

// Decodes a users page. The list, total, page and page_size are taken from the reply as sent, and
// no paging arithmetic is done here.
Error DecodeExternalUsersResponse(std::string_view body, ExternalUsersResponse& r) {
  constexpr std::string_view T = "ExternalUsersResponse";
  return decodeBody(body, [&](const Json& j) {
    return ReadObject(j, T,
                      {{"status", Str(r.Status, at(T, "status"))},
                       {"list", List<ExternalUser>(r.List, at(T, "list"), readUser)},
                       {"total", Int(r.Total, at(T, "total"))},
                       {"page", Int(r.Page, at(T, "page"))},
                       {"page_size", Int(r.PageSize, at(T, "page_size"))},
                       {"msg", Str(r.Msg, at(T, "msg"))}});
  });
}

// Decodes the current issue bets of one bot user. order_count is read as its own member and is not
// checked against the length of bet_orders.
Error DecodeExternalCurrentIssueBetsResponse(std::string_view body, ExternalCurrentIssueBetsResponse& r) {
  constexpr std::string_view T = "ExternalCurrentIssueBetsResponse";
  return decodeBody(body, [&](const Json& j) {
    return ReadObject(j, T,
                      {{"status", Str(r.Status, at(T, "status"))},
                       {"bot_id", Int(r.BotID, at(T, "bot_id"))},
                       {"tg_bot_user", Int(r.TGBotUser, at(T, "tg_bot_user"))},
                       {"tg_user_id", Int(r.TGUserID, at(T, "tg_user_id"))},
                       {"issue_nbr", Str(r.IssueNbr, at(T, "issue_nbr"))},
                       {"order_count", Int(r.OrderCount, at(T, "order_count"))},
                       {"bet_orders", List<ExternalCurrentIssueBetOrder>(r.BetOrders, at(T, "bet_orders"), readBotOrder)},
                       {"msg", Str(r.Msg, at(T, "msg"))}});
  });
}

// Decodes a bot batch reply. Each element of results goes through readBotBatchResult, and
// user_count is read as sent.
Error DecodeExternalCurrentIssueBatchResponse(std::string_view body, ExternalCurrentIssueBatchResponse& r) {
  constexpr std::string_view T = "ExternalCurrentIssueBatchResponse";
  return decodeBody(body, [&](const Json& j) {
    return ReadObject(j, T,
                      {{"status", Str(r.Status, at(T, "status"))},
                       {"bot_id", Int(r.BotID, at(T, "bot_id"))},
                       {"issue_nbr", Str(r.IssueNbr, at(T, "issue_nbr"))},
                       {"user_count", Int(r.UserCount, at(T, "user_count"))},
                       {"results", List<ExternalCurrentIssueBatchResult>(r.Results, at(T, "results"), readBotBatchResult)},
                       {"msg", Str(r.Msg, at(T, "msg"))}});
  });
}

// Decodes the current issue bets of one partner user, identified by user_id and account.
Error DecodeExternalMurvaledBetsResponse(std::string_view body, ExternalMurvaledBetsResponse& r) {
  constexpr std::string_view T = "ExternalMurvaledBetsResponse";
  return decodeBody(body, [&](const Json& j) {
    return ReadObject(j, T,
                      {{"status", Str(r.Status, at(T, "status"))},
                       {"bot_id", Int(r.BotID, at(T, "bot_id"))},
                       {"user_id", Int(r.UserID, at(T, "user_id"))},
                       {"account", Str(r.Account, at(T, "account"))},
                       {"issue_nbr", Str(r.IssueNbr, at(T, "issue_nbr"))},
                       {"order_count", Int(r.OrderCount, at(T, "order_count"))},
                       {"bet_orders", List<ExternalMurvaledBetOrder>(r.BetOrders, at(T, "bet_orders"), readPartnerOrder)},
                       {"msg", Str(r.Msg, at(T, "msg"))}});
  });
}

// Decodes a partner batch reply, with the same outer shape as the bot batch reply but partner
// results inside.
Error DecodeExternalMurvaledBatchResponse(std::string_view body, ExternalMurvaledBatchResponse& r) {
  constexpr std::string_view T = "ExternalMurvaledBatchResponse";
  return decodeBody(body, [&](const Json& j) {
    return ReadObject(j, T,
                      {{"status", Str(r.Status, at(T, "status"))},
                       {"bot_id", Int(r.BotID, at(T, "bot_id"))},
                       {"issue_nbr", Str(r.IssueNbr, at(T, "issue_nbr"))},
                       {"user_count", Int(r.UserCount, at(T, "user_count"))},
                       {"results", List<ExternalMurvaledBatchResult>(r.Results, at(T, "results"), readPartnerBatchResult)},
                       {"msg", Str(r.Msg, at(T, "msg"))}});
  });
}

// Writes the bot batch body. A user with both ids zero still adds an empty object to users, so the
// array always has one element per entry of r.Users.
std::string MarshalExternalCurrentIssueBatchRequest(const ExternalCurrentIssueBatchRequest& r) {
  Json users = Json::array();
  for (const auto& u : r.Users) {
    Json o = Json::object();
    // Zero means unset for both ids, so a user identified only by tg_bot_user_id sends only that
    // member.
    if (u.TGUserID != 0) o["tg_user_id"] = u.TGUserID;
    if (u.TGBotUserID != 0) o["tg_bot_user_id"] = u.TGBotUserID;
    users.push_back(std::move(o));
  }
  Json body = Json::object();
  // bot_id is written even when it is 0, unlike in the partner body below.
  body["bot_id"] = r.BotID;
  body["users"] = std::move(users);
  return jsonm::Dump(body);
}

// Writes the partner batch body. Unlike the bot body, every top-level member except users can be
// left out.
std::string MarshalExternalMurvaledBatchRequest(const ExternalMurvaledBatchRequest& r) {
  Json users = Json::array();
  for (const auto& u : r.Users) {
    Json o = Json::object();
    // A user with UserID 0 and an empty Account becomes an empty object.
    if (u.UserID != 0) o["user_id"] = u.UserID;
    if (!u.Account.empty()) o["account"] = u.Account;
    users.push_back(std::move(o));
  }
  Json body = Json::object();
  // With BotID 0, an empty GameCode and an empty Issue, the body is only the users array, for
  // example {"users":[{"user_id":5}]}.
  if (r.BotID != 0) body["bot_id"] = r.BotID;
  if (!r.GameCode.empty()) body["game_code"] = r.GameCode;
  if (!r.Issue.empty()) body["issue"] = r.Issue;
  // users is written even when r.Users is empty, giving "users":[].
  body["users"] = std::move(users);
  return jsonm::Dump(body);
}

}  // namespace vo28::api
