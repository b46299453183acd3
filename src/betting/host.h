#pragma once
// What the shared bet steps need of the window and of the accounts engine. The window
// (mainView) implements it; tests use a fake. Every call may come from any background task:
// an implementation posts UI work to the UI thread itself and returns at once.

#include <string>
#include <string_view>

#include "accounts/site_client.h"
#include "api/http_client.h"
#include "model/account.h"

namespace vo28::betting {

class Host {
 public:
  virtual ~Host() = default;

  // One console log line (also written to the file log).
  virtual void logf(std::string_view line) = 0;

  // After an order-log write: one refresh of the home tables of current and previous issue
  // orders (when both exist), then a refresh of the account bet statistics.
  virtual void syncCurrentIssueOrdersOnce() = 0;
  virtual void refreshAccountBetStats() = 0;
  // A refresh of the follow report, when its page is visible and a refresh is due.
  virtual void scheduleFollowReportRefresh() = 0;

  // The site answered a betting call with its login page: mark the account disconnected,
  // stop its bet runner and schedule the silent reconnect (the session guard's rules).
  virtual void markAccountSessionInvalid(const model::Account& account, std::string_view reason) = 0;

  // The member-site client of an account (its proxy, browser cookie and user agent).
  virtual api::Client siteClient(const model::Account& account) {
    return accounts::siteClient(account);
  }
};

}  // namespace vo28::betting
