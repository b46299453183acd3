#include "betting/claim_watch.h"

#include <fmt/format.h>

#include "accounts/site_client.h"
#include "api/current_install.h"
#include "api/member_queries.h"
#include "api/placebet.h"
#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"
#include "repo/account.h"

namespace vo28::betting {

namespace {
bool sameClaim(const SendKey& a, const SendKey& b) { return ClaimText(a) == ClaimText(b); }
}  // namespace

bool SaidOnce::First(const std::string& key) {
  std::lock_guard lk(mu_);
  return said_.insert(key).second;
}

bool ClaimWatch::refresh(Env& env, const Context& ctx) {
  // Taken before the read: a claim that opens while it runs moves the version past it.
  const auto v = SendLedger::OpenedVersion(id_);
  if (read_ && v == version_ && !lookAll_ && env.Time.SteadyNow() - readAt_ < kReread) return true;
  auto open = env.ReadOpen ? env.ReadOpen(ctx, id_) : env.Ledger.OpenClaims(ctx, id_);
  if (open.err) {
    if (!ctx.Done()) env.Host.Log(fmt::format("投注结果核对: 读发送记录失败 id={} err={}", id_, open.err.message()));
    return false;
  }
  const auto now = env.Time.SteadyNow();
  std::vector<Tracked> next;
  bool newUndrawn = false;
  for (auto& c : open.value) {
    if (c.TooOld) {
      // The site's lists no longer reach it: said once, left as it is (it still counts as
      // placed), never silently dropped.
      if (!env.TooOldSaid || env.TooOldSaid->First(ClaimText(c.Key))) {
        env.Host.Log(fmt::format(
            "投注结果核对: id={} 期号={} 盘面={}：发送已超过 {} 小时，站点注单列表已查不到，无法再核对；保持未知，按已下单处理，不重发，请到站点人工核对",
            id_, model::normalizeIssue(c.Key.Issue), TrimSpace(c.Key.Plane).empty() ? "-" : TrimSpace(c.Key.Plane),
            SendLedger::kListsReach.count()));
      }
      continue;
    }
    Tracked t;
    t.Key = std::move(c.Key);
    // A claim first seen here was just looked up by its send: the next look is at its draw,
    // or in a minute. A start looks every claim up at once.
    t.NextAt = now + kUndrawn;
    t.Fresh = lookAll_;
    bool known = false;
    for (const auto& old : claims_) {
      if (sameClaim(old.Key, t.Key)) {
        if (!lookAll_) {
          t.NextAt = old.NextAt;
          t.Fresh = old.Fresh;
        }
        t.LookedAfterDraw = old.LookedAfterDraw;
        t.AfterDraw = old.AfterDraw;
        known = true;
        break;
      }
    }
    newUndrawn = newUndrawn || (!known && !drawnBy(t));
    next.push_back(std::move(t));
  }
  claims_ = std::move(next);
  // The current issue was last asked for the claims known then, and may not be asked again
  // for a minute: a new claim whose draw is not known has it asked now, and then as its own
  // issue's close and draw need, so its first look-up comes right after its draw.
  if (newUndrawn) askAt_.reset();
  version_ = v;
  read_ = true;
  readAt_ = now;
  lookAll_ = false;
  return true;
}

bool ClaimWatch::drawnBy(const Tracked& t) const {
  return !lastDrawn_.empty() && model::compareIssues(t.Key.Issue, lastDrawn_) <= 0;
}

bool ClaimWatch::due(const Tracked& t, SteadyTime now) const {
  return t.Fresh || (drawnBy(t) && !t.LookedAfterDraw) || now >= t.NextAt;
}

bool ClaimWatch::drawAskDue(SteadyTime now) const {
  if (askAt_ && now < *askAt_) return false;
  for (const auto& t : claims_) {
    if (!t.LookedAfterDraw && !drawnBy(t)) return true;
  }
  return false;
}

bool ClaimWatch::site(Env& env, const Context& ctx, bool& gone) {
  gone = false;
  if (!env.Accounts) return false;
  auto got = env.Accounts->GetByIDCached(ctx, id_);
  if (got.err) {
    gone = got.err.Is(db::ErrNoRows());
    return false;
  }
  acc_ = std::move(got.value);
  auto cookie = api::CookieHeader(acc_.Token, acc_.CFBM);
  auto base = accounts::siteBase(acc_.URL);
  // No session: the watch waits for one, looking at the account (in memory) at its steps.
  if (cookie.empty() || !base) return false;
  auto key = accounts::siteClientKey(acc_);
  if (!client_ || key != clientKey_) {
    client_ = accounts::siteBareClient(acc_);
    client_->httpClient->timeout = env.ClientTimeout;
    clientKey_ = key;
  }
  base_ = *base;
  lotteryType_ = std::string(TrimSpace(acc_.LotteryType));
  if (lotteryType_.empty()) lotteryType_ = "JND282";
  std::string pan = ToUpperASCII(TrimSpace(acc_.Pan));
  if (pan.empty()) pan = "A";
  opts_ = api::RequestOptions{};
  opts_.Cookie = cookie;
  opts_.UserAgent = std::string(api::defaultUserAgent);
  opts_.Referer = api::PlaceBetIndexPageURL(base_, lotteryType_, pan);
  opts_.Origin = base_;
  return true;
}

void ClaimWatch::askDrawn(Env& env, const Context& ctx) {
  const auto askedAt = env.Time.SteadyNow();
  auto r = api::GetCurrentInstall(*client_, ctx, base_, lotteryType_, opts_);
  if (r.err) {
    askAt_ = askedAt + kAskFailed;
    return;
  }
  auto ci = api::ParseCurrentInstallJSON(r.value.body);
  if (ci.err) {
    askAt_ = askedAt + kAskFailed;
    return;
  }
  // The previous issue of the answer is drawn when it carries its result.
  if (!TrimSpace(ci.value.PreLotteryResult).empty() && !TrimSpace(ci.value.PreInstallments).empty()) {
    std::string drawn(TrimSpace(ci.value.PreInstallments));
    if (lastDrawn_.empty() || model::compareIssues(drawn, lastDrawn_) > 0) lastDrawn_ = std::move(drawn);
  }
  // Asked again once a claim's issue may be drawn: at the close of the current issue when a
  // claim is of it or later, and soon while a closed issue waits for its draw.
  const std::string current(TrimSpace(ci.value.Installments));
  const auto countdown = UsableCountdown(ci.value.CloseTimeStamp);
  SteadyTime next = askedAt + kUndrawn;
  for (const auto& t : claims_) {
    if (t.LookedAfterDraw || drawnBy(t)) continue;
    SteadyTime at = askedAt + kDrawAsk;
    if (!current.empty() && model::compareIssues(t.Key.Issue, current) >= 0 && countdown > 0) {
      at = askedAt + std::chrono::seconds(countdown);
    }
    next = std::min(next, at);
  }
  askAt_ = std::max(next, askedAt + kDrawAsk);
}

bool ClaimWatch::Step(Env& env, const Context& ctx) {
  if (!refresh(env, ctx)) return true;
  if (claims_.empty()) return false;
  auto now = env.Time.SteadyNow();
  bool anyDue = false;
  for (const auto& t : claims_) anyDue = anyDue || due(t, now);
  if (!anyDue && !drawAskDue(now)) return true;
  bool gone = false;
  if (!site(env, ctx, gone)) return !gone;
  if (drawAskDue(now) || (anyDue && !askAt_)) {
    askDrawn(env, ctx);
    if (ctx.Done()) return true;
  }
  struct DropSettled {
    std::vector<Tracked>& claims;
    ~DropSettled() { std::erase_if(claims, [](const Tracked& t) { return t.Settled; }); }
  } drop{claims_};
  now = env.Time.SteadyNow();
  for (auto& t : claims_) {
    if (ctx.Done()) return true;
    if (!due(t, now)) continue;
    const bool fresh = t.Fresh;
    t.Fresh = false;
    auto check = fresh ? env.Confirm.LookUpOnce(ctx, *client_, base_, acc_, opts_, t.Key, lastDrawn_)
                       : env.Confirm.LookUpAgain(ctx, *client_, base_, acc_, opts_, t.Key, lastDrawn_);
    if (ctx.Done()) return true;
    // A settled claim (by this look-up, or by its answer or another look-up before it) leaves
    // the watch below.
    if (check.settled) {
      t.Settled = true;
      continue;
    }
    const auto after = env.Time.SteadyNow();
    // A send still waiting for its answer settles its own claim; looked at again in a while.
    if (check.inFlight) {
      t.NextAt = after + kAfterDraw[0];
      continue;
    }
    if (check.drawn) {
      t.LookedAfterDraw = true;
      const auto last = std::size(kAfterDraw) - 1;
      t.NextAt = after + kAfterDraw[std::min<std::size_t>(static_cast<std::size_t>(t.AfterDraw), last)];
      ++t.AfterDraw;
    } else {
      t.NextAt = after + kUndrawn;
    }
  }
  std::erase_if(claims_, [](const Tracked& t) { return t.Settled; });
  return !claims_.empty();
}

}  // namespace vo28::betting
