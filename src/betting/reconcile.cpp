// The look-up of claims whose answer was lost: at the answer itself, and for every claim a
// crash or a lost answer left sending or unknown, by the account's claim watch (claim_watch.h)
// until it is settled. A claim found in the site's lists has its items written to the order log in the
// same transaction that makes it placed, so two look-ups (or a look-up and a late answer)
// write the order once; one still missing once its issue is drawn and both lists were read
// becomes failed, for good: nothing is sent again for it.

#include <set>

#include <fmt/format.h>

#include "api/betlist_request.h"
#include "betting/bet_guards.h"
#include "betting/confirm_bet.h"
#include "betting/recording.h"
#include "betting/site_match.h"
#include "core/format.h"
#include "model/issue.h"

namespace vo28::betting {

namespace {

std::string planeLabel(std::string_view plane) { return plane.empty() ? std::string("-") : std::string(plane); }

// Rows asked for per page; a site may give fewer (the records pages see 15), and the look-up
// goes on from where the last page ended until the site's total is read.
constexpr std::int64_t kLookUpPageRows = 100;
// A list longer than this many pages is not read whole.
constexpr int kLookUpMaxPages = 200;

struct ListRead {
  bool ok = false;     // at least the first page read
  bool whole = false;  // read to its end
  std::string cause;
  std::vector<SiteBet> bets;
};

// Every page of one list. A page that gives no bets ends the list; so does the site's total
// once reached. Without a total, pages are asked for until one comes back empty.
template <typename Fetch, typename Parse>
ListRead readAllPages(const Context& ctx, Fetch fetch, Parse parse, std::string_view failText,
                      std::string_view parseText) {
  ListRead out;
  std::int64_t start = 0;
  std::vector<SiteBet> first;
  std::set<std::string> seen;
  for (int page = 0; page < kLookUpMaxPages; ++page) {
    if (ctx.Done()) {
      out.cause = failText;
      return out;
    }
    auto r = fetch(start, kLookUpPageRows);
    if (r.err || r.value.status != 200) {
      out.cause = failText;
      return out;
    }
    auto p = parse(r.value.body);
    if (p.err) {
      out.cause = parseText;
      return out;
    }
    out.ok = true;
    const auto n = static_cast<std::int64_t>(p.value.Bets.size());
    // A site that ignores the start index answers the same page again: its bets would count
    // twice, so the list is taken as not read whole.
    if (page > 0 && n > 0) {
      bool repeated = first == p.value.Bets;
      for (const auto& b : p.value.Bets) repeated = repeated || (!b.OrderNo.empty() && seen.count(b.OrderNo) > 0);
      if (repeated) {
        out.cause = failText;
        return out;
      }
    }
    if (page == 0) first = p.value.Bets;
    for (auto& b : p.value.Bets) {
      if (!b.OrderNo.empty()) seen.insert(b.OrderNo);
      out.bets.push_back(std::move(b));
    }
    start += n;
    if (n == 0) {
      out.whole = p.value.Total <= 0 || start >= p.value.Total;
      if (!out.whole) out.cause = failText;
      return out;
    }
    if (p.value.Total > 0 && start >= p.value.Total) {
      out.whole = true;
      return out;
    }
  }
  out.cause = failText;
  return out;
}

}  // namespace

bool ConfirmBetStep::inFlight(const SendKey& k) {
  std::lock_guard lk(flightMu_);
  return inFlight_.count(ClaimText(k)) > 0;
}

ConfirmBetStep::LookUp ConfirmBetStep::lookUpClaim(const Context& ctx, const api::Client& client,
                                                   std::string_view base, const api::RequestOptions& opts,
                                                   const model::Account& acc, std::string_view rowsLotteryType,
                                                   const SendKey& key, bool drawn) {
  LookUp out;
  out.manual = TrimSpace(key.Plane) == kManualBetPlane;
  auto claims = ledger_.IssueClaims(ctx, key.AccountID, key.LotteryType, key.Issue);
  if (claims.err) {
    out.cause = "发送记录读取失败";
    return out;
  }
  const IssueClaim* self = nullptr;
  for (const auto& c : claims.value) {
    if (c.Key.Plane == TrimSpace(key.Plane) && c.Key.Part == TrimSpace(key.Part)) self = &c;
  }
  if (!self || (self->State != SendState::Sending && self->State != SendState::Unknown)) {
    out.outcome = LookUp::Outcome::Gone;
    return out;
  }
  out.itemless = self->Itemless;
  out.total = static_cast<int>(self->Items.size());

  // The lists, asked for the issue as the site wrote it when the claim kept that.
  const std::string issue = self->SiteIssue.empty() ? model::normalizeIssue(key.Issue) : self->SiteIssue;
  auto unsettled = readAllPages(
      ctx,
      [&](std::int64_t start, std::int64_t rows) {
        return api::GetUncheckBetList(client, ctx, base, issue, start, rows, opts);
      },
      ReadUnsettledPage, "未结注单读取失败", "未结注单无法解析");
  if (!unsettled.ok) {
    out.cause = unsettled.cause;
    return out;
  }
  std::vector<SiteBet> bets = std::move(unsettled.bets);
  out.whole = unsettled.whole;
  if (!unsettled.whole) out.cause = unsettled.cause;
  if (drawn) {
    auto settled = readAllPages(
        ctx,
        [&](std::int64_t start, std::int64_t rows) {
          return api::GetBetChecked(client, ctx, base, key.LotteryType, issue, start, rows, opts);
        },
        ReadSettledPage, "已结注单读取失败", "已结注单无法解析");
    if (!settled.whole) {
      out.whole = false;
      if (out.cause.empty()) out.cause = settled.cause;
    }
    for (auto& b : settled.bets) bets.push_back(std::move(b));
  } else {
    out.whole = false;
  }

  // Bets other claims account for are set aside first, surest first: what the site confirmed
  // or a look-up found, then sends still in flight here, then the open claims made before this
  // one and every manual one. An itemless claim, which can only be told by the issue, and a
  // manual one, which writes nothing, set aside every other claim.
  std::vector<bool> taken(bets.size(), false);
  auto setAside = [&](const std::vector<LedgerItem>& items, bool anyOddsAll, bool onlyFound, bool skipFound) {
    std::vector<api::ConfirmBetItem> v;
    std::vector<bool> any;
    for (const auto& it : items) {
      if (it.Missing || (onlyFound && !it.Found) || (skipFound && it.Found)) continue;
      v.push_back(it.Item);
      any.push_back(anyOddsAll || it.AnyOdds);
    }
    (void)MatchSentItems(v, bets, taken, any);
  };
  auto isSelf = [&](const IssueClaim& c) { return &c == self; };
  for (const auto& c : claims.value) {
    if (isSelf(c)) continue;
    // A placed claim's bets are on the site at whatever odds it accepted them.
    if (c.State == SendState::Placed) setAside(c.Items, true, false, false);
    else setAside(c.Items, true, true, false);
  }
  for (const auto& c : claims.value) {
    if (isSelf(c) || c.State != SendState::Sending || !inFlight(c.Key)) continue;
    setAside(c.Items, false, false, true);
  }
  for (const auto& c : claims.value) {
    if (isSelf(c) || c.State == SendState::Placed || (c.State == SendState::Sending && inFlight(c.Key))) continue;
    // Between two open claims that could both stand for a bet the older one has it; a manual
    // bet's is never taken by an automatic claim (it would invent an order-log row).
    const bool otherManual = c.Key.Plane == kManualBetPlane;
    if (!self->Itemless && !out.manual && !otherManual && c.ID > self->ID) continue;
    setAside(c.Items, false, false, true);
  }

  std::vector<LedgerItem> items = self->Items;
  std::vector<api::ConfirmBetItem> newlyFound;
  if (self->Itemless) {
    for (std::size_t i = 0; i < bets.size(); ++i) out.foundNow += taken[i] ? 0 : 1;
    out.foundAll = out.foundNow;
  } else {
    std::vector<std::size_t> pendingAt;
    std::vector<api::ConfirmBetItem> pending;
    std::vector<bool> any;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (items[k].Found || items[k].Missing) continue;
      pendingAt.push_back(k);
      pending.push_back(items[k].Item);
      any.push_back(items[k].AnyOdds);
    }
    auto match = MatchSentItems(pending, bets, taken, any);
    for (std::size_t j = 0; j < pending.size(); ++j) {
      if (match[j] < 0) continue;
      auto& it = items[pendingAt[j]];
      it.Found = true;
      // Taken again at the site's new odds: the order carries the odds the site shows.
      if (it.AnyOdds) {
        if (auto shown = SiteBetOdds(bets[match[j]]); !shown.empty()) it.Item.Odds = shown;
      }
      newlyFound.push_back(it.Item);
    }
    out.foundNow = static_cast<int>(newlyFound.size());
    for (const auto& it : items) out.foundAll += it.Found ? 1 : 0;
  }

