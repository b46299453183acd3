// The account pollers (quota and unsettled amount, expired password, lost session) and the
// window issue poll run by the poller with the smallest account id.
#include <algorithm>

#include "accounts/answers.h"
#include "accounts/engine.h"
#include "api/member_queries.h"
#include "clock/clock.h"
#include "core/format.h"
#include "core/timers.h"
#include "db/db.h"
#include "model/issue.h"
#include "repo/lottery_draw.h"
#include "siterows/lotteryresult.h"

namespace vo28::accounts {

using namespace std::chrono_literals;

namespace {

// A status of 0 means no HTTP status came back, and it is logged as "nil" rather than 0.
std::string statusOrNil(const Result<api::Response>& r) {
  return r.value.status == 0 ? std::string("nil") : std::to_string(r.value.status);
}

// The current Beijing time as RFC 3339 with its +08:00 offset.
std::string beijingRFC3339() {
  auto c = clock::InBeijing(clock::Now());
  // The offset is turned into whole minutes and its sign is kept apart, so a negative offset
  // prints as -hh:mm. For Beijing, 28800 s becomes 480 min, which prints as "+08:00".
  int off = c.offset_sec / 60;
  char sign = off < 0 ? '-' : '+';
  off = std::abs(off);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}{:02d}:{:02d}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second, sign, off / 60, off % 60);
}

}  // namespace

// What a poller gets at its start and what it remembers between passes. Private to its task.
struct Engine::Poller {
  std::int64_t id = 0;
  std::string username, lotteryType, handicap, base;
  api::Client client;
  api::RequestOptions opts;
  // Taken from the engine-wide pollGen_ counter, so every poller gets a distinct value. Comparing
  // it with the pollCancels_ entry tells whether this poller is still the account's current one.
  std::uint64_t gen = 0;
  std::uint64_t epoch = 0;  // the stored session this poller started with
  Context ctx = Context::Background();
  CancelFunc cancel;

  // Counts passes from 1; pollPass uses it to decide which passes send a query.
  long long pass = 0;
  // Stays empty until the first successful write, so the first parsed amounts are always stored.
  std::optional<std::pair<std::string, std::string>> stored;  // quota, unsettled last written
  std::string fallbackQuota, fallbackUnsettled;
  // Counts queries in a row whose amounts matched the stored ones; a successful write resets it.
  int unchanged = 0;
  std::optional<SteadyTime> lastIssuePoll;
  std::string handedOff;  // normalised previous issue last handed to the draw store
};

void Engine::startQueryPolling(std::int64_t id, const std::string& username, const std::string& lotteryType,
                               const std::string& handicap, api::Client client, const std::string& base,
                               const api::RequestOptions& opts) {
  // Any earlier poller of the account is cancelled first, so the registration below replaces its
  // entry.
  stopPolling(id);
  if (!deps_) return;  // nothing to poll into
  auto p = std::make_shared<Poller>();
  p->id = id;
  p->username = username;
  p->lotteryType = lotteryType;
  p->handicap = handicap;
  p->client = std::move(client);
  p->base = base;
  p->opts = opts;
  auto [ctx, cancel] = WithCancel(Context::Background(ts_));
  p->ctx = ctx;
  p->cancel = cancel;
  {
    std::lock_guard lk(mu_);
    p->gen = ++pollGen_;
    // operator[] gives 0 when no session epoch was ever recorded for the account.
    p->epoch = sessionEpoch_[id];
    pollCancels_[id] = PollEntry{p->gen, cancel};
  }
  // After the shutdown no poller starts.
  if (stopping_.stop_requested()) {
    // Passes its own gen, so this removes only the entry registered just above.
    stopPollingIfCurrent(id, p->gen);
    return;
  }
  {
    std::lock_guard lk(pollLiveMu_);
    // pollLive_ counts running loops. The loop's End callback lowers it and notifies pollLiveCv_.
    ++pollLive_;
  }
  // One pass at once, then one a second on the shared pool; a tick missed while a pass ran is
  // skipped, never made up.
  LoopTask loop;
  loop.Period = 1s;
  loop.RunAtStart = true;
  loop.Spread = true;
  loop.Stop = p->ctx.token();
  // The loop ends when the context is cancelled or pollPass returns false. passes_ counts finished
  // passes across all pollers.
  loop.Pass = [this, p] {
    if (p->ctx.Done()) return LoopStep::End();
    ++p->pass;
    const bool more = pollPass(*p);
    passes_.fetch_add(1);
    return more && !p->ctx.Done() ? LoopStep::Tick() : LoopStep::End();
  };
  loop.End = [this] {
    std::lock_guard lk(pollLiveMu_);
    --pollLive_;
    pollLiveCv_.notify_all();
  };
  sched_.Start(std::move(loop));
}

