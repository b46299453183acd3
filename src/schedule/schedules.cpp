#include "schedule/schedules.h"

#include <algorithm>
#include <condition_variable>
#include <set>

#include <fmt/format.h>

#include "betting/pause.h"
#include "betting/risk.h"
#include "core/format.h"
#include "core/timers.h"
#include "schedule/settings.h"

namespace vo28::schedule {

namespace {

constexpr auto kTickPeriod = std::chrono::seconds(20);

std::optional<long long> wholeNumber(std::string_view s) {
  s = TrimSpace(s);
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s.front() == '+' || s.front() == '-') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 9) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return neg ? -v : v;
}

std::string hhmmOf(const clock::Time& t) {
  auto c = clock::Beijing().ToCivil(t);
  return fmt::format("{:02d}:{:02d}", c.hour, c.minute);
}

// Today's Beijing date at the given time of day.
clock::Time todayAt(const clock::Time& t, int hour, int minute) {
  auto c = clock::Beijing().ToCivil(t);
  return clock::Beijing().FromCivil(c.year, c.month, c.day, hour, minute, 0);
}

bool contains(const std::vector<std::int64_t>& v, std::int64_t id) {
  return std::find(v.begin(), v.end(), id) != v.end();
}

void eraseID(std::vector<std::int64_t>& v, std::int64_t id) { v.erase(std::remove(v.begin(), v.end(), id), v.end()); }

// Runs `fn` on the UI thread and waits for its result; none when the context ended first (or
// the window dropped the closure). The result lives in the shared state, so a closure that
// runs after the wait gave up writes nothing that is gone.
template <class T, class F>
std::optional<T> runOnUIAndWait(Host& h, const Context& ctx, F fn) {
  struct State {
    std::mutex mu;
    std::condition_variable_any cv;
    std::optional<T> result;
  };
  auto st = std::make_shared<State>();
  h.PostUI([st, fn = std::move(fn)]() mutable {
    T v = fn();
    std::lock_guard lk(st->mu);
    st->result = std::move(v);
    st->cv.notify_all();
  });
  std::unique_lock lk(st->mu);
  auto tok = ctx.token();
  if (!st->cv.wait(lk, tok, [&] { return st->result.has_value(); })) return std::nullopt;
  return st->result;
}

}  // namespace

std::string normalizeHHMM(std::string_view text) {
  std::string s(TrimSpace(text));
  for (std::string::size_type p; (p = s.find("\xEF\xBC\x9A")) != std::string::npos;) s.replace(p, 3, ":");
  auto colon = s.find(':');
  if (colon == std::string::npos || s.find(':', colon + 1) != std::string::npos) return "";
  auto h = wholeNumber(std::string_view(s).substr(0, colon));
  auto m = wholeNumber(std::string_view(s).substr(colon + 1));
  if (!h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59) return "";
  return fmt::format("{:02d}:{:02d}", *h, *m);
}

