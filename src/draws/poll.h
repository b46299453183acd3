#pragma once
// The draw-results polling: while the page is shown, one fetch a second for the chosen
// account, type and day; changed draws are stored and the table rows handed to the host.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/time_source.h"
#include "draws/draws.h"
#include "repo/account.h"
#include "repo/lottery_draw.h"

namespace vo28::draws {

struct PollTarget {
  std::int64_t AccountID = 0;
  std::string LotteryType, Date, Base, Referer;
};

// Settles the account's simulated records of a lottery type against the stored draws.
using SettleFn = std::function<Error(const Context&, std::int64_t account, std::string_view lotteryType)>;

class Poller {
 public:
  Poller(Host& host, repo::AccountRepository& accounts, repo::LotteryDrawRepository& draws, PollTarget target)
      : host_(host), accounts_(accounts), draws_(draws), t_(std::move(target)) {}
  // One tick: reads the account, fetches with the previous-day fallback, stores and shows.
  void PollOnce(const Context& ctx);
  // Polls at once and then every second on the context's clock until the context ends.
  void Run(const Context& ctx);
  int Ticks() const { return ticks_; }
  // Run after every tick that stored rows (none: no settlement).
  void SetSettle(SettleFn f) { settle_ = std::move(f); }

 private:
  Host& host_;
  repo::AccountRepository& accounts_;
  repo::LotteryDrawRepository& draws_;
  PollTarget t_;
  std::optional<api::Client> client_;
  SettleFn settle_;
  int ticks_ = 0;
};

}  // namespace vo28::draws