void Engine::stopPolling(std::int64_t id) {
  CancelFunc cancel;
  std::size_t left = 0;
  {
    std::lock_guard lk(mu_);
    if (auto it = pollCancels_.find(id); it != pollCancels_.end()) {
      cancel = std::move(it->second.cancel);
      pollCancels_.erase(it);
    }
    // Dropping the last signature means the next poller of this id reloads the table on its first
    // amounts.
    pollLastSig_.erase(id);
    left = pollCancels_.size();
  }
  // Cancel runs outside mu_. Once no poller is left, the window title and draw bar are cleared.
  if (cancel) cancel();
  if (left == 0 && host_.windowExists()) host_.clearCurrentInstall();
}

// Same as stopPolling, but only when gen still matches. An old poller therefore never removes its
// successor, and the result says whether it removed anything.
bool Engine::stopPollingIfCurrent(std::int64_t id, std::uint64_t gen) {
  CancelFunc cancel;
  std::size_t left = 0;
  {
    std::lock_guard lk(mu_);
    auto it = pollCancels_.find(id);
    if (it == pollCancels_.end() || it->second.gen != gen) return false;
    cancel = std::move(it->second.cancel);
    pollCancels_.erase(it);
    pollLastSig_.erase(id);
    left = pollCancels_.size();
  }
  if (cancel) cancel();
  if (left == 0 && host_.windowExists()) host_.clearCurrentInstall();
  return true;
}

bool Engine::isCurrentPoller(std::int64_t id, std::uint64_t gen) {
  std::lock_guard lk(mu_);
  auto it = pollCancels_.find(id);
  return it != pollCancels_.end() && it->second.gen == gen;
}

bool Engine::isSmallestActivePoller(std::int64_t id) {
  std::lock_guard lk(mu_);
  if (!pollCancels_.contains(id)) return false;
  // Takes the first key of pollCancels_ as the smallest active id.
  return pollCancels_.begin()->first == id;
}

std::vector<std::int64_t> Engine::sortedPollAccountIDs() {
  std::lock_guard lk(mu_);
  std::vector<std::int64_t> ids;
  ids.reserve(pollCancels_.size());
  for (const auto& [id, e] : pollCancels_) ids.push_back(id);
  return ids;
}

bool Engine::hasPoller(std::int64_t id) {
  std::lock_guard lk(mu_);
  return pollCancels_.contains(id);
}