std::optional<std::pair<int, int>> parseHHMM(std::string_view text) {
  auto s = TrimSpace(text);
  auto colon = s.find(':');
  if (colon == std::string_view::npos || s.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  auto h = wholeNumber(s.substr(0, colon));
  auto m = wholeNumber(s.substr(colon + 1));
  if (!h || !m) return std::nullopt;
  return std::pair<int, int>{static_cast<int>(*h), static_cast<int>(*m)};
}

bool timeReached(const clock::Time& t, std::string_view hhmm) { return hhmmOf(t) >= TrimSpace(hhmm); }

bool autoStartCatchUpAllowed(const clock::Time& t, std::string_view start, std::string_view stop, bool stopActive) {
  auto s = parseHHMM(start);
  if (!s) return false;
  const auto S = todayAt(t, s->first, s->second);
  if (stopActive) {
    auto p = parseHHMM(stop);
    if (!p) return false;
    const auto P = todayAt(t, p->first, p->second);
    if (S < P) return t < P;
  }
  return !(S.Add(std::chrono::hours(6)) < t);
}

bool autoStartRetryAllowed(const clock::Time& t, const clock::Time& S, std::string_view stop, bool stopActive) {
  if (S.Add(std::chrono::hours(6)) < t) return false;
  if (!stopActive) return true;
  auto p = parseHHMM(stop);
  if (!p) return false;
  // A stop at the start's own minute fired with it; an earlier time of day is the next day's.
  auto P = todayAt(S, p->first, p->second);
  if (P < S) P = P.Add(std::chrono::hours(24));
  return t < P;
}

CreditSession creditSessionAt(const clock::Time& t) {
  auto c = clock::Beijing().ToCivil(t);
  const int m = c.hour * 60 + c.minute;
  if (m < 6 * 60) return {false, todayAt(t, 6, 0), "交易中（06:00 封盘）"};
  if (m < 7 * 60) return {true, todayAt(t, 7, 0), "早盘封盘中（07:00 开盘）"};
  if (m < 19 * 60) return {false, todayAt(t, 19, 0), "交易中（19:00 封盘）"};
  if (m < 19 * 60 + 30) return {true, todayAt(t, 19, 30), "晚盘封盘中（19:30 开盘）"};
  // 06:00 of the next Beijing day (Beijing keeps no summer time).
  return {false, todayAt(t, 6, 0).Add(std::chrono::hours(24)), "交易中（次日 06:00 封盘）"};
}

clock::Time lastCreditOpenAt(const clock::Time& t) {
  const auto evening = todayAt(t, 19, 30);
  if (!(t < evening)) return evening;
  const auto morning = todayAt(t, 7, 0);
  if (t < morning) return evening.Add(-std::chrono::hours(24));
  return morning;
}

std::string formatCountdown(std::chrono::nanoseconds d) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (s < 0) s = 0;
  return fmt::format("{:02d}:{:02d}:{:02d}", s / 3600, (s / 60) % 60, s % 60);
}

// --- the engine ---

Schedules::Schedules(Deps d) : d_(d), bg_(Context::Background(*d.Time)) {}

Schedules::~Schedules() { Shutdown(); }

clock::Time Schedules::Now() const { return clock::Time::FromSys(d_.Time->WallNow()); }

void Schedules::startLoop(Loop& l, void (Schedules::*tick)(const Context&)) {
  std::lock_guard lk(l.mu);
  if (l.cancel) return;
  auto [ctx, cancel] = WithCancel(bg_);
  l.cancel = cancel;
  l.thread = std::jthread([this, ctx = ctx, tick](std::stop_token) {
    auto once = [&] {
      try {
        (this->*tick)(ctx);
      } catch (const std::exception& e) {
        d_.UI->Log(fmt::format("定时任务异常，已恢复: {}", e.what()));
      }
    };
    once();
    Ticker ticker(*d_.Time, kTickPeriod);
    while (ticker.Wait(ctx.token())) once();
  });
}

void Schedules::stopLoop(Loop& l) {
  std::jthread t;
  {
    std::lock_guard lk(l.mu);
    if (l.cancel) l.cancel();
    l.cancel = nullptr;
    t = std::move(l.thread);
  }
  if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  else if (t.joinable()) t.detach();
}

void Schedules::startAutoBetScheduleLoop() { startLoop(daily_, &Schedules::autoBetScheduleTick); }
void Schedules::stopAutoBetScheduleLoop() { stopLoop(daily_); }
void Schedules::startCreditScheduleLoop() { startLoop(credit_, &Schedules::creditScheduleTick); }
void Schedules::stopCreditScheduleLoop() { stopLoop(credit_); }

void Schedules::Shutdown() {
  stopAutoBetScheduleLoop();
  stopCreditScheduleLoop();
}

// --- daily start/stop ---

