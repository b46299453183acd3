#pragma once
// The client of the bot platform and the partner platform (岚峪): the same external JSON API
// under /api/v1/external/, reached with the X-API-ID and X-API-Key headers. No member-site
// cookie, user agent or referrer is ever added here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.h"
#include "api/platform_records.h"
#include "core/context.h"

namespace vo28::api {

// What every platform operation returns: the decoded reply (absent when it did not decode),
// the raw body, the HTTP answer (absent when none arrived) and the error. The HTTP status is
// not judged here.
template <class T>
struct PlatformResult {
  std::optional<T> reply;
  std::string body;
  std::optional<Response> resp;
  Error err;
};

PlatformResult<ExternalUsersResponse> ExternalUsers(const Client& c, const Context& ctx, std::string_view base,
                                                    std::string_view api_id, std::string_view api_key,
                                                    std::int64_t bot_id, std::int64_t page, std::int64_t page_size,
                                                    std::string_view keyword);
PlatformResult<ExternalUsersResponse> ExternalMurvaledUsers(const Client& c, const Context& ctx, std::string_view base,
                                                            std::string_view api_id, std::string_view api_key,
                                                            std::int64_t page, std::int64_t page_size,
                                                            std::string_view keyword);
PlatformResult<ExternalCurrentIssueBetsResponse> ExternalCurrentIssueBets(const Client& c, const Context& ctx,
                                                                          std::string_view base,
                                                                          std::string_view api_id,
                                                                          std::string_view api_key,
                                                                          std::int64_t bot_id,
                                                                          std::int64_t tg_user_id);
PlatformResult<ExternalCurrentIssueBatchResponse> ExternalCurrentIssueBetsBatch(
    const Client& c, const Context& ctx, std::string_view base, std::string_view api_id, std::string_view api_key,
    std::int64_t bot_id, const std::vector<ExternalCurrentIssueBatchUser>& users);
PlatformResult<ExternalMurvaledBetsResponse> ExternalMurvaledCurrentIssueBets(
    const Client& c, const Context& ctx, std::string_view base, std::string_view api_id, std::string_view api_key,
    std::int64_t user_id, std::string_view account, std::string_view game_code, std::string_view issue);
PlatformResult<ExternalMurvaledBatchResponse> ExternalMurvaledCurrentIssueBetsBatch(
    const Client& c, const Context& ctx, std::string_view base, std::string_view api_id, std::string_view api_key,
    std::int64_t bot_id, std::string_view game_code, std::string_view issue,
    const std::vector<ExternalMurvaledBatchUser>& users);

}  // namespace vo28::api
