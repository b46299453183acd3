#pragma once
// The draw-results polling: while the page is shown, one fetch a second for the chosen
// account, type and day; changed draws are stored and the table rows handed to the host.
#include <cstdint>
#include <string>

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

class Poller {
 public:
  Poller(Host& host, repo::AccountRepository& accounts, repo::LotteryDrawRepository& draws, PollTarget target)
      : host_(host), accounts_(accounts), draws_(draws), t_(std::move(target)) {}
  // One tick: reads the account, fetches with the previous-day fallback, stores and shows.
  void PollOnce(const Context& ctx);
  // Polls at once and then every second on the context's clock until the context ends.
  void Run(const Context& ctx);
  int Ticks() const { return ticks_; }

 private:
  Host& host_;
  repo::AccountRepository& accounts_;
  repo::LotteryDrawRepository& draws_;
  PollTarget t_;
  std::optional<api::Client> client_;
  int ticks_ = 0;
};

}  // namespace vo28::draws