bool Engine::pollPass(Poller& p) {
  if (p.ctx.Done() || !deps_) return false;
  auto bg = Context::Background(ts_);
  std::string lotteryType = p.lotteryType;
  int interval = 8;
  // The cached row is read on every pass, so a changed lottery type or bet status takes effect
  // without a restart. If the read fails, the interval stays 8 and the fallback amounts keep their
  // last values.
  if (auto a = deps_->Accounts.GetByIDCached(bg, p.id); a.ok()) {
    if (auto t = TrimSpace(a.value.LotteryType); !t.empty()) lotteryType = std::string(t);
    p.fallbackQuota = std::string(TrimSpace(a.value.QuotaAmount));
    p.fallbackUnsettled = std::string(TrimSpace(a.value.UnsettledAmount));
    if (TrimSpace(a.value.BetStatus) == "running") interval = 3;
  }

  // At one pass a second, the query runs on passes 1, 8, 16, 24… normally, and on 1, 3, 6, 9…
  // while betting runs.
  if (p.pass == 1 || p.pass % interval == 0) {
    // The time-out derives from the poller's context, so stopping the poller also aborts the
    // request.
    auto [qctx, cancel] = WithTimeout(p.ctx, 18s);
    auto q = api::QueryResult(p.client, qctx, p.base, lotteryType, p.opts);
    cancel();
    if (p.ctx.Done()) return false;
    if (q.err) {
      bool log = false;
      {
        std::lock_guard lk(queryFailLogMu_);
        auto now = ts_.SteadyNow();
        // One shared timestamp throttles this log for all pollers to one line per 20 s.
        if (!lastQueryResultFailLog_ || now - *lastQueryResultFailLog_ >= 20s) {
          lastQueryResultFailLog_ = now;
          log = true;
        }
      }
      if (log) logf("QueryResult 失败 id={} err={}", p.id, q.err.message());
    } else {
      const std::string& body = q.value.body;
      if (betResponsePasswordExpired(body)) {
        // Only the account's current poller speaks for it.
        if (stopPollingIfCurrent(p.id, p.gen)) {
          logf("密码过期: id={} username={} 站点要求先改密，已停止该账号轮询", p.id, p.username);
          host_.setAccountRowStatus(p.id, "需改密码");
        }
        // Returns false even when another poller is current, so this loop ends either way.
        return false;
      }
      if (querySessionLooksInvalid(q.value.status, body) || betResponseLooksSessionInvalid(body)) {
        // Reported through the session guard like every other lost session: the stored session
        // stays for the silent reconnect, whose new poller takes this one's place. Until then
        // this one goes on (a session that stays lost is reported again within the guard's
        // limits); it ends once the reconnects have stopped, or when a newer connect stored a
        // session meanwhile.
        const auto mark = markPollerSessionInvalid(bg, p.id, p.gen, p.epoch);
        // Stale stops this poller. AlreadyMarked keeps it going without a second report. Marked
        // reports through the guard, which decides whether to go on.
        bool more = mark != PollerMark::Stale;
        if (mark == PollerMark::Marked) {
          logf("会话失效(CK): id={} username={} status={}", p.id, p.username, statusOrNil(q));
          more = afterSessionMarked(p.id, p.username, fmt::format("QueryResult 返回会话失效(id={})", p.id));
        }
        if (!more) {
          stopPollingIfCurrent(p.id, p.gen);
          return false;
        }
        // A lost session skips the amounts but still runs the issue poll.
        return issuePollIfDue(p);
      }
      const std::string compact = compactJSON(body);
      auto [eq, eu] = parseQueryAmounts(compact);
      // An empty parsed amount falls back to the account row's value, so a reply without amounts
      // keeps the last known figure.
      std::string quota(TrimSpace(TrimSpace(eq).empty() ? p.fallbackQuota : eq));
      std::string unsettled(TrimSpace(TrimSpace(eu).empty() ? p.fallbackUnsettled : eu));
      // Writes only when the amounts differ from the last successful write. A failed write leaves
      // `stored` as it was, so the next query tries again.
      if (!p.stored || p.stored->first != quota || p.stored->second != unsettled) {
        auto err = deps_->Accounts.UpdateQueryFields(bg, p.id, compact, quota, unsettled,
                                                     clock::FormatDateTime(clock::Now()));
        if (err) {
          logf("QueryResult入库失败: id={} err={}", p.id, err.message());
        } else {
          p.stored = std::make_pair(quota, unsettled);
          p.unchanged = 0;
        }
      } else {
        // At the 3-second cadence, 39 unchanged queries make about 117 s. The counter keeps rising
        // past 39, so the diagnostic fires once per unchanged run. The body is cut to 400 with
        // CutUTF8 and marked as cut.
        if (p.unchanged == 39) {
          std::string cut = compact.size() > 400 ? std::string(CutUTF8(compact, 400)) + "...(截断)" : compact;
          logf("额度诊断: id={} 额度已连续约 2 分钟没有变化（当前={} 未结={}）。若站点上额度在变，说明这里没解析到，请把这条日志发回；原文片段={}",
               p.id, Quote(quota), Quote(unsettled), cut);
        }
        ++p.unchanged;
      }
      if (host_.windowExists()) {
        std::string sig = quota + "|" + unsettled;
        bool changed = false;
        {
          std::lock_guard lk(mu_);
          auto it = pollCancels_.find(p.id);
          // The check is made under mu_ and only for the current gen, so a replaced poller never
          // triggers a reload. A reload is requested only when "quota|unsettled" differs from the
          // last signature.
          if (it != pollCancels_.end() && it->second.gen == p.gen && pollLastSig_[p.id] != sig) {
            pollLastSig_[p.id] = sig;
            changed = true;
          }
        }
        if (changed) host_.requestReloadAccountsDebounced();
      }
    }
  }

  return issuePollIfDue(p);
}

