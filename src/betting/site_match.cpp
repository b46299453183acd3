/*
 * Pairs sent items with bets in the site's unsettled and settled lists. The list readers turn
 * parsed rows into SiteBet values. SiteBetNamesCode decides whether one listed bet names a key
 * code: by the listed code when there is one, else by name, odds and the balls the play text
 * names. MatchSentItems gives each item the first untaken bet of equal cents that names its code.
 * It marks that bet in the caller's taken vector, so calls over several pages or both lists never
 * give one bet to two items.
 */
#include "betting/site_match.h"

#include <map>

#include "api/keycodes.h"
#include "betting/rules.h"
#include "core/format.h"
#include "core/money.h"
#include "siterows/betchecked.h"
#include "siterows/unsettled.h"

namespace vo28::betting {

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// How many of the site's codes show each name: a shared name ("大", "5") alone does not tell
// the code.
const std::map<std::string, int>& nameUses() {
  // Built once, on first use, from both code lists. A code present in both lists adds two uses to
  // its name.
  static const std::map<std::string, int> uses = [] {
    std::map<std::string, int> m;
    for (const auto* list : {&api::placeBetKeyCodeOrder(), &api::single13CodeOrder()}) {
      for (const auto& c : *list) ++m[api::PlaceBetKeyCodeCN(c)];
    }
    return m;
  }();
  return uses;
}

// A linear scan of both lists on each call.
bool knownCode(const std::string& code) {
  for (const auto* list : {&api::placeBetKeyCodeOrder(), &api::single13CodeOrder()}) {
    for (const auto& c : *list) {
      if (c == code) return true;
    }
  }
  return false;
}

// The ball a code bets on (1 to 3), 0 for none.
int ballOf(std::string_view code) {
  // "B1" to "B3" prefixes only; for example a code starting "B2" gives 2.
  for (int b = 1; b <= 3; ++b) {
    const char p[3] = {'B', static_cast<char>('0' + b), '\0'};
    if (startsWith(code, p)) return b;
  }
  return 0;
}

// The balls the play text of a listed bet names.
std::vector<int> ballsNamed(std::string_view prefix) {
  static constexpr std::string_view kLabels[3][2] = {{"第一球", "百位"}, {"第二球", "十位"}, {"第三球", "个位"}};
  std::vector<int> out;
  for (int b = 0; b < 3; ++b) {
    // Each ball has two labels. The break adds a ball once even when both of its labels appear.
    for (auto label : kLabels[b]) {
      if (prefix.find(label) != std::string_view::npos) {
        out.push_back(b + 1);
        break;
      }
    }
  }
  return out;
}

std::vector<SiteBet> betsOf(const std::vector<siterows::answerparse::BetRow>& rows) {
  std::vector<SiteBet> out;
  for (const auto& r : rows) {
    // Summary and no-data rows carry no bet. The order number is trimmed before it is kept.
    if (r.IsSummary || r.IsNoData) continue;
    out.push_back(SiteBet{r.KeyCode, r.ContentOdds, r.BetAmt, std::string(TrimSpace(r.OrderNo))});
  }
  return out;
}

}  // namespace

Result<std::vector<SiteBet>> ReadUnsettledBets(std::string_view body) {
  auto r = siterows::unsettled::ParseGetUncheckBetListJSON(body);
  if (!r.ok()) return r.err;
  return betsOf(r.value.Rows);
}

Result<std::vector<SiteBet>> ReadSettledBets(std::string_view body) {
  auto r = siterows::betchecked::ParseGetBetCheckedJSON(body);
  if (!r.ok()) return r.err;
  return betsOf(r.value.Rows);
}

Result<SiteBetPage> ReadUnsettledPage(std::string_view body) {
  auto r = siterows::unsettled::ParseGetUncheckBetListJSON(body);
  if (!r.ok()) return r.err;
  return SiteBetPage{betsOf(r.value.Rows), r.value.TotalCount};
}

