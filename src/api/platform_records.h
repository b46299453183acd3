#pragma once
// Records of the bot and partner platforms' external API (/api/v1/external/): the users pages,
// the current issue's bet orders one user at a time and in batches. Replies are read strictly:
// a member of the wrong JSON type fails the whole reply (see api/json_members.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vo28::api {

struct ExternalUser {
  std::int64_t ID = 0, UserID = 0, BotID = 0, TGUserID = 0, TGChatID = 0;
  std::string Username, FullName, NickName, TGAccount, Status;
  std::int64_t InternalUser = 0;
  std::string USDTBalance, CommissionBalance, RebateRatio;
  std::int64_t Blocked = 0, ExcludeFromReport = 0;
  std::string CreatedAt, UpdatedAt;
};

struct ExternalUsersResponse {
  std::string Status;
  std::vector<ExternalUser> List;
  std::int64_t Total = 0, Page = 0, PageSize = 0;
  std::string Msg;
};

struct ExternalCurrentIssueBetOrder {
  std::int64_t ID = 0;
  std::string IssueNbr, GameType, PlayType, PlaySubtype, PlayPath;
  std::string BetAmount;  // decimal text
  std::string CreatedAt;
};

struct ExternalCurrentIssueBetsResponse {
  std::string Status;
  std::int64_t BotID = 0, TGBotUser = 0, TGUserID = 0;
  std::string IssueNbr;
  std::int64_t OrderCount = 0;
  std::vector<ExternalCurrentIssueBetOrder> BetOrders;
  std::string Msg;
};

struct ExternalCurrentIssueBatchUser {
  std::int64_t TGUserID = 0;     // left out of the body when 0
  std::int64_t TGBotUserID = 0;  // left out of the body when 0
};

struct ExternalCurrentIssueBatchRequest {
  std::int64_t BotID = 0;  // always written
  std::vector<ExternalCurrentIssueBatchUser> Users;
};

struct ExternalCurrentIssueBatchResult {
  std::string Status;
  std::int64_t TGBotUser = 0, TGUserID = 0, OrderCount = 0;
  std::vector<ExternalCurrentIssueBetOrder> BetOrders;
  std::string Msg;
};

struct ExternalCurrentIssueBatchResponse {
  std::string Status;
  std::int64_t BotID = 0;
  std::string IssueNbr;
  std::int64_t UserCount = 0;
  std::vector<ExternalCurrentIssueBatchResult> Results;
  std::string Msg;
};

struct ExternalMurvaledBetOrder {
  std::int64_t ID = 0;
  std::string IssueNbr, GameCode, GameType, GameClass, PlayType, PlaySubtype, PlayPath, PlayItemRate;
  std::string BetAmount;  // decimal text
  std::string CreatedAt;
};

struct ExternalMurvaledBetsResponse {
  std::string Status;
  std::int64_t BotID = 0, UserID = 0;
  std::string Account, IssueNbr;
  std::int64_t OrderCount = 0;
  std::vector<ExternalMurvaledBetOrder> BetOrders;
  std::string Msg;
};

struct ExternalMurvaledBatchUser {
  std::int64_t UserID = 0;  // left out when 0
  std::string Account;      // left out when empty
};

struct ExternalMurvaledBatchRequest {
  std::int64_t BotID = 0;  // left out when 0
  std::string GameCode;    // left out when empty
  std::string Issue;       // left out when empty
  std::vector<ExternalMurvaledBatchUser> Users;  // always written
};

struct ExternalMurvaledBatchResult {
  std::string Status;
  std::int64_t UserID = 0;
  std::string Account;
  std::int64_t OrderCount = 0;
  std::vector<ExternalMurvaledBetOrder> BetOrders;
  std::string Msg;
};

struct ExternalMurvaledBatchResponse {
  std::string Status;
  std::int64_t BotID = 0;
  std::string IssueNbr;
  std::int64_t UserCount = 0;
  std::vector<ExternalMurvaledBatchResult> Results;
  std::string Msg;
};

// Strict readers of whole reply bodies; on error the record is left unspecified.
Error DecodeExternalUsersResponse(std::string_view body, ExternalUsersResponse& out);
Error DecodeExternalCurrentIssueBetsResponse(std::string_view body, ExternalCurrentIssueBetsResponse& out);
Error DecodeExternalCurrentIssueBatchResponse(std::string_view body, ExternalCurrentIssueBatchResponse& out);
Error DecodeExternalMurvaledBetsResponse(std::string_view body, ExternalMurvaledBetsResponse& out);
Error DecodeExternalMurvaledBatchResponse(std::string_view body, ExternalMurvaledBatchResponse& out);

// Compact JSON bodies of the two batch posts, members in record order, empty members left out.
std::string MarshalExternalCurrentIssueBatchRequest(const ExternalCurrentIssueBatchRequest& r);
std::string MarshalExternalMurvaledBatchRequest(const ExternalMurvaledBatchRequest& r);

}  // namespace vo28::api