bool Engine::issuePollIfDue(Poller& p) {
  // Only the poller with the smallest active id runs the window issue poll.
  if (isSmallestActivePoller(p.id)) {
    auto now = ts_.SteadyNow();
    if (!p.lastIssuePoll || now - *p.lastIssuePoll >= 1s) {
      pollCurrentInstallFromConnectedPollers(p);
      // The time is taken after the poll, so the 1 s gap runs from the end of the previous poll.
      p.lastIssuePoll = ts_.SteadyNow();
    }
  }
  // Keeps the loop going unless the poller was cancelled.
  return !p.ctx.Done();
}

void Engine::pollCurrentInstallFromConnectedPollers(Poller& p) {
  if (!host_.windowExists() || !deps_) return;
  auto ids = sortedPollAccountIDs();
  if (ids.empty()) return;
  std::string note;
  // Tries at most the first 4 polled ids in order and stops at the first usable reply. `note`
  // keeps only the last failure reason.
  const std::size_t n = std::min<std::size_t>(ids.size(), 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t id = ids[i];
    auto a = deps_->Accounts.GetByIDCached(p.ctx, id);
    // Accounts that are not connected, or that have no cookie, are skipped without a note. If all
    // of them are skipped this way, nothing is logged.
    if (!a.ok() || a.value.ConnectionStatus != "connected") continue;
    const std::string cookie = api::CookieHeader(a.value.Token, a.value.CFBM);
    if (TrimSpace(cookie).empty()) continue;
    auto base = siteBase(a.value.URL);
    if (!base) {
      note = fmt::format("id={} 站点URL无效", id);
      continue;
    }
    std::string lt(TrimSpace(a.value.LotteryType));
    // JND282 is assumed when the account has no lottery type.
    if (lt.empty()) lt = "JND282";
    auto [ictx, cancel] = WithTimeout(p.ctx, 15s);
    auto r = api::GetCurrentInstall(siteClient(a.value), ictx, *base, lt, siteRequestOptions(*base, cookie));
    cancel();
    if (p.ctx.Done()) return;
    if (r.err) {
      note = fmt::format("id={} err={}", id, r.err.message());
      continue;
    }
    const std::string& body = r.value.body;
    if (querySessionLooksInvalid(r.value.status, body)) {
      note = fmt::format("id={} 会话无效 status={}", id, r.value.status);
      continue;
    }
    auto parsed = api::ParseCurrentInstallJSON(body);
    if (parsed.err) {
      note = fmt::format("id={} 解析失败 err={}", id, parsed.err.message());
      continue;
    }
    const auto& in = parsed.value;
    // State -2 counts as a lost session and goes through the session guard for that account, not
    // for this poller.
    if (betResponseLooksSessionInvalid(body) || in.State == -2) {
      markAccountSessionInvalid(p.ctx, fmt::format("GetCurrentInstall 返回会话失效(id={})", id), a.value);
      note = fmt::format("id={} 会话失效(State={})", id, in.State);
      continue;
    }
    if (installLooksIncomplete(in)) {
      note = fmt::format("id={} GetCurrentInstall 字段缺失(仅状态/倒计时为0)，忽略刷新", id);
      continue;
    }
    if (installJSONLooksStaleTransition(in)) {
      note = fmt::format("id={} GetCurrentInstall 过渡期 JSON(本期=上期 倒计时0)，本轮不刷新", id);
      continue;
    }
    // The draw is handed off before the issue is recorded and shown.
    handOffDraw(p, id, lt, in);
    {
      std::lock_guard lk(lastInstallIssueMu_);
      lastInstallIssue_ = std::string(TrimSpace(in.Installments));
    }
    host_.showCurrentInstall(lt, in);
    return;
  }
  if (note.empty()) return;
  bool log = false;
  {
    std::lock_guard lk(installFailLogMu_);
    auto now = ts_.SteadyNow();
    // When every tried account failed, the last reason is logged, at most once per 30 s across the
    // engine.
    if (!lastInstallAllFailLog_ || now - *lastInstallAllFailLog_ >= 30s) {
      lastInstallAllFailLog_ = now;
      log = true;
    }
  }
  if (log) logf("GetCurrentInstall 全部轮询账号失败: {}", note);
}

