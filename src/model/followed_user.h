#pragma once
// Users of the TG-bot platform and of the partner platform whose bets an account can
// follow. A sync owns the platform's columns; the three follow settings (mode, ratio,
// enabled) belong to the operator.

#include <cstdint>
#include <string>

#include "clock/clock.h"

namespace vo28::model {

struct TGUser {
  std::int64_t ID = 0;  // the platform's id of the user record
  std::int64_t BotID = 0;
  std::int64_t TGUserID = 0;
  std::int64_t TGChatID = 0;
  std::string Username;
  std::string FullName;
  std::string USDTBalance;
  std::string CommissionBalance;
  std::string RebateRatio;
  std::int64_t Blocked = 0;
  std::int64_t ExcludeFromReport = 0;
  std::string BetMode;   // follow or reverse
  std::string BetRatio;  // percent, decimal text
  std::int64_t BetEnabled = 0;
  std::string CreatedAtRaw;
  std::string UpdatedAtRaw;
  clock::Time SyncAt;

  bool operator==(const TGUser&) const = default;
};

struct MVUser {
  std::int64_t UserID = 0;
  std::string Account;
  std::string NickName;
  std::string TGAccount;
  std::string Balance;
  std::string CommissionBalance;
  std::int64_t InternalUser = 0;
  std::string Status;
  std::string BetMode;
  std::string BetRatio;
  std::int64_t BetEnabled = 0;
  std::string CreatedAtRaw;
  std::string UpdatedAtRaw;
  clock::Time SyncAt;

  bool operator==(const MVUser&) const = default;
};

}  // namespace vo28::model