void Schedules::autoBetScheduleTick(const Context& ctx) {
  if (!d_.Settings || !d_.UI->WindowReady()) return;
  auto* s = d_.Settings;
  const auto t = Now();
  const std::string today = clock::FormatDate(t);
  const std::string yesterday = clock::FormatDate(t.Add(-std::chrono::hours(24)));
  const std::string now = hhmmOf(t);

  const bool startOn = settingBool(ctx, s, "auto_bet_start_on", false);
  const bool stopOn = settingBool(ctx, s, "auto_bet_stop_on", false);
  const std::string start = normalizeHHMM(settingString(ctx, s, "auto_bet_start_time"));
  const std::string stop = normalizeHHMM(settingString(ctx, s, "auto_bet_stop_time"));
  const std::string startFired = settingString(ctx, s, "auto_bet_start_fired_day");

  const bool stopActive = stopOn && !stop.empty();
  if (!skippedRestored_) restoreSkipped(ctx, t, startOn, stop, stopActive);
  bool startedAll = false;
  if (startOn && !start.empty() && timeReached(t, start) && startFired != today) {
    if (autoStartCatchUpAllowed(t, start, stop, stopActive)) {
      d_.UI->Log(fmt::format("定时投注: 已到开启时间 {}（当前 {}），自动开启投注", start, now));
      startedAll = true;
      const auto hm = parseHHMM(start);
      skippedDue_ = todayAt(t, hm->first, hm->second);
      auto counts = autoStartAllBetting(ctx);
      if (!counts) return;
      const StartCounts n = *counts;
      if (n.TotalRows == 0) {
        d_.UI->Log("定时投注: 账号列表尚未就绪，稍后重试自动开启");
      } else if (n.Started == 0 && n.NotConnected > 0) {
        ++autoSchedRetryLog_;
        if (autoSchedRetryLog_ == 1 || autoSchedRetryLog_ % 15 == 0) {
          d_.UI->Log(fmt::format("定时投注: 本次没能开启（{}/{} 个账号未连接），每 20 秒继续尝试，连上后会自动开启投注",
                                 n.NotConnected, n.TotalRows));
        }
      } else {
        setSettingString(ctx, s, "auto_bet_start_fired_day", today);
        d_.UI->Log(fmt::format("定时投注: 自动开启完成（新开启 {} 个，已在投注 {} 个）", n.Started, n.AlreadyRunning));
      }
    } else {
      setSettingString(ctx, s, "auto_bet_start_fired_day", today);
      if (stopOn && !stop.empty() && timeReached(t, stop)) {
        d_.UI->Log(fmt::format("定时投注: 开启时间 {} 已过（现在 {} 已到关闭时间 {}），今天不再自动开启", start, now, stop));
      } else {
        d_.UI->Log(fmt::format("定时投注: 开启时间 {} 已过（现在 {}，超过补开窗口），今天不再自动开启", start, now));
      }
    }
  }

  // The accounts a start passed over are started at the ticks between the starts for all
  // accounts, so no account is handed to both in one tick.
  if (!startOn && !skipped_.empty()) forgetSkipped();
  if (!startedAll) autoStartSkipped(ctx, t, stop, stopActive);

  if (stopOn && !stop.empty() && timeReached(t, stop)) {
    if (settingString(ctx, s, "auto_bet_stop_fired_day") == today) return;
    // With the daily start on, a stop belongs to a start that fired today or yesterday.
    if (startOn && startFired != today && startFired != yesterday) return;
    setSettingString(ctx, s, "auto_bet_stop_fired_day", today);
    // Whenever the stop fires (the first day's may follow the start at once), nothing the
    // start passed over starts after it.
    giveUpSkipped();
    d_.UI->Log(fmt::format("定时投注: 已到关闭时间 {}（当前 {}），自动关闭投注", stop, now));
    autoStopAllBetting(ctx, stop);
  }
}

