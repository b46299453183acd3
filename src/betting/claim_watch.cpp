#include "betting/claim_watch.h"

#include <fmt/format.h>

#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"

namespace vo28::betting {

namespace {
bool sameClaim(const SendKey& a, const SendKey& b) {
  return a.AccountID == b.AccountID && ToUpperASCII(TrimSpace(a.LotteryType)) == ToUpperASCII(TrimSpace(b.LotteryType)) &&
         model::compareIssues(a.Issue, b.Issue) == 0 && TrimSpace(a.Plane) == TrimSpace(b.Plane) &&
         TrimSpace(a.Part) == TrimSpace(b.Part);
}
}  // namespace

bool ClaimWatch::refresh(Env& env, const Context& ctx, std::int64_t accountID) {
  if (!env.DB) return false;
  // Taken before the read: a write that lands while it runs moves the version past it.
  const auto v = SendLedger::OpenedVersion(accountID);
  if (read_ && v == version_) return true;
  auto open = env.Ledger.OpenClaims(ctx, accountID);
  if (open.err) {
    if (!ctx.Done()) env.Host.Log(fmt::format("投注结果核对: 读发送记录失败 id={} err={}", accountID, open.err.message()));
    return false;
  }
  const auto now = env.Time.SteadyNow();
  std::vector<Tracked> next;
  for (auto& c : open.value) {
    Tracked t;
    t.Key = std::move(c.Key);
    // A claim first seen here was just looked up (by its send, or by the runner's start):
    // the next look is at its draw, or in a minute.
    t.NextAt = now + kUndrawn;
    for (const auto& old : claims_) {
      if (sameClaim(old.Key, t.Key)) {
        t.NextAt = old.NextAt;
        t.LookedAfterDraw = old.LookedAfterDraw;
        t.AfterDraw = old.AfterDraw;
        break;
      }
    }
    next.push_back(std::move(t));
  }
  claims_ = std::move(next);
  version_ = v;
  read_ = true;
  return true;
}

bool ClaimWatch::drawnBy(const Tracked& t, std::string_view lastDrawnIssue) {
  return !TrimSpace(lastDrawnIssue).empty() && model::compareIssues(t.Key.Issue, lastDrawnIssue) <= 0;
}

bool ClaimWatch::Due(Env& env, const Context& ctx, std::int64_t accountID, std::string_view lastDrawnIssue) {
  if (!refresh(env, ctx, accountID)) return false;
  const auto now = env.Time.SteadyNow();
  for (const auto& t : claims_) {
    if ((drawnBy(t, lastDrawnIssue) && !t.LookedAfterDraw) || now >= t.NextAt) return true;
  }
  return false;
}

void ClaimWatch::Step(Env& env, const Context& ctx, const api::Client& client, std::string_view base,
                      const model::Account& acc, const api::RequestOptions& opts, std::string_view lastDrawnIssue) {
  if (!Due(env, ctx, acc.ID, lastDrawnIssue)) return;
  int looked = 0;
  struct DropSettled {
    std::vector<Tracked>& claims;
    ~DropSettled() { std::erase_if(claims, [](const Tracked& t) { return t.Settled; }); }
  } drop{claims_};
  for (auto& t : claims_) {
    if (ctx.Done() || looked >= kPerPass) return;
    const bool drawn = drawnBy(t, lastDrawnIssue);
    if (!(drawn && !t.LookedAfterDraw) && env.Time.SteadyNow() < t.NextAt) continue;
    ++looked;
    auto check = env.Confirm.LookUpAgain(ctx, client, base, acc, opts, t.Key, lastDrawnIssue);
    if (ctx.Done()) return;
    // A settled claim (by this look-up, or by its answer or another look-up before it) leaves
    // the watch below.
    if (check.settled) {
      t.Settled = true;
      continue;
    }
    // A send still waiting for its answer settles its own claim; looked at again next pass.
    if (check.inFlight) continue;
    const auto now = env.Time.SteadyNow();
    if (check.drawn) {
      t.LookedAfterDraw = true;
      const auto last = std::size(kAfterDraw) - 1;
      t.NextAt = now + kAfterDraw[std::min<std::size_t>(static_cast<std::size_t>(t.AfterDraw), last)];
      ++t.AfterDraw;
    } else {
      t.NextAt = now + kUndrawn;
    }
  }
}

}  // namespace vo28::betting