  // How the claim is left.
  const bool settleable = drawn && out.whole;
  std::optional<SendState> settleTo;
  std::string detail;
  if (self->Itemless) {
    if (out.foundAll > 0) {
      settleTo = SendState::Placed;
      detail = "found by issue";
    } else if (settleable) {
      settleTo = SendState::Failed;
      detail = std::string(SendLedger::kNotFoundAfterDraw);
    }
  } else if (out.foundAll == out.total && out.total > 0) {
    settleTo = SendState::Placed;
  } else if (out.manual && out.foundAll > 0) {
    settleTo = SendState::Placed;  // a manual bet is only ever placed or failed
  } else if (settleable) {
    settleTo = out.foundAll > 0 ? SendState::Placed : SendState::Failed;
    if (out.foundAll == 0) detail = std::string(SendLedger::kNotFoundAfterDraw);
  }
  if (settleTo == SendState::Placed && !self->Itemless) {
    for (auto& it : items) it.Missing = !it.Found;
  }
  if (detail.empty()) detail = fmt::format("found {}/{}", out.foundAll, out.total);
  if (!settleTo && out.foundNow == 0) {
    out.outcome = LookUp::Outcome::Open;
    return out;
  }
  const std::string oldJSON = self->ItemsJSON;
  const SendKey k = self->Key;
  // What the lists showed is written whatever stops the look-up meanwhile.
  RecordingContext writing(ts_);
  ClaimRecorder record = [&, k, oldJSON](db::Tx& tx) {
    return SendLedger::RecordLookUp(tx, k, oldJSON, self->Itemless ? std::vector<LedgerItem>{} : items, settleTo,
                                    detail);
  };
  Result<bool> rec = false;
  // A manual bet of the online-bet page is never in the order log, and an itemless claim has
  // no items to write.
  if (!out.manual && !newlyFound.empty()) {
    rec = recordFound(writing, acc, rowsLotteryType, model::normalizeIssue(key.Issue), k, record, newlyFound);
  } else {
    rec = ledger_.RecordLookUp(writing, k, oldJSON, self->Itemless ? std::vector<LedgerItem>{} : items, settleTo, detail);
  }
  if (rec.err) {
    out.outcome = LookUp::Outcome::WriteFailed;
    out.cause = rec.err.message();
    return out;
  }
  if (!rec.value) {
    out.outcome = LookUp::Outcome::Gone;
    return out;
  }
  out.outcome = !settleTo ? LookUp::Outcome::Open
                          : (*settleTo == SendState::Placed ? LookUp::Outcome::Placed : LookUp::Outcome::Failed);
  return out;
}