std::optional<StartCounts> Schedules::autoStartAllBetting(const Context& ctx) {
  auto rows = runOnUIAndWait<std::vector<AccountRowRef>>(*d_.UI, ctx, [this, alive = std::weak_ptr<int>(alive_)] {
    return alive.lock() ? d_.UI->AccountRows() : std::vector<AccountRowRef>{};
  });
  if (!rows) return std::nullopt;
  StartCounts n;
  n.TotalRows = static_cast<int>(rows->size());
  skipped_.clear();
  skippedRestored_ = true;
  if (!d_.Accounts) {
    storeSkipped();
    return n;
  }
  std::vector<std::int64_t> start;
  for (const auto& row : *rows) {
    // Read before the account: a change made while it is read counts as one made after.
    const std::uint64_t changes = d_.Lists ? d_.Lists->changes(row.ID) : 0;
    auto acc = d_.Accounts->GetByID(ctx, row.ID);
    if (!acc.ok()) continue;
    if (TrimSpace(acc.value.BetStatus) == "running") {
      ++n.AlreadyRunning;
    } else if (TrimSpace(acc.value.ConnectionStatus) == "connected") {
      start.push_back(row.ID);
      ++n.Started;
    } else {
      d_.UI->Log(fmt::format("定时投注: 账号 {} 未连接，跳过（连上后会继续尝试自动开启）", TrimSpace(row.Username)));
      skipped_.push_back({row.ID, std::string(TrimSpace(row.Username)), changes});
      ++n.NotConnected;
    }
  }
  storeSkipped();
  if (!start.empty()) d_.UI->StartAccountsBetting(std::move(start));
  return n;
}

// skipped_ as the stored record; an account whose change count moved since it was read is
// left out (it leaves skipped_ at the next tick).
void Schedules::storeSkipped() {
  if (!d_.Lists) return;
  PausedEntry rec{clock::FormatDate(skippedDue_), skippedDue_.Unix(), {}};
  std::vector<std::uint64_t> changes;
  for (const auto& k : skipped_) {
    rec.IDs.push_back(k.ID);
    changes.push_back(k.Changes);
  }
  d_.Lists->setStartSkipped(rec, changes);
}

void Schedules::forgetSkipped() {
  skipped_.clear();
  if (d_.Lists) d_.Lists->clearStartSkipped();
}

// Once, at the first tick: the accounts that a start before the restart passed over are taken
// back while that start's retry window lasts, each with the change count read now (before the
// account, as at the start); any change made before the restart already took it out of the
// record. A record past its window, or one found with the daily start off, is dropped quietly.
void Schedules::restoreSkipped(const Context& ctx, const clock::Time& t, bool startOn, std::string_view stop,
                               bool stopActive) {
  if (!d_.Lists || !d_.Accounts) {
    skippedRestored_ = true;
    return;
  }
  const PausedEntry rec = d_.Lists->loadStartSkipped();
  const auto S = clock::Time::FromUnix(rec.At);
  if (rec.IDs.empty() || !startOn || rec.At <= 0 || !autoStartRetryAllowed(t, S, stop, stopActive)) {
    d_.Lists->clearStartSkipped();
    skippedRestored_ = true;
    return;
  }
  std::vector<Skipped> restored;
  std::vector<std::int64_t> gone;
  for (auto id : rec.IDs) {
    const std::uint64_t changes = d_.Lists->changes(id);
    auto acc = d_.Accounts->GetByID(ctx, id);
    if (!acc.ok()) {
      if (!acc.err.Is(db::ErrNoRows())) return;  // read again at the next tick
      gone.push_back(id);
      continue;
    }
    restored.push_back({id, std::string(TrimSpace(acc.value.Username)), changes});
  }
  if (!gone.empty()) d_.Lists->dropStartSkipped(gone);
  skipped_ = std::move(restored);
  skippedDue_ = S;
  skippedRestored_ = true;
}

void Schedules::giveUpSkipped() {
  if (skipped_.empty()) return;
  d_.UI->Log(fmt::format("定时投注: 补开时间已过，{} 个跳过的账号仍未连接，今天不再自动开启", skipped_.size()));
  forgetSkipped();
}

