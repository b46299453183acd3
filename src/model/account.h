#pragma once
// One member-site login that the operator runs. The protected values (password, cookies,
// proxy) are plain here; they are protected only at rest.

#include <cstdint>
#include <string>
#include <vector>

#include "clock/clock.h"

namespace vo28::model {

struct Account {
  std::int64_t ID = 0;
  std::string Username;
  std::string Password;
  std::string URL;
  std::string LotteryType;  // JND282 or JND28WEB
  std::string Pan;          // A to D
  std::string BetMode;      // ai_strategy, random_bet, tg_bet, mv_bet, member_592, member_592_one
  std::string BetStatus;    // idle, running, paused
  std::string BetEnv;       // real, sim
  std::string StopLossReal;
  std::string StopProfitReal;
  std::string StopLossSim;
  std::string StopProfitSim;
  std::string RandomBetConfig;  // RandomPlanConfig as JSON
  std::string Token;            // session cookie "token"
  std::string CFBM;             // cookie "__cf_bm"
  std::string Proxy;            // blank = direct connection
  std::string BrowserCookie;
  std::string BrowserUA;  // blank = default user agent
  std::string MemberLogoutID;
  std::string ConnectionStatus;  // connected, disconnected, blank = never connected
  std::string QuotaAmount;
  std::string UnsettledAmount;
  std::string QueryResult;  // last quota answer, compact JSON
  std::string QueryAt;      // Beijing time, as FormatDateTime writes it
  clock::Time CreatedAt;
  // Protected columns whose stored value cannot be revealed under this user's key (named as
  // the columns: "password", "token", "cf_bm", "proxy", "browser_cookie"). Their fields above
  // are empty; the operator has to enter them again.
  std::vector<std::string> Unreadable;

  bool operator==(const Account&) const = default;
};

}  // namespace vo28::model
