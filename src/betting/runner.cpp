#include "betting/runner.h"

#include <fmt/format.h>

#include <exception>
#include <set>

#include "api/current_install.h"
#include "api/member_queries.h"
#include "api/placebet.h"
#include "accounts/answers.h"
#include "accounts/site_client.h"
#include "core/fiber.h"
#include "core/format.h"
#include "core/timers.h"
#include "db/db.h"
#include "model/bet_mode.h"
#include "model/issue.h"

namespace vo28::betting {

namespace {

// The account id of the runner whose pass is running (0 elsewhere): a stop issued from inside
// that runner must not wait for its own end. It belongs to the pass, not to the thread: a pass
// that waits for an answer goes on on whichever worker is free.
std::int64_t& tlRunnerID() { return fiber::TaskLocal(fiber::kTaskRunnerID); }

std::string cookieHeader(std::string_view token, std::string_view cfbm) {
  std::string out;
  auto t = TrimSpace(token), b = TrimSpace(cfbm);
  if (!t.empty()) out = "token=" + std::string(t);
  if (!b.empty()) {
    if (!out.empty()) out += "; ";
    out += "__cf_bm=" + std::string(b);
  }
  return out;
}

// The whole seconds left until `closeAt` as of `now`, rounded down: the count never makes the
// close look later than it is.
std::int64_t secondsLeft(SteadyTime closeAt, SteadyTime now) {
  return now >= closeAt ? 0 : std::chrono::duration_cast<std::chrono::seconds>(closeAt - now).count();
}

// The closed-issue line, once per issue (`reported` holds the issue last said). `missed`: the
// site still counted seconds when it was asked, and the close came before the pass could bet;
// the window is told once per issue (`missNamed`).
void reportClosed(RunnerHost& host, std::int64_t id, const std::string& L, const std::string& N,
                  std::int64_t countdown, bool missed, std::string& reported, std::string& missNamed) {
  if (reported == N) return;
  reported = N;
  host.Log(fmt::format("自动投注: 本期已封盘 issue={} id={}（CloseTimeStamp={}），等待下一期", L, id, countdown));
  if (missed && missNamed != N) {
    missNamed = N;
    host.BetMissed(id, L, "已封盘，来不及发送");
  }
}

// The highest count the window's second look takes. A setting of at least the window's seconds
// is the operator's: no more than V. Below them the program picked the moment, the window's
// seconds and 300 ms before the close, where a site that counts its seconds rounded up may
// read one more; the bet still leaves a second or more before the margin.
int windowCountTaken(int v) {
  const int target = windowTargetSeconds(v);
  return v < target ? target + 1 : v;
}

std::string betModeLabelOf(std::string_view mode) {
  static const std::map<std::string, std::string, std::less<>> labels = {
      {"ai_strategy", "AI预测"}, {"random_bet", "随机投注"}, {"tg_bet", "TG投注"},
      {"mv_bet", "岚峪投注"},    {"member_592", "592会员"},  {"member_592_one", "592会员1托1"}};
  auto it = labels.find(mode);
  return it == labels.end() ? "随机投注" : it->second;
}

}  // namespace

// What a pass that waits for the send window carries to its rest.
struct BetEngine::Pending {
  api::CurrentInstall ci;
  TriggerMode tmode = TriggerMode::Window;
  int v = 5;
  std::string mode, L, N;
  bool follow = false, guarded = false;
};

struct BetEngine::RunState {
  std::int64_t id = 0;
  std::uint64_t gen = 0;
  std::optional<api::Client> client;
  std::string clientKey;
  std::string handled;
  std::map<std::string, int> failures;
  std::set<std::string> unknownModeReported;
  std::string closedReported;
  // The issue whose missed bet the window was told of by the runner.
  std::string missNamed;
  std::string waitLine, tooLateLine, startLine;
  std::optional<SteadyTime> lastFollowCall;
  std::optional<SteadyTime> lastOddsRefresh;
  std::optional<SteadyTime> lastDrawFetch;
  // The issue whose double-bet guard ran at its first pass, the previous issue whose draw is
  // known to be stored, and what the last settlement saw (issue, draw and record versions).
  std::string guardedIssue;
  std::string drawStoredFor;
  std::string settledIssue;
  std::uint64_t settledDraws = 0, settledRecords = 0;
  // When the issue closes by the last current-issue answer, reckoned from when its question left.
  SteadyTime closeAt{};
  // The last moment of the send window (from the window's seconds before the close 1.5 s on,
  // never past the leave margin) of this pass's issue; none outside the window mode.
  std::optional<SteadyTime> sendBy;
  // A pass waiting for the send window: when it goes on, and what it carries.
  SteadyTime resumeAt{};
  std::optional<Pending> pending;
  // Per pass.
  model::Account acc;
  std::string base, lotteryType, pan;
  api::RequestOptions opts;
};

void BetEngine::Done::Close() {
  std::lock_guard lk(mu);
  closed = true;
  cv.notify_all();
}

bool BetEngine::Done::Wait(std::chrono::milliseconds limit) {
  std::unique_lock lk(mu);
  return cv.wait_for(lk, limit, [&] { return closed; });
}

BetEngine::BetEngine(EngineDeps d)
    : d_(d),
      ts_(d.Time ? *d.Time : SystemTime()),
      sched_(ts_),
      bg_(Context::Background(ts_)),
      placed_(ts_),
      ledger_(d.DB),
      guards_(d.DB, placed_, ledger_, [h = d.Host](std::string l) { h->Log(std::move(l)); }),
      confirm_(*d.Host, ledger_, placed_, sendGate_, ts_),
      delay_(ts_, [h = d.Host](std::string l) { h->Log(std::move(l)); }),
      risk_(d.DB, *d.Host, ts_),
      drawSync_(d.DB, d.Draws, *d.Host, ts_),
      reset_(d.DB, d.Settings, *d.Host, delay_, risk_) {
  if (d_.DB) {
    // The settlement of a pass runs again only when draws or simulated records were written.
    d_.DB->Changes().Watch("lottery_draws", false);
    d_.DB->Changes().Watch("sim_bet_records", false);
  }
  auto [life, cancel] = WithCancel(bg_);
  life_ = life;
  lifeCancel_ = cancel;
  auto [watchCtx, watchCancel] = WithCancel(bg_);
  watchCtx_ = watchCtx;
  watchCancel_ = watchCancel;
  // A claim a send left open is watched from then on, whatever becomes of the runner.
  confirm_.SetClaimLeftOpen([this](std::int64_t id) { WatchClaims(id, false); });
}

BetEngine::~BetEngine() {
  stopBetStatsLoop();
  stopAllBetRunners();
  std::vector<std::shared_ptr<Done>> all;
  {
    std::lock_guard lk(watchMu_);
    watchesClosed_ = true;
    all = watchDones_;
  }
  watchCancel_();
  {
    std::lock_guard lk(betRunMu_);
    all.insert(all.end(), allDone_.begin(), allDone_.end());
  }
  // Runner tasks use this object: they must all have ended before it goes.
  for (auto& dn : all) dn->Wait(std::chrono::hours(1));
  std::vector<std::shared_ptr<Done>> stats;
  {
    std::lock_guard lk(statsMu_);
    stats = statsDones_;
  }
  for (auto& dn : stats) dn->Wait(std::chrono::hours(1));
  lifeCancel_();
  std::vector<std::shared_ptr<Done>> odds;
  {
    std::lock_guard lk(oddsMu_);
    odds = oddsDones_;
  }
  for (auto& dn : odds) dn->Wait(std::chrono::hours(1));
}

void BetEngine::RegisterPlacer(std::string mode, std::shared_ptr<Placer> placer) {
  std::lock_guard lk(placersMu_);
  placers_[std::move(mode)] = std::move(placer);
}

std::shared_ptr<Placer> BetEngine::placerFor(const std::string& mode) {
  std::lock_guard lk(placersMu_);
  auto it = placers_.find(mode);
  return it == placers_.end() ? nullptr : it->second;
}

void BetEngine::UseBetSteps(BetSteps& steps) {
  steps_.RefreshOdds = [&steps](const Context& ctx, const api::Client&, std::string_view, std::string_view lotteryType,
                                std::string_view, const api::RequestOptions&, const model::Account& acc) {
    RunnerSteps::OddsCounts c;
    auto main = steps.placeBetLoadDataOneMode(ctx, acc.ID, lotteryType, kPlaneMain);
    if (main.ok()) {
      c.Main = static_cast<int>(main.value.size());
    } else {
      c.MainErr = main.err;
    }
    auto single = steps.placeBetLoadDataOneMode(ctx, acc.ID, lotteryType, kPlaneSingle13);
    if (single.ok()) {
      c.Single = static_cast<int>(single.value.size());
    } else {
      c.SingleErr = single.err;
    }
    return c;
  };
  confirm_.SetFoundOrderWriter([&steps](const Context& ctx, const model::Account& acc, std::string_view lotteryType,
                                         std::string_view issue, const SendKey& key, const ClaimRecorder& record,
                                         const std::vector<api::ConfirmBetItem>& items) {
    return steps.saveFoundOrders(ctx, acc.ID, lotteryType, issue, key, record, items);
  });
  risk_.SetOrderProfit([](std::string_view lotteryType, std::string_view keyCode, std::string_view openResult,
                          Cents amount, std::string_view oddsText) -> std::optional<Cents> {
    auto balls = threeIntsFromOpenResult(openResult);
    if (!balls) return std::nullopt;
    auto odds = ParseOdds(oddsText);
    // Odds of 1 or less (or none) stored with an order count as 2.
    if (!odds || *odds <= 10000) odds = 20000;
    return simSettleOutcome(lotteryType, keyCode, balls->A, balls->B, balls->C, amount, *odds).profit;
  });
}

BetEngine::LifecycleHold BetEngine::holdLifecycle(std::int64_t id) {
  LifecycleHold hold;
  // From inside the account's own runner the lock is not taken: a start or stop from outside
  // that holds it may be waiting for this very runner to end.
  if (tlRunnerID() == id) return hold;
  {
    std::lock_guard lk(betRunMu_);
    auto& m = betRunLifecycle_[id];
    if (!m) m = std::make_shared<std::mutex>();
    hold.mu = m;
  }
  hold.lock = std::unique_lock(*hold.mu);
  return hold;
}

bool BetEngine::isCurrentRunner(std::int64_t id, std::uint64_t gen) {
  std::lock_guard lk(betRunMu_);
  auto g = betRunGen_.find(id);
  return g != betRunGen_.end() && g->second == gen && betRunCancels_.count(id) > 0;
}

void BetEngine::startBetRunner(std::int64_t id) {
  auto serial = holdLifecycle(id);
  stopRegistered(id);
  auto [ctx, cancel] = WithCancel(bg_);
  auto done = std::make_shared<Done>();
  std::uint64_t gen = 0;
  {
    std::lock_guard lk(betRunMu_);
    // Whatever is registered now (a start from inside a runner that raced this one) is
    // cancelled here: an entry is never overwritten while its runner goes on.
    if (auto it = betRunCancels_.find(id); it != betRunCancels_.end() && it->second) it->second();
    gen = ++betRunGen_[id];
    betRunCancels_[id] = cancel;
    betRunDone_[id] = done;
    std::erase_if(allDone_, [](const std::shared_ptr<Done>& x) {
      std::lock_guard l(x->mu);
      return x->closed;
    });
    allDone_.push_back(done);
  }
  // The account's open claims are looked up at every start (its watch lives on after a stop).
  WatchClaims(id, true);
  auto st = std::make_shared<RunState>();
  st->id = id;
  st->gen = gen;
  LoopTask loop;
  loop.Period = std::chrono::seconds(1);
  loop.Spread = true;
  loop.Stop = ctx.token();
  loop.Pass = [this, ctx = ctx, st] { return runnerStep(ctx, *st); };
  loop.End = [this, id, gen, done] {
    {
      std::lock_guard lk(betRunMu_);
      if (betRunGen_[id] == gen) {
        betRunCancels_.erase(id);
        betRunDone_.erase(id);
      }
    }
    done->Close();
  };
  sched_.Start(std::move(loop));
}

void BetEngine::stopBetRunner(std::int64_t id) {
  auto serial = holdLifecycle(id);
  stopRegistered(id);
}

void BetEngine::stopRegistered(std::int64_t id) {
  CancelFunc cancel;
  std::shared_ptr<Done> done;
  {
    std::lock_guard lk(betRunMu_);
    if (auto it = betRunCancels_.find(id); it != betRunCancels_.end()) {
      cancel = std::move(it->second);
      betRunCancels_.erase(it);
    }
    if (auto it = betRunDone_.find(id); it != betRunDone_.end()) {
      done = std::move(it->second);
      betRunDone_.erase(it);
    }
  }
  if (!cancel) return;
  cancel();
  if (tlRunnerID() == id || !done) return;
  if (!done->Wait(d_.StopWait)) {
    d_.Host->Log(fmt::format("停止投注: id={} 协程 3 秒内未退出，继续执行后续收尾", id));
  }
}

void BetEngine::stopAllBetRunners() {
  std::vector<CancelFunc> cancels;
  {
    std::lock_guard lk(betRunMu_);
    for (auto& [id, c] : betRunCancels_) {
      if (c) cancels.push_back(std::move(c));
    }
    betRunCancels_.clear();
  }
  for (auto& c : cancels) c();
}

bool BetEngine::betRunnerAlive(std::int64_t id) {
  std::lock_guard lk(betRunMu_);
  return betRunCancels_.count(id) > 0;
}

std::uint64_t BetEngine::runnerGeneration(std::int64_t id) {
  std::lock_guard lk(betRunMu_);
  auto it = betRunGen_.find(id);
  return it == betRunGen_.end() ? 0 : it->second;
}

int BetEngine::LiveTasks() {
  auto open = [](const std::shared_ptr<Done>& d) {
    if (!d) return 0;
    std::lock_guard l(d->mu);
    return d->closed ? 0 : 1;
  };
  int n = 0;
  {
    std::lock_guard lk(betRunMu_);
    for (const auto& d : allDone_) n += open(d);
  }
  std::lock_guard lk(statsMu_);
  return n + open(statsDone_);
}

void BetEngine::Shutdown(std::chrono::milliseconds limit) {
  (void)sendGate_.CloseAndWait(std::chrono::milliseconds(0));
  (void)dispatchGate_.CloseAndWait(limit);
  stopBetStatsLoop();
  stopAllBetRunners();
  std::vector<std::shared_ptr<Done>> all;
  {
    // A look-up that is writing what it found finishes its write (on a context no stop ends).
    std::lock_guard lk(watchMu_);
    watchesClosed_ = true;
    all = watchDones_;
  }
  watchCancel_();
  {
    std::lock_guard lk(betRunMu_);
    all.insert(all.end(), allDone_.begin(), allDone_.end());
  }
  for (auto& dn : all) dn->Wait(limit);
}

void BetEngine::pauseAccount(std::int64_t id, std::string_view reason, bool riskPaused) {
  if (d_.DB) {
    auto r = d_.DB->Exec(bg_, "UPDATE accounts SET bet_status = ? WHERE id = ?", {std::string("paused"), id});
    if (!r.ok()) {
      d_.Host->Log(fmt::format("自动投注: 触发止盈止损但写状态失败 id={} err={}（已记入暂停名单，自检不会重启）", id,
                               r.err.message()));
    }
  }
  if (riskPaused) d_.Host->MarkRiskPaused(id);
  setBetPauseReason(bg_, d_.Settings, id, reason);
}

struct BetEngine::Watch {
  explicit Watch(std::int64_t id) : claims(id) {}
  ClaimWatch claims;  // touched by the loop's passes only
  bool lookAll = false;  // watchMu_
};

ClaimWatch::Env BetEngine::watchEnv() {
  return ClaimWatch::Env{ledger_, confirm_, ts_, *d_.Host, d_.Accounts, d_.ClientTimeout, &tooOldSaid_, nullptr};
}

void BetEngine::WatchClaims(std::int64_t id, bool lookAll) {
  std::shared_ptr<Watch> w;
  auto done = std::make_shared<Done>();
  {
    std::lock_guard lk(watchMu_);
    if (watchesClosed_ || !d_.DB || !d_.Accounts) return;
    if (auto it = watches_.find(id); it != watches_.end()) {
      it->second->lookAll = it->second->lookAll || lookAll;
      return;
    }
    w = std::make_shared<Watch>(id);
    w->lookAll = lookAll;
    watches_[id] = w;
    std::erase_if(watchDones_, [](const std::shared_ptr<Done>& x) {
      std::lock_guard l(x->mu);
      return x->closed;
    });
    watchDones_.push_back(done);
  }
  LoopTask loop;
  loop.Period = std::chrono::seconds(1);
  // At once: a start's look-up runs right away, accounts side by side. Its ticks cost memory
  // only while nothing is due, so they need no spreading.
  loop.RunAtStart = true;
  loop.Stop = watchCtx_.token();
  loop.Pass = [this, w, ctx = watchCtx_] { return watchStep(ctx, *w); };
  loop.End = [this, w, done] {
    {
      std::lock_guard lk(watchMu_);
      if (auto it = watches_.find(w->claims.AccountID()); it != watches_.end() && it->second == w) watches_.erase(it);
    }
    done->Close();
  };
  sched_.Start(std::move(loop));
}

LoopStep BetEngine::watchStep(const Context& ctx, Watch& w) {
  {
    std::lock_guard lk(watchMu_);
    if (std::exchange(w.lookAll, false)) w.claims.LookAllNow();
  }
  auto env = watchEnv();
  bool open = true;
  try {
    open = w.claims.Step(env, ctx);
  } catch (const std::exception& e) {
    d_.Host->Log(fmt::format("投注结果核对: 协程 panic 已恢复 id={} err={}", w.claims.AccountID(), e.what()));
  } catch (...) {
    d_.Host->Log(fmt::format("投注结果核对: 协程 panic 已恢复 id={} err=unknown", w.claims.AccountID()));
  }
  if (ctx.Done()) return LoopStep::End();
  if (open) return LoopStep::Tick();
  // Nothing left to watch. A claim that opened since the last read (a send meanwhile), or a
  // start that asked for a look, keeps the watch for another step; otherwise it leaves the
  // registry here, so the next claim left open starts a new one.
  std::lock_guard lk(watchMu_);
  if (w.lookAll || SendLedger::OpenedVersion(w.claims.AccountID()) != w.claims.ReadVersion()) return LoopStep::Tick();
  if (auto it = watches_.find(w.claims.AccountID()); it != watches_.end() && it->second.get() == &w) watches_.erase(it);
  return LoopStep::End();
}

void BetEngine::WatchOpenClaims(const Context& ctx) {
  auto ids = ledger_.AccountsWithOpenClaims(ctx);
  if (ids.err) {
    if (!ctx.Done()) d_.Host->Log(fmt::format("投注结果核对: 读发送记录失败 err={}", ids.err.message()));
    return;
  }
  for (auto id : ids.value) WatchClaims(id, true);
}

void BetEngine::ReconcileOpenClaims(const Context& ctx) {
  if (!d_.Accounts) return;
  auto ids = ledger_.AccountsWithOpenClaims(ctx);
  if (ids.err) {
    if (!ctx.Done()) d_.Host->Log(fmt::format("投注结果核对: 读发送记录失败 err={}", ids.err.message()));
    return;
  }
  if (ids.value.empty()) return;
  auto left = std::make_shared<std::atomic<std::size_t>>(ids.value.size());
  auto done = std::make_shared<Done>();
  for (auto id : ids.value) {
    sched_.Post([this, id, ctx, left, done] {
      ClaimWatch once(id);
      once.LookAllNow();
      auto env = watchEnv();
      (void)once.Step(env, ctx);
      if (left->fetch_sub(1) == 1) done->Close();
    });
  }
  done->Wait(std::chrono::hours(1));
}

int BetEngine::ClaimWatches() {
  std::lock_guard lk(watchMu_);
  return static_cast<int>(watches_.size());
}

LoopStep BetEngine::runnerStep(const Context& ctx, RunState& st) {
  // A stop from inside this pass must not wait for the runner's own end.
  struct Mark {
    explicit Mark(std::int64_t id) { tlRunnerID() = id; }
    ~Mark() { tlRunnerID() = 0; }
  } mark(st.id);
  const bool resuming = st.pending.has_value();
  // A runner that is no longer the registered one (a newer start or a stop replaced it)
  // ends here, whatever became of its cancel.
  if (!resuming && !isCurrentRunner(st.id, st.gen)) return LoopStep::End();
  PassEnd end = PassEnd::Pass;
  auto crashed = [&](const std::string& what) {
    d_.Host->Log(fmt::format("自动投注: 协程 panic 已恢复 id={} err={}（已置暂停，避免自愈反复重启）", st.id, what));
    pauseAccount(st.id, "投注协程异常", false);
    d_.Host->RequestReloadAccounts();
    st.pending.reset();
    end = PassEnd::Loop;
  };
  try {
    end = resuming ? resume(ctx, st) : pass(ctx, st);
  } catch (const std::exception& e) {
    crashed(e.what());
  } catch (...) {
    crashed("unknown");
  }
  if (end == PassEnd::Loop || ctx.Done()) return LoopStep::End();
  if (end == PassEnd::Wait) return LoopStep::ResumeAt(st.resumeAt);
  return LoopStep::Tick();
}

BetEngine::PassEnd BetEngine::pass(const Context& ctx, RunState& st) {
  auto& host = *d_.Host;
  if (!d_.Accounts) return PassEnd::Loop;
  // 1. The account.
  auto got = d_.Accounts->GetByIDCached(ctx, st.id);
  if (got.err) {
    if (got.err.Is(db::ErrNoRows())) {
      host.Log(fmt::format("自动投注: 账号已不存在，协程退出 id={}", st.id));
      return PassEnd::Loop;
    }
    if (!ctx.Done()) host.Log(fmt::format("自动投注: 读账号 id={} err={}", st.id, got.err.message()));
    return PassEnd::Pass;
  }
  st.acc = std::move(got.value);
  const auto& acc = st.acc;
  // 2. Still betting?
  if (TrimSpace(acc.BetStatus) != "running") return PassEnd::Loop;
  // 3. The client, rebuilt when the account's proxy, browser cookie, agent or host changed.
  auto key = accounts::siteClientKey(acc);
  if (!st.client || key != st.clientKey) {
    st.client = accounts::siteBareClient(acc);
    st.client->httpClient->timeout = d_.ClientTimeout;
    st.clientKey = key;
  }
  // 4. The session.
  auto cookie = cookieHeader(acc.Token, acc.CFBM);
  if (cookie.empty()) return PassEnd::Pass;
  // 5. Base, lottery type, handicap, options.
  auto base = accounts::siteBase(acc.URL);
  if (!base) return PassEnd::Pass;
  st.base = *base;
  st.lotteryType = std::string(TrimSpace(acc.LotteryType));
  if (st.lotteryType.empty()) st.lotteryType = "JND282";
  st.pan = ToUpperASCII(TrimSpace(acc.Pan));
  if (st.pan.empty()) st.pan = "A";
  st.opts = api::RequestOptions{};
  st.opts.Cookie = cookie;
  st.opts.UserAgent = std::string(api::defaultUserAgent);
  st.opts.Referer = api::PlaceBetIndexPageURL(st.base, st.lotteryType, st.pan);
  st.opts.Origin = st.base;
  const auto& client = *st.client;
  // 6. The current issue. Its countdown runs from when the question left, not from when the
  // pass read the answer, which on a busy machine is seconds later: the close is reckoned from
  // the moment before the question was sent.
  const auto askedAt = ts_.SteadyNow();
  auto r = api::GetCurrentInstall(client, ctx, st.base, st.lotteryType, st.opts);
  if (r.err) {
    if (!ctx.Done()) host.Log(fmt::format("自动投注: GetCurrentInstall id={} err={}", st.id, r.err.message()));
    return PassEnd::Pass;
  }
  auto parsed = api::ParseCurrentInstallJSON(r.value.body);
  if (parsed.err) {
    host.Log(fmt::format("自动投注: 解析期号 id={} err={}", st.id, parsed.err.message()));
    return PassEnd::Pass;
  }
  auto ci = parsed.value;
  ci.CloseTimeStamp = UsableCountdown(ci.CloseTimeStamp);
  st.closeAt = askedAt + std::chrono::seconds(ci.CloseTimeStamp);
  if (accounts::betResponseLooksSessionInvalid(r.value.body) || ci.State == -2) {
    host.MarkSessionInvalid(ctx, "GetCurrentInstall 返回会话失效", acc);
    return PassEnd::Loop;
  }
  // 7. The issue.
  std::string L(TrimSpace(ci.Installments));
  if (L.empty()) return PassEnd::Pass;
  std::string N = model::normalizeIssue(L);
  if (N.empty()) return PassEnd::Pass;
  // 8. The bet mode.
  auto [mode, known] = model::ResolveBetMode(acc.BetMode);
  if (!known) {
    if (!st.unknownModeReported.count(N)) {
      host.Log(fmt::format("自动投注: 未知的投注方式 id={} mode={} issue={}（请在「账号管理」里重新选择投注方式）", st.id,
                           Quote(TrimSpace(acc.BetMode)), L));
      std::erase_if(st.unknownModeReported, [&N](const auto& r) { return model::compareIssues(r, N) < 0; });
      st.unknownModeReported.insert(N);
    }
    st.handled = N;
    return PassEnd::Pass;
  }
  const bool follow = model::IsFollowBetMode(mode);
  auto placer = placerFor(mode);
  // 9. The double-bet guard (the follow placers top up on their own), at the first pass of
  // the issue; it is asked again just before the placer.
  bool guarded = false;
  if (!follow && st.handled != N && st.guardedIssue != N) {
    auto g = issueGuard(ctx, st, placer, L, N);
    if (g) return *g;
    st.guardedIssue = N;
    guarded = true;
  }
  if (st.handled != N || follow) {
    // 10. Draws and simulated settlement: the draw sync until the previous issue's draw is
    // stored (and once a minute), the settlement once per issue and again after draws or
    // simulated records were written.
    const std::string prev = model::normalizeIssue(TrimSpace(ci.PreInstallments));
    const bool fetchDue = !st.lastDrawFetch || ts_.SteadyNow() - *st.lastDrawFetch >= std::chrono::seconds(60);
    if (fetchDue || prev.empty() || st.drawStoredFor != prev) {
      if (drawSync_.syncForPass(ctx, client, st.base, st.lotteryType, acc, st.opts, ci.PreInstallments,
                                st.lastDrawFetch)) {
        st.drawStoredFor = prev;
      }
    }
    if (steps_.SettleSimRecords) {
      const auto drawsV = d_.DB ? d_.DB->Changes().TableVersion("lottery_draws") : 0;
      const auto recordsV = d_.DB ? d_.DB->Changes().TableVersion("sim_bet_records") : 0;
      if (st.settledIssue != N || st.settledDraws != drawsV || st.settledRecords != recordsV) {
        if (auto e = steps_.SettleSimRecords(ctx, st.id, st.lotteryType); e && !ctx.Done()) {
          host.Log(fmt::format("自动投注: 结算失败（倍投档位/止盈基准可能不更新）id={} err={}", st.id, e.message()));
        } else if (!e) {
          st.settledIssue = N;
          st.settledDraws = drawsV;
          st.settledRecords = recordsV;
        }
      }
    }
  }
  // 11. Take-profit and stop-loss.
  auto [fire, reason] = risk_.shouldPauseByRisk(ctx, st.lotteryType, acc);
  if (fire) {
    stopBetRunner(st.id);
    pauseAccount(st.id, reason, true);
    host.Log(fmt::format("自动投注: 触发止盈止损已暂停 id={} issue={} reason={}", st.id, L, reason));
    host.RequestReloadAccounts();
    return PassEnd::Loop;
  }
  // 12. Done with this issue?
  if (N == st.handled) return PassEnd::Pass;
  // 13. Closed?
  if (ci.CloseTimeStamp <= 0) {
    reportClosed(host, st.id, L, N, ci.CloseTimeStamp, false, st.closedReported, st.missNamed);
    return PassEnd::Pass;
  }
  // The seconds to close as of now: the answer may have been read late, and the steps above
  // may have taken seconds. In the last `kLeaveMargin` no bet can leave any more.
  ci.CloseTimeStamp = secondsLeft(st.closeAt, ts_.SteadyNow());
  if (st.closeAt - ts_.SteadyNow() <= kLeaveMargin) {
    // A follow account has nothing to miss unless its sources bet.
    reportClosed(host, st.id, L, N, ci.CloseTimeStamp, !follow, st.closedReported, st.missNamed);
    return PassEnd::Pass;
  }
  // 14. Trigger mode and V.
  auto tmode = host.BetTriggerMode();
  int v = host.BetBeforeCloseSeconds();
  if (v < 1 || v > 120) v = 5;
  // 15. Local odds.
  if ((ci.CloseTimeStamp <= 120 || tmode == TriggerMode::Realtime) &&
      (!st.lastOddsRefresh || ts_.SteadyNow() - *st.lastOddsRefresh >= std::chrono::seconds(60))) {
    st.lastOddsRefresh = ts_.SteadyNow();
    refreshOdds(ctx, st);
    if (ctx.Done()) return PassEnd::Loop;
  }
  // 16. The timing gate.
  auto g = timingGate(ctx, st, ci, tmode, v, mode, L, N);
  if (g == PassEnd::Wait) {
    st.pending = Pending{ci, tmode, v, mode, L, N, follow, guarded};
    return PassEnd::Wait;
  }
  if (g == PassEnd::Loop) return PassEnd::Loop;
  if (ci.CloseTimeStamp <= 0) return PassEnd::Pass;
  // 17. The placer, after the guard once more: what was sent since the first pass of the issue
  // never reaches it.
  if (!follow && !guarded) {
    if (auto g = issueGuard(ctx, st, placer, L, N)) return *g;
  }
  return dispatch(ctx, st, mode, ci, L, N);
}

BetEngine::PassEnd BetEngine::resume(const Context& ctx, RunState& st) {
  auto p = std::move(*st.pending);
  st.pending.reset();
  if (ctx.Done()) return PassEnd::Loop;
  if (auto r = windowRecheck(ctx, st, p.ci, p.v, p.L, p.N)) return *r;
  auto g = gateRest(ctx, st, p.ci, p.tmode, p.v, p.mode, p.L, p.N);
  if (g == PassEnd::Loop) return PassEnd::Loop;
  if (p.ci.CloseTimeStamp <= 0) return PassEnd::Pass;
  if (!p.follow && !p.guarded) {
    if (auto g = issueGuard(ctx, st, placerFor(p.mode), p.L, p.N)) return *g;
  }
  return dispatch(ctx, st, p.mode, p.ci, p.L, p.N);
}

std::optional<BetEngine::PassEnd> BetEngine::issueGuard(const Context& ctx, RunState& st,
                                                        const std::shared_ptr<Placer>& placer, const std::string& L,
                                                        const std::string& N) {
  std::vector<std::string> planes = placer ? placer->RequiredPlanes(st.acc) : std::vector<std::string>{};
  auto g = guards_.hasAutoBetOrderForIssuePlanesE(ctx, st.id, st.lotteryType, L, planes);
  if (g.err) return PassEnd::Pass;
  if (g.value) {
    st.handled = N;
    return PassEnd::Pass;
  }
  return std::nullopt;
}

void BetEngine::refreshOdds(const Context& ctx, RunState& st) {
  if (!steps_.RefreshOdds || !d_.Accounts) return;
  auto fn = steps_.RefreshOdds;
  auto client = *st.client;
  auto base = st.base, lt = st.lotteryType, pan = st.pan;
  auto opts = st.opts;
  auto acc = st.acc;
  auto host = d_.Host;
  auto id = st.id;
  auto bg = life_;
  // The pass waits for the refresh, its end or the time limit, holding no worker meanwhile.
  struct Wait {
    std::mutex m;
    bool ready = false;
    fiber::Wake wake;
    void fire(bool done) {
      fiber::Wake w;
      {
        std::lock_guard lk(m);
        if (done) ready = true;
        w = wake;
      }
      if (w) w();
    }
  };
  auto wait = std::make_shared<Wait>();
  auto done = std::make_shared<Done>();
  {
    std::lock_guard lk(oddsMu_);
    std::erase_if(oddsDones_, [](const std::shared_ptr<Done>& x) {
      std::lock_guard l(x->mu);
      return x->closed;
    });
    oddsDones_.push_back(done);
  }
  sched_.Post([=] {
    auto counts = fn(bg, client, base, lt, pan, opts, acc);
    if (counts.MainErr && counts.SingleErr) {
      host->Log(fmt::format("自动投注: 自动刷新本地赔率失败 id={} err1={} err2={}（改用本地已保存赔率继续）", id,
                            counts.MainErr.message(), counts.SingleErr.message()));
    } else {
      host->Log(fmt::format("自动投注: 已自动刷新本地赔率 id={} 盘口={} main={}项 single13={}项（减少赔率已改变重投）", id,
                            pan, counts.MainErr ? 0 : counts.Main, counts.SingleErr ? 0 : counts.Single));
    }
    wait->fire(true);
    done->Close();
  }, true);  // the pass waits for it: ahead of the other passes
  std::optional<std::stop_callback<std::function<void()>>> onStop;
  fiber::Await([&](fiber::Wake wake) {
    {
      std::lock_guard lk(wait->m);
      wait->wake = wake;
      if (wait->ready) {
        wake();
        return;
      }
    }
    sched_.WakeAt(ts_.SteadyNow() + d_.OddsWait, [wait] { wait->fire(false); });
    onStop.emplace(ctx.token(), [wake] { wake(); });
  });
  onStop.reset();
  {
    std::lock_guard lk(wait->m);
    wait->wake = nullptr;
    if (wait->ready) return;
  }
  if (ctx.Done()) return;
  d_.Host->Log(fmt::format("自动投注: 自动刷新本地赔率超时 id={}（继续用本地已保存赔率）", st.id));
}

BetEngine::PassEnd BetEngine::timingGate(const Context& ctx, RunState& st, api::CurrentInstall& ci, TriggerMode mode,
                                         int v, const std::string& betMode, const std::string& L,
                                         const std::string& N) {
  // 1. The window wait: the pass goes on at the window, on the runner's loop, holding no
  // worker meanwhile. The time left is taken as it is, not in whole seconds rounded down: a
  // pass that reads a count of V+1 right after it asked waits for the window as ever. The
  // window is V before the close, or the latest moment past which a bet can still leave.
  const auto target = std::chrono::seconds(windowTargetSeconds(v));
  const auto left = st.closeAt - ts_.SteadyNow();
  if (mode == TriggerMode::Window && left > target) {
    if (left > target + std::chrono::seconds(10)) {
      ci.CloseTimeStamp = 0;
      return PassEnd::Pass;
    }
    // The window's seconds and 300 ms before the close, as reckoned from when the question left.
    const auto resumeAt = st.closeAt - target - std::chrono::milliseconds(300);
    if (resumeAt > ts_.SteadyNow()) {
      st.resumeAt = resumeAt;
      return PassEnd::Wait;
    }
    if (ctx.Done()) return PassEnd::Loop;
    if (auto r = windowRecheck(ctx, st, ci, v, L, N)) return *r;
  }
  return gateRest(ctx, st, ci, mode, v, betMode, L, N);
}

std::optional<BetEngine::PassEnd> BetEngine::windowRecheck(const Context& ctx, RunState& st,
                                                           api::CurrentInstall& ci, int v, const std::string& L,
                                                           const std::string& N) {
  auto& host = *d_.Host;
  auto stop = [&] {
    ci.CloseTimeStamp = 0;
    return PassEnd::Pass;
  };
  const auto askedAt = ts_.SteadyNow();
  auto r = api::GetCurrentInstall(*st.client, ctx, st.base, st.lotteryType, st.opts);
  if (r.err) return ctx.Done() ? PassEnd::Loop : stop();
  auto p = api::ParseCurrentInstallJSON(r.value.body);
  if (p.err) return stop();
  if (accounts::betResponseLooksSessionInvalid(r.value.body) || p.value.State == -2) {
    host.MarkSessionInvalid(ctx, "GetCurrentInstall 返回会话失效", st.acc);
    return PassEnd::Loop;
  }
  auto newIssue = std::string(TrimSpace(p.value.Installments));
  if (!newIssue.empty() && model::normalizeIssue(newIssue) != N) {
    host.Log(fmt::format("自动投注: 等待下单窗口期间已跨期 id={} 旧期号={} 新期号={}，本轮作废重新判定", st.id, L,
                         newIssue));
    return stop();
  }
  p.value.CloseTimeStamp = UsableCountdown(p.value.CloseTimeStamp);
  if (p.value.CloseTimeStamp < 1 || p.value.CloseTimeStamp > windowCountTaken(v)) return stop();
  ci = p.value;
  st.closeAt = askedAt + std::chrono::seconds(ci.CloseTimeStamp);
  ci.CloseTimeStamp = secondsLeft(st.closeAt, ts_.SteadyNow());
  if (st.closeAt - ts_.SteadyNow() <= kLeaveMargin) {
    const bool follow = model::IsFollowBetMode(model::ResolveBetMode(st.acc.BetMode).first);
    reportClosed(host, st.id, L, N, ci.CloseTimeStamp, !follow, st.closedReported, st.missNamed);
    return stop();
  }
  return std::nullopt;
}

BetEngine::PassEnd BetEngine::gateRest(const Context& ctx, RunState& st, api::CurrentInstall& ci, TriggerMode mode,
                                       int v, const std::string& betMode, const std::string& L,
                                       const std::string& N) {
  auto& host = *d_.Host;
  auto S = ci.CloseTimeStamp;
  auto stop = [&] {
    ci.CloseTimeStamp = 0;
    return PassEnd::Pass;
  };
  // 2. Proceed condition.
  const int target = windowTargetSeconds(v);
  if (!(S > 0 && (mode != TriggerMode::Window || windowCountTaken(v) >= S))) return stop();
  st.sendBy.reset();
  if (mode == TriggerMode::Window) {
    // The send window ends no later than the last moment a bet may leave: a bet after that is
    // stopped and named as missed, never as late.
    st.sendBy = st.closeAt - std::max<Nanos>(std::chrono::seconds(target) - kSendWindowSpan, kLeaveMargin);
  }
  if (mode == TriggerMode::Realtime) {
    // 3. The previous issue's orders must be settled first.
    if (steps_.PreviousIssueUnsettled) {
      auto prev = steps_.PreviousIssueUnsettled(ctx, st.id, st.lotteryType, L, st.acc.BetEnv);
      if (prev.ok() && prev.value.first) {
        if (st.waitLine != N) {
          host.Log(fmt::format("自动投注: 等上一期结算再下单 id={} 上一期={} 未结 本期={}（距封盘 {} 秒）", st.id,
                               prev.value.second, L, S));
          st.waitLine = N;
        }
        return stop();
      }
    }
    // 4. Too late to submit.
    if (S >= 1 && S <= 5) {
      if (st.tooLateLine != N) {
        host.Log(fmt::format("自动投注: 距封盘仅 {} 秒，放弃本期（来不及提交，避免站点回「已经关盘」）id={} issue={}", S,
                             st.id, L));
        host.BetMissed(st.id, L, fmt::format("距封盘仅 {} 秒，来不及提交", S));
        st.tooLateLine = N;
        st.missNamed = N;
      }
      return stop();
    }
  }
  // 5. The start line.
  if (st.startLine != N) {
    switch (mode) {
      case TriggerMode::Realtime:
        host.Log(fmt::format("自动投注: {} 下单时机=实时注单，本期开盘即下 id={} issue={}（距封盘 {} 秒）",
                             betModeLabelOf(betMode), st.id, L, S));
        break;
      case TriggerMode::Delay:
        host.Log(fmt::format("自动投注: 下单时机=延迟投注，检测到注单后 {} 秒下单 id={} issue={}（距封盘 {} 秒）", v,
                             st.id, L, S));
        break;
      default:
        host.Log(fmt::format("自动投注: 距封盘剩余 {} 秒（设置 {} 秒）开始下单 id={} issue={}", S, v, st.id, L));
    }
    st.startLine = N;
  }
  // 6. The delay gate of the runner's own modes.
  if (mode == TriggerMode::Delay && !model::IsFollowBetMode(betMode)) {
    auto D = betTriggerDelaySeconds(mode, v);
    if (D.count() > 0 &&
        !delay_.Allow("self", st.id, L, D, fmt::format("{} 本期", betModeLabelOf(betMode)))) {
      return stop();
    }
  }
  return PassEnd::Pass;
}

BetEngine::PassEnd BetEngine::dispatch(const Context& ctx, RunState& st, const std::string& mode,
                                       const api::CurrentInstall& ci, const std::string& L, const std::string& N) {
  auto& host = *d_.Host;
  auto placer = placerFor(mode);
  if (!placer) {
    host.Log(fmt::format("自动投注: 方式未实现 id={} mode={} issue={}", st.id, mode, L));
    st.handled = N;
    return PassEnd::Pass;
  }
  const bool follow = model::IsFollowBetMode(mode);
  if (follow) {
    auto interval = (ci.CloseTimeStamp >= 1 && ci.CloseTimeStamp <= 10) ? std::chrono::seconds(1)
                                                                          : std::chrono::seconds(5);
    auto now = ts_.SteadyNow();
    if (st.lastFollowCall && now - *st.lastFollowCall < interval) return PassEnd::Pass;
    st.lastFollowCall = now;
  }
  if (!dispatchGate_.Enter()) return PassEnd::Loop;
  Error err;
  {
    struct Leave {
      SendGate& g;
      ~Leave() { g.Leave(); }
    } leave{dispatchGate_};
    PlaceCall call{ctx, *st.client, st.base, st.lotteryType, st.pan, st.opts, st.acc, L, ci.CloseTimeStamp,
                   st.closeAt, st.sendBy};
    err = placer->PlaceOne(call);
  }
  if (follow) {
    if (err) {
      std::string_view label = mode == "mv_bet" ? "岚峪投注失败" : mode == "tg_bet" ? "TG投注失败" : "592会员投注失败";
      host.Log(fmt::format("自动投注: {} id={} issue={} err={}", label, st.id, L, err.message()));
    }
    return PassEnd::Pass;
  }
  // Only the current issue's count decides anything: the older ones go, so the map does not
  // grow by an issue every few minutes for as long as the runner runs.
  std::erase_if(st.failures, [&N](const auto& f) { return model::compareIssues(f.first, N) < 0; });
  auto& count = st.failures[N];
  if (mode == "ai_strategy") {
    if (!err) {
      st.handled = N;
    } else {
      host.Log(fmt::format("自动投注: AI预测失败 id={} issue={} err={}", st.id, L, err.message()));
      if (count < 12) {
        ++count;
      } else {
        st.handled = N;
      }
    }
    return PassEnd::Pass;
  }
  // The random plan, and any other placer of an issue's planes.
  if (err) {
    host.Log(fmt::format("自动投注: 随机投注失败 id={} issue={} err={}", st.id, L, err.message()));
    if (count < 12) {
      ++count;
      return PassEnd::Pass;
    }
  }
  auto done = guards_.requiredPlanesPlacedE(ctx, st.lotteryType, L, placer->RequiredPlanes(st.acc), st.acc);
  if (done.err) {
    host.Log(fmt::format("自动投注: 本期去重查询失败，本轮不锁期、下轮重试 id={} issue={} err={}", st.id, L,
                         done.err.message()));
    return PassEnd::Pass;
  }
  if (done.value) {
    st.handled = N;
  } else if (count >= 12) {
    host.Log(fmt::format("自动投注: 随机投注本期仍缺盘面（重试 {} 次后放弃）id={} issue={}", count, st.id, L));
    st.handled = N;
  } else {
    ++count;
  }
  return PassEnd::Pass;
}

void BetEngine::startBetStatsLoop() {
  std::lock_guard lk(statsMu_);
  if (statsCancel_) return;
  auto [ctx, cancel] = WithCancel(bg_);
  statsCancel_ = cancel;
  auto done = std::make_shared<Done>();
  statsDone_ = done;
  statsDones_.push_back(done);
  // The first tick at once, without the watchdog; then every 15 s with it.
  auto first = std::make_shared<bool>(true);
  LoopTask loop;
  loop.Period = std::chrono::seconds(15);
  loop.RunAtStart = true;
  loop.Stop = ctx.token();
  // The loop holds its context: its cancel reaches the loop only while the context lives.
  loop.Pass = [this, first, ctx = ctx] {
    (void)ctx;
    const bool watchdog = !*first;
    *first = false;
    try {
      d_.Host->RefreshBetStats();
      if (watchdog) ensureBetRunnersAlive();
    } catch (const std::exception& e) {
      // One failed tick must not end the loop: the watchdog has to run again.
      d_.Host->Log(fmt::format("数据统计循环 panic，已恢复: {}", e.what()));
    } catch (...) {
      d_.Host->Log("数据统计循环 panic，已恢复: unknown");
    }
    return LoopStep::Tick();
  };
  loop.End = [done] { done->Close(); };
  sched_.Start(std::move(loop));
}

void BetEngine::stopBetStatsLoop() {
  CancelFunc cancel;
  {
    std::lock_guard lk(statsMu_);
    cancel = std::move(statsCancel_);
    statsCancel_ = nullptr;
  }
  if (cancel) cancel();
}

void BetEngine::ensureBetRunnersAlive() {
  if (!d_.Accounts || !d_.Host->WindowReady()) return;
  {
    std::lock_guard lk(betRunMu_);
    auto now = ts_.SteadyNow();
    if (lastRunnerWatchdog_ && now - *lastRunnerWatchdog_ < std::chrono::seconds(10)) return;
    lastRunnerWatchdog_ = now;
  }
  auto list = d_.Accounts->List(bg_);
  if (list.err) return;
  for (const auto& a : list.value) {
    if (TrimSpace(a.BetStatus) != "running") continue;
    if (d_.Host->IsPausedByRiskOrSchedule(a.ID)) continue;
    if (TrimSpace(a.ConnectionStatus) != "connected") continue;
    if (betRunnerAlive(a.ID)) continue;
    d_.Host->Log(fmt::format("自动投注: 自检发现 id={} 账号={} 状态=投注中但投注协程已退出 → 自动重启投注", a.ID,
                             TrimSpace(a.Username)));
    startBetRunner(a.ID);
  }
}

}  // namespace vo28::betting