void Schedules::autoStartSkipped(const Context& ctx, const clock::Time& t, std::string_view stop, bool stopActive) {
  if (skipped_.empty() || !d_.Accounts) return;
  if (!autoStartRetryAllowed(t, skippedDue_, stop, stopActive)) return giveUpSkipped();
  std::vector<std::int64_t> start, settled;
  auto isSettled = [&](const Skipped& k) {
    if (ctx.Done()) return false;
    // From memory while the account's row is unchanged: these reads repeat every tick.
    auto acc = d_.Accounts->GetByIDCached(ctx, k.ID);
    if (!acc.ok()) return acc.err.Is(db::ErrNoRows());
    // Looked at after the read, so a change made while it was read is seen too.
    if (d_.Lists && d_.Lists->changes(k.ID) != k.Changes) {
      d_.UI->Log(fmt::format("定时投注: 账号 {} 跳过后已被另行开始、暂停或停止，不再自动开启", k.Username));
      return true;
    }
    // Running: started by someone else; whoever pauses it later is not undone here.
    if (TrimSpace(acc.value.BetStatus) == "running") return true;
    if (TrimSpace(acc.value.ConnectionStatus) != "connected") return false;
    d_.UI->Log(fmt::format("定时投注: 账号 {} 已连接，自动开启投注", k.Username));
    start.push_back(k.ID);
    return true;
  };
  std::erase_if(skipped_, [&](const Skipped& k) {
    if (!isSettled(k)) return false;
    settled.push_back(k.ID);
    return true;
  });
  if (!settled.empty() && d_.Lists) d_.Lists->dropStartSkipped(settled);
  if (!start.empty()) d_.UI->StartAccountsBetting(std::move(start));
}

// The rows are read on the UI thread; the pauses (each waits for its runner to end) run here,
// on the schedule's own task, so hundreds of accounts stopped at once never hold the window.
void Schedules::autoStopAllBetting(const Context& ctx, std::string_view stopTime) {
  const auto norm = normalizeHHMM(stopTime);
  const std::string reason = norm.empty() ? "定时关闭" : "定时关闭 " + norm;
  auto rows = runOnUIAndWait<std::vector<AccountRowRef>>(*d_.UI, ctx, [this, alive = std::weak_ptr<int>(alive_)] {
    return alive.lock() ? d_.UI->AccountRows() : std::vector<AccountRowRef>{};
  });
  if (!rows) return;
  std::vector<AccountRowRef> running;
  for (auto& r : *rows) {
    if (TrimSpace(r.BetStatus) == "running") running.push_back(std::move(r));
  }
  std::vector<std::int64_t> paused;
  if (!running.empty()) paused = d_.UI->PauseAccountsBetting(std::move(running), reason);
  if (!paused.empty() && d_.Lists) {
    d_.Lists->markScheduledPaused(paused);
    d_.UI->Log(fmt::format("定时投注: 已记入「等下次开盘恢复」名单（{} 个），开盘或到点开启时会自动继续", paused.size()));
  }
  d_.UI->Log(fmt::format("定时投注: 自动关闭完成（{}），共停止 {} 个账号", reason, paused.size()));
}

// --- market hours ---

bool Schedules::autoOpenBet(const Context& ctx) { return settingBool(ctx, d_.Settings, "credit_auto_open_bet", true); }