Result<bool> ConfirmBetStep::recordFound(const Context& ctx, const model::Account& acc, std::string_view lotteryType,
                                         std::string_view issue, const SendKey& key, const ClaimRecorder& record,
                                         const std::vector<api::ConfirmBetItem>& found) {
  if (foundWriter_) return foundWriter_(ctx, acc, lotteryType, issue, key, record, found);
  return ledger_.SettleWithOrders(ctx, record, key, lotteryType, issue, found);
}

bool ConfirmBetStep::takeLookUpTurn(const Context& ctx, std::int64_t accountID) {
  std::unique_lock lk(lookUpMu_);
  for (;;) {
    // Looked up again after every wait: the entry goes once nobody holds or waits for it.
    auto& slot = lookUps_[accountID];
    if (!slot) slot = std::make_shared<LookUpTurn>();
    if (!slot->busy) {
      slot->busy = true;
      return true;
    }
    if (ctx.Done()) return false;
    auto turn = slot;
    turn->waiters.Wait(lk, ctx, ts_);
  }
}

int ConfirmBetStep::LookUpsWaiting(std::int64_t accountID) {
  std::lock_guard lk(lookUpMu_);
  auto it = lookUps_.find(accountID);
  return it == lookUps_.end() ? 0 : static_cast<int>(it->second->waiters.Size());
}