Result<SiteBetPage> ReadSettledPage(std::string_view body) {
  auto r = siterows::betchecked::ParseGetBetCheckedJSON(body);
  if (!r.ok()) return r.err;
  return SiteBetPage{betsOf(r.value.Rows), r.value.TotalCount};
}

std::string SiteBetOdds(const SiteBet& bet) {
  std::string_view content = TrimSpace(bet.Content);
  // The last '@' splits off the odds, so "x@y @2.1" gives "2.1".
  auto at = content.rfind('@');
  if (at == std::string_view::npos) return {};
  return std::string(TrimSpace(content.substr(at + 1)));
}

bool SiteBetNamesCode(const SiteBet& bet, std::string_view keyCode, std::string_view odds, bool anyOdds) {
  const std::string code = ToUpperASCII(TrimSpace(keyCode));
  if (code.empty()) return false;
  const std::string listed = ToUpperASCII(TrimSpace(bet.KeyCode));
  // A listed code decides alone: a different code is a plain no, with no fall-back to matching by
  // name.
  if (!listed.empty()) return listed == code;
  // By name: only a code of the site's vocabulary, its exact name, and the exact odds.
  if (!knownCode(code)) return false;
  std::string_view content = TrimSpace(bet.Content);
  auto at = content.rfind('@');
  if (at == std::string_view::npos) return false;
  if (!anyOdds) {
    auto shownOdds = ParseOdds(TrimSpace(content.substr(at + 1)));
    auto sentOdds = ParseOdds(TrimSpace(odds));
    // A failed parse on either side rejects the bet, even when the two odds texts are equal.
    if (!shownOdds || !sentOdds || *shownOdds != *sentOdds) return false;
  }
  std::string_view left = TrimSpace(content.substr(0, at));
  std::size_t cut = left.size();
  while (cut > 0 && !isSpace(left[cut - 1])) --cut;
  std::string_view name = left.substr(cut);
  std::string_view prefix = TrimSpace(left.substr(0, cut));
  const std::string want = api::PlaceBetKeyCodeCN(code);
  if (name != want) return false;
  // A name several codes share needs the play text to tell which: a ball's bet names that
  // ball and no other; any other code's bet names no ball.
  const auto balls = ballsNamed(prefix);
  // A ball code needs exactly its own ball named: "第一球 5" fits a B1 code, but not a B2 code.
  if (int b = ballOf(code); b > 0) return balls.size() == 1 && balls[0] == b;
  auto uses = nameUses().find(want);
  // A name several codes share matches only a bet naming no ball. A name used once matches
  // whatever the play text says.
  if (uses != nameUses().end() && uses->second > 1) return balls.empty();
  return true;
}

std::vector<int> MatchSentItems(const std::vector<api::ConfirmBetItem>& items, const std::vector<SiteBet>& bets,
                                std::vector<bool>& taken, const std::vector<bool>& anyOdds) {
  // A taken of the wrong length is reset to all false, which drops any earlier marks.
  if (taken.size() != bets.size()) taken.assign(bets.size(), false);
  std::vector<int> out(items.size(), -1);
  for (std::size_t k = 0; k < items.size(); ++k) {
    const auto& item = items[k];
    auto want = ParseCents(item.Amount);
    // An item whose amount does not parse stays at -1.
    if (!want) continue;
    for (std::size_t i = 0; i < bets.size(); ++i) {
      if (taken[i]) continue;
      auto amt = ParseCents(bets[i].Amount);
      if (!amt || *amt != *want) continue;
      // Items beyond the end of anyOdds are matched at exact odds.
      const bool any = k < anyOdds.size() && anyOdds[k];
      if (!SiteBetNamesCode(bets[i], item.KeyCode, item.Odds, any)) continue;
      // The match is greedy: an earlier item keeps the first fitting bet, even one that a later
      // item needed.
      taken[i] = true;
      out[k] = static_cast<int>(i);
      break;
    }
  }
  return out;
}

}  // namespace vo28::betting