void Schedules::creditScheduleTick(const Context& ctx) {
  auto* s = d_.Settings;
  if (!s || !settingBool(ctx, s, "credit_schedule_on", false)) return;
  const auto t = Now();
  const auto sess = creditSessionAt(t);
  d_.UI->PostUI([h = d_.UI] { h->UpdateCreditHint(); });
  const std::string stored = settingString(ctx, s, "credit_session_closed");
  const char* state = sess.Closed ? "1" : "0";
  if (stored.empty()) {
    setSettingString(ctx, s, "credit_session_closed", state);
    d_.UI->Log(fmt::format("信用盘: 初始化市场状态 = {}", sess.Label));
    return;
  }
  const bool wasClosed = stored == "1";
  if (sess.Closed && !wasClosed) creditPauseAll(ctx, sess.Label);
  if (!sess.Closed && wasClosed) creditResumeAll(ctx, sess.Label);
  if (sess.Closed) {
    auto risk = d_.Lists ? d_.Lists->loadRiskPaused() : PausedEntry{};
    const auto steady = d_.Time->SteadyNow();
    if (!risk.IDs.empty() && (!riskNoticeAt_ || steady - *riskNoticeAt_ >= std::chrono::minutes(10))) {
      riskNoticeAt_ = steady;
      d_.UI->Log(fmt::format("信用盘: 有 {} 个账号因止盈/止损暂停，等下次开盘自动恢复（{}）", risk.IDs.size(), sess.Label));
    }
  } else {
    resumeRiskPausedAfterOpen(ctx);
  }
  setSettingString(ctx, s, "credit_session_closed", state);
}

void Schedules::creditPauseAll(const Context& ctx, const std::string& label) {
  if (!d_.Accounts || !d_.DB) return;
  auto list = d_.Accounts->List(ctx);
  if (!list.ok()) {
    d_.UI->Log(fmt::format("信用盘: 读取账号失败 {}", list.err.message()));
    return;
  }
  std::vector<std::int64_t> paused;
  for (const auto& a : list.value) {
    if (TrimSpace(a.BetStatus) != "running") continue;
    d_.UI->StopBetRunner(a.ID);
    if (auto r = d_.DB->Exec(ctx, "UPDATE accounts SET bet_status = 'paused' WHERE id = ?", {a.ID}); !r.ok()) {
      d_.UI->Log(fmt::format("信用盘: 暂停账号失败 id={} err={}", a.ID, r.err.message()));
      continue;
    }
    betting::setBetPauseReason(ctx, d_.Settings, a.ID, "封盘自动暂停");
    paused.push_back(a.ID);
    d_.UI->Log(fmt::format("信用盘: 封盘自动暂停投注 id={} 账号={}（{}）", a.ID, TrimSpace(a.Username), label));
  }
  if (d_.Lists) d_.Lists->update([&](PausedLists::All& l) { l.Closed = paused; });
  d_.UI->RequestReloadAccounts();
  if (!paused.empty()) d_.UI->Log(fmt::format("信用盘: {}，已暂停 {} 个账号", label, paused.size()));
}

Schedules::ResumeResult Schedules::resumeOne(const Context& ctx, std::int64_t id, std::string* username,
                                             std::string* err) {
  auto acc = d_.Accounts->GetByID(ctx, id);
  if (!acc.ok()) {
    if (acc.err.Is(db::ErrNoRows())) return ResumeResult::Gone;
    *err = acc.err.message();
    return ResumeResult::Failed;
  }
  const auto& a = acc.value;
  *username = std::string(TrimSpace(a.Username));
  if (TrimSpace(a.BetStatus) == "running") {
    betting::clearBetPauseReason(ctx, d_.Settings, id);
    return ResumeResult::Done;
  }
  // Betting resumes only on a live session: an account that is not connected stays listed and
  // resumes at a later tick once it is connected again.
  if (TrimSpace(a.ConnectionStatus) != "connected") return ResumeResult::NotConnected;
  if (auto r = d_.DB->Exec(ctx, "UPDATE accounts SET bet_status = 'running' WHERE id = ?", {id}); !r.ok()) {
    *err = r.err.message();
    return ResumeResult::Failed;
  }
  betting::clearBetPauseReason(ctx, d_.Settings, id);
  d_.UI->SetResumeBaselines(id, ParseCents(a.QuotaAmount), d_.UI->CurrentRealProfit(ctx, id));
  d_.UI->StartBetRunner(id);
  return ResumeResult::Done;
}

