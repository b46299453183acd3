// The look-up of claims whose answer was lost: at the answer itself, and for every claim a
// crash or a lost answer left sending or unknown, when the program starts and when a runner
// starts. A claim found in the site's lists has its items written to the order log in the
// same transaction that makes it placed, so two look-ups (or a look-up and a late answer)
// write the order once; one still missing once its issue is drawn and both lists were read
// becomes failed, for good: nothing is sent again for it.

#include <fmt/format.h>

#include "api/betlist_request.h"
#include "betting/confirm_bet.h"
#include "betting/site_match.h"
#include "core/format.h"
#include "model/issue.h"

namespace vo28::betting {

namespace {

std::string planeLabel(std::string_view plane) { return plane.empty() ? std::string("-") : std::string(plane); }

}  // namespace

std::string ConfirmBetStep::flightKey(const SendKey& k) {
  return fmt::format("{}|{}|{}|{}|{}", k.AccountID, ToUpperASCII(TrimSpace(k.LotteryType)),
                     model::normalizeIssue(k.Issue), TrimSpace(k.Plane), TrimSpace(k.Part));
}

bool ConfirmBetStep::inFlight(const SendKey& k) {
  std::lock_guard lk(flightMu_);
  return inFlight_.count(flightKey(k)) > 0;
}

ConfirmBetStep::LookUp ConfirmBetStep::lookUpClaim(const Context& ctx, const api::Client& client,
                                                   std::string_view base, const api::RequestOptions& opts,
                                                   const SendKey& key, const std::vector<api::ConfirmBetItem>& items,
                                                   bool settledToo) {
  LookUp out;
  // Bets of the issue that other placed claims account for are not this claim's.
  auto others = ledger_.SentItems(ctx, key.AccountID, key.LotteryType, key.Issue, "");
  if (others.err) {
    out.cause = "发送记录读取失败";
    return out;
  }
  std::vector<api::ConfirmBetItem> placedItems;
  for (const auto& it : others.value) {
    if (it.State != SendState::Placed) continue;
    if (it.Plane == TrimSpace(key.Plane) && it.Part == TrimSpace(key.Part)) continue;
    placedItems.push_back({FormatCentsTrim(it.Amount), it.KeyCode, it.Odds});
  }
  const std::string issue = model::normalizeIssue(key.Issue);
  auto r = api::GetUncheckBetList(client, ctx, base, issue, 0, 200, opts);
  if (r.err || r.value.status != 200) {
    out.cause = "未结注单读取失败";
    return out;
  }
  auto bets = ReadUnsettledBets(r.value.body);
  if (bets.err) {
    out.cause = "未结注单无法解析";
    return out;
  }
  if (settledToo) {
    auto s = api::GetBetChecked(client, ctx, base, key.LotteryType, issue, 0, 200, opts);
    if (s.err || s.value.status != 200) {
      out.cause = "已结注单读取失败";
      return out;
    }
    auto settled = ReadSettledBets(s.value.body);
    if (settled.err) {
      out.cause = "已结注单无法解析";
      return out;
    }
    for (auto& b : settled.value) bets.value.push_back(std::move(b));
  }
  std::vector<bool> taken;
  (void)MatchSentItems(placedItems, bets.value, taken);
  auto match = MatchSentItems(items, bets.value, taken);
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (match[k] >= 0) out.found.push_back(items[k]);
  }
  out.read = true;
  return out;
}

Result<bool> ConfirmBetStep::placeFound(const Context& ctx, const model::Account& acc, std::string_view lotteryType,
                                        std::string_view issue, const SendKey& key, std::string_view detail,
                                        const std::vector<api::ConfirmBetItem>& found) {
  if (foundWriter_) return foundWriter_(ctx, acc, lotteryType, issue, key, detail, found);
  (void)acc;
  return ledger_.SettlePlaced(ctx, key, detail, lotteryType, issue, found);
}

void ConfirmBetStep::ReconcileOpenClaims(const Context& ctx, const api::Client& client, std::string_view base,
                                         const model::Account& acc, const api::RequestOptions& opts,
                                         std::string_view lastDrawnIssue) {
  auto claims = ledger_.OpenClaims(ctx, acc.ID);
  if (claims.err) {
    if (!ctx.Done()) host_.Log(fmt::format("投注结果核对: 读发送记录失败 id={} err={}", acc.ID, claims.err.message()));
    return;
  }
  std::string accType = ToUpperASCII(TrimSpace(acc.LotteryType));
  if (accType.empty()) accType = "JND282";
  for (const auto& c : claims.value) {
    if (ctx.Done()) return;
    // A send of this program still waiting for its answer settles its own claim.
    if (inFlight(c.Key)) continue;
    std::lock_guard lk(reconcileMu_);
    auto state = ledger_.StateOf(ctx, c.Key);
    if (!state || (*state != SendState::Sending && *state != SendState::Unknown)) continue;
    const std::string issue = model::normalizeIssue(c.Key.Issue);
    const std::string where =
        fmt::format("id={} 期号={} 盘面={}", acc.ID, issue, planeLabel(TrimSpace(c.Key.Plane)));
    if (c.Items.empty()) {
      host_.Log(fmt::format("投注结果核对: {} 发送记录无注单明细，无法核对，按已下单处理", where));
      continue;
    }
    bool drawn = !TrimSpace(lastDrawnIssue).empty() && model::compareIssues(issue, lastDrawnIssue) <= 0;
    if (!drawn) {
      auto d = ledger_.IssueDrawn(ctx, acc.ID, c.Key.LotteryType, issue);
      if (d.err) continue;
      drawn = d.value;
    }
    auto look = lookUpClaim(ctx, client, base, opts, c.Key, c.Items, drawn);
    if (ctx.Done()) return;
    if (!look.read) {
      host_.Log(fmt::format("投注结果核对: {}（{}），保持未知，不重发", where, look.cause));
      continue;
    }
    if (!look.found.empty()) {
      // The order log keeps the account's own writing of its lottery type.
      const std::string type = c.Key.LotteryType == accType ? std::string(TrimSpace(acc.LotteryType)) : c.Key.LotteryType;
      auto placed = placeFound(ctx, acc, type.empty() ? c.Key.LotteryType : type, issue, c.Key,
                               fmt::format("found {}/{}", look.found.size(), c.Items.size()), look.found);
      if (placed.err) {
        host_.Log(fmt::format("投注结果核对: {} 写订单日志失败 err={}", where, placed.err.message()));
      } else if (placed.value) {
        host_.Log(fmt::format("投注结果核对: {} 已在站点注单中找到 {}/{} 注，已记入订单日志", where, look.found.size(),
                              c.Items.size()));
      }
      continue;
    }
    if (!drawn) {
      host_.Log(fmt::format("投注结果核对: {} 尚未开奖，站点未结注单中暂未找到，保持未知，不重发", where));
      continue;
    }
    auto failed = ledger_.SettleOpen(ctx, c.Key, SendState::Failed, SendLedger::kNotFoundAfterDraw);
    if (!failed.err && failed.value) {
      host_.Log(fmt::format("投注结果核对: {} 已开奖，站点未结与已结注单中均未找到，按未下单处理，不再重发", where));
    }
  }
}

}  // namespace vo28::betting