void Engine::handOffDraw(Poller& p, std::int64_t fetchID, const std::string& lotteryType,
                         const api::CurrentInstall& in) {
  const std::string pre(TrimSpace(in.PreInstallments));
  const std::string norm = model::normalizeIssue(pre);
  // Each normalised previous issue is handed off once per poller; an empty issue or "0" is
  // ignored.
  if (norm.empty() || norm == "0" || norm == p.handedOff) return;
  auto nums = siterows::lotteryresult::parseFromOpenCode(in.PreLotteryResult);
  // handedOff is left unchanged here, so the next issue poll tries the same issue again.
  if (!nums) return;  // tried again next second
  repo::LotteryDraw draw;
  draw.Issue = pre;
  // The three parsed numbers are joined with commas, for example "3,5,8".
  draw.OpenResult = fmt::format("{},{},{}", (*nums)[0], (*nums)[1], (*nums)[2]);
  draw.Status = 0;
  const std::string now = beijingRFC3339();
  const std::string date = clock::FormatDate(clock::Now());

  std::vector<std::int64_t> targets;
  for (auto id : sortedPollAccountIDs()) {
    std::string t;
    // An account whose type is empty or unreadable counts as the fetched type. The match ignores
    // ASCII case.
    if (auto a = deps_->Accounts.GetByIDCached(p.ctx, id); a.ok()) t = std::string(TrimSpace(a.value.LotteryType));
    if (t.empty()) t = lotteryType;
    if (EqualFoldASCII(t, lotteryType)) targets.push_back(id);
  }
  // When no polled account matches, the draw goes to the account it was fetched with.
  if (targets.empty()) targets.push_back(fetchID);
  // The time check looks the row up by the upper-cased type and by repo's normalised issue.
  const std::string storedType = ToUpperASCII(TrimSpace(lotteryType));
  const std::string storedIssue = repo::normalizeDrawIssue(pre);
  for (auto id : targets) {
    // "Now" is only the fallback for a draw that has no time yet: a stored draw time stays.
    repo::LotteryDraw d = draw;
    d.DrawTime = now;
    auto hasTime = [&] {
      auto rows = deps_->DB->Query(p.ctx,
                                   "SELECT COALESCE(draw_time, '') FROM lottery_draws WHERE account_id = ? AND "
                                   "lottery_type = ? AND issue = ?",
                                   {id, storedType, storedIssue});
      // A failed query counts as "no time", so "now" is written.
      return rows.ok() && rows.value.Next() && !TrimSpace(rows.value.Text(0)).empty();
    };
    if (hasTime()) d.DrawTime.clear();
    (void)deps_->LotteryDraws.UpsertMany(p.ctx, id, lotteryType, date, {d});
  }
  // The issue is recorded whatever the upserts returned, and then the window refreshes what
  // depends on draws.
  p.handedOff = norm;
  host_.drawsHandedOff();
}

}  // namespace vo28::accounts