namespace {

// The candidates of a resume, each once, with the list its reason sends it back to.
struct Candidate {
  std::int64_t ID;
  int Reason;  // 0 closed, 1 risk, 2 scheduled
};

void addCandidate(std::vector<Candidate>& out, std::int64_t id, int reason) {
  if (id <= 0) return;
  for (auto& c : out) {
    if (c.ID == id) {
      c.Reason = std::max(c.Reason, reason);
      return;
    }
  }
  out.push_back({id, reason});
}

// Takes the id out of every list before its resume, so that a pause that lists it again
// while it resumes is kept; true when some list still held it (the operator's start, pause or
// end takes an account out of the lists, and such an account is not resumed).
bool takeOut(PausedLists* lists, std::int64_t id, PausedEntry* riskWas, PausedEntry* schedWas) {
  bool listed = false;
  lists->update([&](PausedLists::All& l) {
    *riskWas = l.Risk;
    *schedWas = l.Scheduled;
    listed = contains(l.Closed, id) || contains(l.Risk.IDs, id) || contains(l.Scheduled.IDs, id);
    eraseID(l.Closed, id);
    eraseID(l.Risk.IDs, id);
    eraseID(l.Scheduled.IDs, id);
  });
  return listed;
}

// A failed resume goes back to the list of its reason; an entry emptied meanwhile gets back
// the day and time it had, so the id stays due at the next tick.
void putBack(PausedLists* lists, std::int64_t id, int reason, const PausedEntry& riskWas, const PausedEntry& schedWas) {
  lists->update([&](PausedLists::All& l) {
    auto back = [&](PausedEntry& e, const PausedEntry& was) {
      if (e.IDs.empty()) {
        e.Day = was.Day;
        e.At = was.At;
      }
      if (!contains(e.IDs, id)) e.IDs.push_back(id);
    };
    if (reason == 0) {
      if (!contains(l.Closed, id)) l.Closed.push_back(id);
    } else if (reason == 2) {
      back(l.Scheduled, schedWas);
    } else {
      back(l.Risk, riskWas);
    }
  });
}

}  // namespace

void Schedules::forgetUnlisted(const PausedLists::All& all) {
  std::erase_if(waitingConnect_, [&](std::int64_t id) {
    return !contains(all.Closed, id) && !contains(all.Risk.IDs, id) && !contains(all.Scheduled.IDs, id);
  });
}

void Schedules::noteNotConnected(std::int64_t id, const std::string& username) {
  if (!waitingConnect_.insert(id).second) return;
  d_.UI->Log(fmt::format("信用盘: 账号={}(#{}) 未连接，暂不恢复投注（保留在待恢复名单，连接后自动恢复）", username, id));
}

void Schedules::creditResumeAll(const Context& ctx, const std::string& label) {
  if (!d_.Lists || !d_.Accounts || !d_.DB) return;
  auto all = d_.Lists->loadAll();
  forgetUnlisted(all);
  std::vector<Candidate> cands;
  for (auto id : all.Closed) addCandidate(cands, id, 0);
  for (auto id : all.Risk.IDs) addCandidate(cands, id, 1);
  for (auto id : all.Scheduled.IDs) addCandidate(cands, id, 2);
  if (cands.empty()) {
    d_.UI->Log(fmt::format("信用盘: {}，没有需要恢复的账号", label));
    return;
  }
  if (!autoOpenBet(ctx)) {
    d_.UI->Log(fmt::format("信用盘: {}，未勾选「开盘后自动下注」，{} 个账号保持暂停（可手动点开始投注）", label, cands.size()));
    return;
  }
  for (const auto& c : cands) {
    PausedEntry riskWas, schedWas;
    if (!takeOut(d_.Lists, c.ID, &riskWas, &schedWas)) continue;
    std::string name, err;
    switch (resumeOne(ctx, c.ID, &name, &err)) {
      case ResumeResult::Done:
        waitingConnect_.erase(c.ID);
        d_.UI->Log(fmt::format("信用盘: {}，已自动恢复投注 id={} 账号={}", label, c.ID, name));
        break;
      case ResumeResult::Gone:
        waitingConnect_.erase(c.ID);
        break;
      case ResumeResult::NotConnected:
        putBack(d_.Lists, c.ID, c.Reason, riskWas, schedWas);
        noteNotConnected(c.ID, name);
        break;
      case ResumeResult::Failed:
        d_.UI->Log(name.empty() ? fmt::format("信用盘: 读取账号失败 id={} err={}（保留在待恢复名单）", c.ID, err)
                                : fmt::format("信用盘: 恢复账号失败 id={} err={}（保留在待恢复名单）", c.ID, err));
        putBack(d_.Lists, c.ID, c.Reason, riskWas, schedWas);
        break;
    }
  }
  d_.UI->RequestReloadAccounts();
}