void ConfirmBetStep::endLookUpTurn(std::int64_t accountID) {
  std::lock_guard lk(lookUpMu_);
  auto it = lookUps_.find(accountID);
  if (it == lookUps_.end()) return;
  it->second->busy = false;
  if (it->second->waiters.Empty()) {
    lookUps_.erase(it);
  } else {
    it->second->waiters.NotifyAll();
  }
}

void ConfirmBetStep::ReconcileOpenClaims(const Context& ctx, const api::Client& client, std::string_view base,
                                         const model::Account& acc, const api::RequestOptions& opts,
                                         std::string_view lastDrawnIssue) {
  auto claims = ledger_.OpenClaims(ctx, acc.ID);
  if (claims.err) {
    if (!ctx.Done()) host_.Log(fmt::format("投注结果核对: 读发送记录失败 id={} err={}", acc.ID, claims.err.message()));
    return;
  }
  for (const auto& c : claims.value) {
    if (ctx.Done()) return;
    if (c.TooOld) continue;  // the claim watch says it
    (void)reconcileClaim(ctx, client, base, acc, opts, c.Key, lastDrawnIssue, false);
  }
}

ConfirmBetStep::ClaimCheck ConfirmBetStep::LookUpOnce(const Context& ctx, const api::Client& client,
                                                      std::string_view base, const model::Account& acc,
                                                      const api::RequestOptions& opts, const SendKey& key,
                                                      std::string_view lastDrawnIssue) {
  return reconcileClaim(ctx, client, base, acc, opts, key, lastDrawnIssue, false);
}

ConfirmBetStep::ClaimCheck ConfirmBetStep::LookUpAgain(const Context& ctx, const api::Client& client,
                                                       std::string_view base, const model::Account& acc,
                                                       const api::RequestOptions& opts, const SendKey& key,
                                                       std::string_view lastDrawnIssue) {
  return reconcileClaim(ctx, client, base, acc, opts, key, lastDrawnIssue, true);
}

ConfirmBetStep::ClaimCheck ConfirmBetStep::reconcileClaim(const Context& ctx, const api::Client& client,
                                                          std::string_view base, const model::Account& acc,
                                                          const api::RequestOptions& opts, const SendKey& key,
                                                          std::string_view lastDrawnIssue, bool again) {
  ClaimCheck out;
  // A send of this program still waiting for its answer settles its own claim.
  if (inFlight(key)) {
    out.inFlight = true;
    return out;
  }
  std::string accType = ToUpperASCII(TrimSpace(acc.LotteryType));
  if (accType.empty()) accType = "JND282";
  if (!takeLookUpTurn(ctx, acc.ID)) return out;
  struct TurnEnd {
    ConfirmBetStep* self;
    std::int64_t id;
    ~TurnEnd() { self->endLookUpTurn(id); }
  } turnEnd{this, acc.ID};
  const std::string issue = model::normalizeIssue(key.Issue);
  const std::string where = fmt::format("id={} 期号={} 盘面={}", acc.ID, issue, planeLabel(TrimSpace(key.Plane)));
  bool drawn = !TrimSpace(lastDrawnIssue).empty() && model::compareIssues(issue, lastDrawnIssue) <= 0;
  if (!drawn) {
    auto d = ledger_.IssueDrawn(ctx, acc.ID, key.LotteryType, issue);
    if (d.err) return out;
    drawn = d.value;
  }
  out.drawn = drawn;
  // The order log keeps the account's own writing of its lottery type.
  std::string type = key.LotteryType == accType ? std::string(TrimSpace(acc.LotteryType)) : key.LotteryType;
  if (type.empty()) type = key.LotteryType;
  auto look = lookUpClaim(ctx, client, base, opts, acc, type, key, drawn);
  if (ctx.Done()) return out;
  using O = LookUp::Outcome;
  switch (look.outcome) {
    case O::Gone: out.settled = true; return out;
    case O::Unread:
      if (!again) host_.Log(fmt::format("投注结果核对: {}（{}），保持未知，不重发", where, look.cause));
      return out;
    case O::WriteFailed:
      host_.Log(fmt::format("投注结果核对: {} 写订单日志失败 err={}", where, look.cause));
      return out;
    case O::Open: break;
    default: out.settled = true; break;
  }
  if (again) {
    sayLookedUpAgain(where, look);
  } else {
    sayLookedUp(where, look, drawn);
  }
  return out;
}

