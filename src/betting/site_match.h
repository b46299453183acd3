#pragma once
// Which of the site's listed bets are the items of one send. After a lost answer the items
// are looked for in the site's unsettled (or settled) list; a bet found there is written to
// the order log and counted in statistics, settlement and risk, so a wrong match invents an
// order. A listed bet therefore matches an item only when it names the item's own key code:
// by the code itself when the list carries one, otherwise by the exact name and odds the site
// shows for that code, with the amount equal to the cent; and one listed bet stands for one
// item at most.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/placebet.h"
#include "core/error.h"

namespace vo28::betting {

// One bet of a site list, as the matching reads it.
struct SiteBet {
  std::string KeyCode;  // the site's code of the bet target; "" when the list gives none
  std::string Content;  // the content shown, such as "大 @1.98" or "第一球 5@9.8"
  std::string Amount;   // decimal text
  std::string OrderNo;  // the site's order number; "" when the list gives none

  bool operator==(const SiteBet&) const = default;
};

// The bets of a getUncheckBetList or getBetChecked answer (the no-data and summary rows left
// out); the errors of the list readers.
Result<std::vector<SiteBet>> ReadUnsettledBets(std::string_view body);
Result<std::vector<SiteBet>> ReadSettledBets(std::string_view body);

// One page of either list: its bets and the site's total of the whole list (0: not given).
struct SiteBetPage {
  std::vector<SiteBet> Bets;
  std::int64_t Total = 0;
};
Result<SiteBetPage> ReadUnsettledPage(std::string_view body);
Result<SiteBetPage> ReadSettledPage(std::string_view body);

// Whether the listed bet names exactly this key code (amounts are not looked at). With
// `anyOdds` the odds shown are not compared (a bet the site took again at odds of its own).
bool SiteBetNamesCode(const SiteBet& bet, std::string_view keyCode, std::string_view odds, bool anyOdds = false);
// The odds a listed bet shows after its "@", or "".
std::string SiteBetOdds(const SiteBet& bet);

// For each item, the index of the listed bet it is matched with, or -1. Bets marked in
// `taken` (same length as `bets`, or empty) are already accounted for and are passed over;
// the ones matched here are marked in it. `anyOdds` (empty, or one per item) lets an item
// match whatever odds its bet shows.
std::vector<int> MatchSentItems(const std::vector<api::ConfirmBetItem>& items, const std::vector<SiteBet>& bets,
                                std::vector<bool>& taken, const std::vector<bool>& anyOdds = {});

}  // namespace vo28::betting