void Schedules::resumeRiskPausedAfterOpen(const Context& ctx) {
  if (!d_.Lists || !d_.Accounts || !d_.DB) return;
  if (!autoOpenBet(ctx)) return;
  auto all = d_.Lists->loadAll();
  if (all.Risk.IDs.empty() && all.Scheduled.IDs.empty() && all.Closed.empty()) return;
  const std::int64_t T = lastCreditOpenAt(Now()).Unix();
  auto due = [&](const PausedEntry& e) { return e.At <= 0 || e.At < T; };
  std::vector<std::int64_t> riskDue = due(all.Risk) ? all.Risk.IDs : std::vector<std::int64_t>{};
  std::vector<std::int64_t> schedDue = due(all.Scheduled) ? all.Scheduled.IDs : std::vector<std::int64_t>{};
  // An account that was said to wait for its connect is passed over quietly while it still
  // waits: no line every tick.
  forgetUnlisted(all);
  auto stillWaiting = [&](std::int64_t id) {
    if (!waitingConnect_.contains(id)) return false;
    auto a = d_.Accounts->GetByIDCached(ctx, id);
    return a.ok() && TrimSpace(a.value.ConnectionStatus) != "connected";
  };
  std::erase_if(all.Closed, stillWaiting);
  std::erase_if(riskDue, stillWaiting);
  std::erase_if(schedDue, stillWaiting);
  std::vector<Candidate> cands;
  for (auto id : all.Closed) addCandidate(cands, id, 0);
  for (auto id : riskDue) addCandidate(cands, id, 1);
  for (auto id : schedDue) addCandidate(cands, id, 2);
  if (cands.empty()) return;
  d_.UI->Log(fmt::format("信用盘: 开盘后恢复暂停账号（止盈/止损 {} 个 + 定时关闭 {} 个 + 封盘 {} 个），共 {} 个", riskDue.size(),
                         schedDue.size(), all.Closed.size(), cands.size()));
  static constexpr const char* kReason[] = {"封盘暂停", "止盈/止损暂停", "定时关闭暂停"};
  for (const auto& c : cands) {
    PausedEntry riskWas, schedWas;
    if (!takeOut(d_.Lists, c.ID, &riskWas, &schedWas)) continue;
    std::string name, err;
    switch (resumeOne(ctx, c.ID, &name, &err)) {
      case ResumeResult::Done:
        waitingConnect_.erase(c.ID);
        d_.UI->Log(fmt::format("信用盘: 已自动恢复投注（{}）id={} 账号={}", kReason[c.Reason], c.ID, name));
        break;
      case ResumeResult::Gone:
        waitingConnect_.erase(c.ID);
        break;
      case ResumeResult::NotConnected:
        putBack(d_.Lists, c.ID, c.Reason, riskWas, schedWas);
        noteNotConnected(c.ID, name);
        break;
      case ResumeResult::Failed:
        d_.UI->Log(name.empty() ? fmt::format("信用盘: 读取账号失败 id={} err={}（保留在待恢复名单，下轮重试）", c.ID, err)
                                : fmt::format("信用盘: 恢复账号失败 id={} err={}（保留在待恢复名单，下轮重试）", c.ID, err));
        putBack(d_.Lists, c.ID, c.Reason, riskWas, schedWas);
        break;
    }
  }
  d_.UI->RequestReloadAccounts();
}

}  // namespace vo28::schedule