void ConfirmBetStep::sayLookedUpAgain(const std::string& where, const LookUp& look) {
  using O = LookUp::Outcome;
  // Looked up again and again while it stays open: only what changed is said, the settlement
  // once, in words that close the earlier "投注结果未知" line.
  if (look.outcome == O::Open) {
    if (look.foundNow > 0 && !look.itemless && !look.manual) {
      host_.Log(fmt::format("投注结果核对: {} 已在站点注单中找到 {}/{} 注，已记入订单日志；其余保持未知，不重发", where,
                            look.foundAll, look.total));
    }
    return;
  }
  std::string verdict;
  if (look.outcome == O::Failed) {
    verdict = "已开奖，站点未结与已结注单中均未找到，按未下单处理，不再重发";
  } else if (look.itemless) {
    verdict = "站点本期有未归属的注单，按已下单处理（发送记录无注单明细，不记入订单日志）";
  } else if (look.manual) {
    verdict = fmt::format("站点注单中找到 {}/{} 注，按已下单处理（在线投注，不记入订单日志）", look.foundAll, look.total);
  } else {
    verdict = fmt::format("站点注单中找到 {}/{} 注，按已下单处理，已记入订单日志{}", look.foundAll, look.total,
                          look.foundAll < look.total ? "；其余已开奖仍未见，按未下单处理，不再重发" : "");
  }
  host_.Log(fmt::format("投注结果未知的注单已核实 {}：{}", where, verdict));
}

void ConfirmBetStep::sayLookedUp(const std::string& where, const LookUp& look, bool drawn) {
  using O = LookUp::Outcome;
  if (look.itemless) {
    if (look.outcome == O::Placed) {
      host_.Log(fmt::format("投注结果核对: {} 发送记录无注单明细，站点本期有未归属的注单，按已下单处理（明细未知，不记入订单日志）",
                            where));
    } else if (look.outcome == O::Failed) {
      host_.Log(fmt::format("投注结果核对: {} 已开奖，站点未结与已结注单中均未找到，按未下单处理，不再重发", where));
    } else {
      host_.Log(fmt::format("投注结果核对: {} 发送记录无注单明细，站点暂未见本期注单，保持未知，不重发", where));
    }
    return;
  }
  if (look.outcome == O::Failed) {
    host_.Log(fmt::format("投注结果核对: {} 已开奖，站点未结与已结注单中均未找到，按未下单处理，不再重发", where));
    return;
  }
  if (look.manual) {
    if (look.outcome == O::Placed) {
      host_.Log(fmt::format("投注结果核对: {} 已在站点注单中找到 {}/{} 注（在线投注，不记入订单日志）", where,
                            look.foundAll, look.total));
    } else {
      host_.Log(fmt::format("投注结果核对: {} 在线投注{}，站点注单中暂未找到，保持未知，不重发", where,
                            drawn ? "" : "尚未开奖"));
    }
    return;
  }
  if (look.foundNow > 0) {
    if (look.foundAll == look.total) {
      host_.Log(fmt::format("投注结果核对: {} 已在站点注单中找到 {}/{} 注，已记入订单日志", where, look.foundAll,
                            look.total));
    } else if (look.outcome == O::Placed) {
      host_.Log(fmt::format("投注结果核对: {} 已在站点注单中找到 {}/{} 注，已记入订单日志；已开奖，其余按未下单处理，不再重发",
                            where, look.foundAll, look.total));
    } else {
      host_.Log(fmt::format("投注结果核对: {} 已在站点注单中找到 {}/{} 注，已记入订单日志；其余保持未知，不重发", where,
                            look.foundAll, look.total));
    }
    return;
  }
  if (look.outcome == O::Placed) {
    host_.Log(fmt::format("投注结果核对: {} 已开奖，站点注单中共找到 {}/{} 注，其余按未下单处理，不再重发", where,
                          look.foundAll, look.total));
    return;
  }
  if (!drawn) {
    host_.Log(fmt::format("投注结果核对: {} 尚未开奖，站点未结注单中暂未找到，保持未知，不重发", where));
  } else {
    host_.Log(fmt::format("投注结果核对: {} 已开奖，站点注单未能读完（{}），保持未知，不重发", where, look.cause));
  }
}

}  // namespace vo28::betting
