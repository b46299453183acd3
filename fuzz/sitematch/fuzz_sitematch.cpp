// The matching of a lost answer's items against the site's bet list. The first bytes pick up
// to eight items (code, amount, odds) from the site's vocabulary; the rest is the unsettled
// list answer. Whatever the list says, an item is matched only by a listed bet that names its
// own code (and no other code), for the same amount to the cent, and each listed bet stands
// for one item at most.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/keycodes.h"
#include "betting/site_match.h"
#include "core/format.h"
#include "core/money.h"

namespace {

const std::vector<std::string>& codes() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v = vo28::api::placeBetKeyCodeOrder();
    for (const auto& c : vo28::api::single13CodeOrder()) v.push_back(c);
    return v;
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vo28;
  if (size < 1) return 0;
  static constexpr const char* kAmounts[] = {"1", "10", "10.5", "100", "0.01", "2"};
  static constexpr const char* kOdds[] = {"1.98", "9.8", "2", "13.5", "3.5", "1.96"};
  std::size_t n = data[0] % 9, pos = 1;
  std::vector<api::ConfirmBetItem> items;
  for (std::size_t k = 0; k < n && pos + 3 <= size; ++k, pos += 3) {
    items.push_back({kAmounts[data[pos + 1] % 6], codes()[data[pos] % codes().size()], kOdds[data[pos + 2] % 6]});
  }
  std::string_view body(reinterpret_cast<const char*>(data) + pos, size - pos);
  auto bets = betting::ReadUnsettledBets(body);
  if (!bets.ok()) return 0;
  std::vector<bool> taken;
  auto match = betting::MatchSentItems(items, bets.value, taken);
  if (match.size() != items.size() || taken.size() != bets.value.size()) std::abort();
  std::set<int> used;
  for (std::size_t k = 0; k < items.size(); ++k) {
    int i = match[k];
    if (i < 0) continue;
    if (i >= static_cast<int>(bets.value.size()) || !used.insert(i).second || !taken[i]) std::abort();
    const auto& bet = bets.value[static_cast<std::size_t>(i)];
    if (ParseCents(bet.Amount) != ParseCents(items[k].Amount)) std::abort();
    const std::string own = ToUpperASCII(items[k].KeyCode);
    const std::string listed = ToUpperASCII(TrimSpace(bet.KeyCode));
    if (!listed.empty() && listed != own) std::abort();
    // The listed bet names no other code of the vocabulary at these odds.
    for (const auto& other : codes()) {
      if (other != own && betting::SiteBetNamesCode(bet, other, items[k].Odds)) std::abort();
    }
  }
  return 0;
}
