#pragma once
// What the window needs from the stored accounts and settings. Start-up hands in an
// implementation over the repositories; tests use an in-memory one.
#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace vo28::ui::mainwindow {

struct AccountRecord {
  std::int64_t ID = 0;
  std::string Username, Password, URL;
  std::string LotteryType, Pan, BetMode, BetEnv;
  std::string BetStatus, ConnectionStatus;
  std::string Token, CfBm;  // session cookies
  std::string Proxy, BrowserCookie, BrowserUA;  // what the account's site client is made from
  std::string StopLossReal, StopProfitReal, StopLossSim, StopProfitSim;
  std::string QuotaAmount, UnsettledAmount;
  // Protected fields whose stored value cannot be read here, by column name ("password",
  // "token", "cf_bm", "proxy", "browser_cookie"); those fields are empty.
  std::vector<std::string> Unreadable;
};

class AccountStore {
 public:
  virtual ~AccountStore() = default;
  // Every account, newest id first.
  virtual Result<std::vector<AccountRecord>> List(const Context& ctx) = 0;
  virtual Error SetBetStatus(const Context& ctx, std::int64_t id, const std::string& status) = 0;
  virtual Error SetConnectionStatus(const Context& ctx, std::int64_t id, const std::string& status) = 0;
  // Settings: the empty text for a missing key.
  virtual Result<std::string> GetSetting(const Context& ctx, const std::string& key) = 0;
  virtual Error SetSetting(const Context& ctx, const std::string& key, const std::string& value) = 0;
};

}  // namespace vo28::ui::mainwindow
