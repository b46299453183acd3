// The session guard: a lost session marks the account, stops its bet runner and schedules
// one silent reconnect, within a 5-minute window and a limit of 3 failures in a row.
#include "accounts/engine.h"
#include "core/format.h"
#include "db/db.h"

namespace vo28::accounts {

using namespace std::chrono_literals;

bool Engine::markDisconnected(const Context& ctx, std::int64_t id) {
  {
    std::lock_guard lk(sessionInvalidMu_);
    auto now = ts_.SteadyNow();
    auto it = sessionInvalidAt_.find(id);
    if (it != sessionInvalidAt_.end() && now - it->second < kSessionMarkWindow) return false;
    sessionInvalidAt_[id] = now;
  }
  // The stored session stays for the reconnect, and the bet status too, so that a
  // successful reconnect resumes betting. The owed reconnect is stored first: a program
  // killed before it runs finds it at the next start.
  setReconnectPending(ctx, id, true);
  (void)setConnectionStatus(ctx, id, "disconnected");
  return true;
}

void Engine::setReconnectPending(const Context& ctx, std::int64_t id, bool pending) {
  if (!deps_ || id <= 0) return;
  const std::string key = fmt::format("{}{}", kReconnectPendingPrefix, id);
  if (!pending) {
    // Most connects owe nothing: a cached read spares them the write.
    auto cur = deps_->AppSettings.Get(ctx, key);
    if (cur.ok() && TrimSpace(cur.value).empty()) return;
  }
  if (auto err = deps_->AppSettings.Set(ctx, key, pending ? "1" : "")) {
    logf("自动重连: 保存待重连标记失败 id={} err={}", id, err.message());
  }
}

void Engine::reconnectNow(std::int64_t id, std::uint64_t era) {
  postGuarded([this, id, era] {
    {
      // The operator disconnected the account meanwhile: it stays disconnected.
      std::unique_lock lk(reconnectMu_);
      if (reconnectEra_[id] != era) {
        lk.unlock();
        logf("自动重连: 账号 #{} 已手动断开，取消自动重连", id);
        return;
      }
    }
    auto row = host_.accountRowByID(id);
    if (!row) return;  // deleted meanwhile
    host_.setAccountRowStatus(id, "重连中…");
    startConnect(*row, row->LotteryType, true);
  });
}

void Engine::resumeLapsedSessions(const Context& ctx) {
  if (!deps_ || !host_.windowExists()) return;
  const std::string lo(kReconnectPendingPrefix);
  std::string hi = lo;
  hi.back() = static_cast<char>(hi.back() + 1);
  auto rows = deps_->DB->Query(ctx, "SELECT key FROM app_settings WHERE key >= ? AND key < ? AND TRIM(value) <> ''",
                               {lo, hi});
  if (!rows.ok()) {
    logf("自动重连: 读取待重连账号失败 err={}", rows.err.message());
    return;
  }
  std::vector<std::int64_t> ids;
  while (rows.value.Next()) {
    const std::string key = rows.value.Text(0);
    try {
      ids.push_back(std::stoll(key.substr(lo.size())));
    } catch (...) {
    }
  }
  if (auto err = rows.value.Err()) {
    logf("自动重连: 读取待重连账号失败 err={}", err.message());
    return;
  }
  for (auto id : ids) {
    auto a = deps_->Accounts.GetByID(ctx, id);
    if (!a.ok()) {
      if (a.err.Is(db::ErrNoRows())) setReconnectPending(ctx, id, false);
      continue;
    }
    // A connected account is resumed as connected; one without a kept session has nothing to
    // try: the mark goes.
    if (TrimSpace(a.value.ConnectionStatus) == "connected" || storedSessionCookie(a.value).empty()) {
      setReconnectPending(ctx, id, false);
      continue;
    }
    const std::string username(TrimSpace(a.value.Username));
    std::uint64_t era = 0;
    {
      std::lock_guard lk(reconnectMu_);
      reconnectLastAt_[id] = ts_.SteadyNow();
      era = reconnectEra_[id];
    }
    logf("自动重连: 账号={}(#{}) 上次退出前掉线未及重连，启动后用保存的会话重连一次（不弹验证码）", username, id);
    reconnectNow(id, era);
  }
}

bool Engine::afterSessionMarked(std::int64_t id, const std::string& username, const std::string& reason) {
  host_.stopBetRunner(id);
  host_.requestReloadAccountsDebounced();
  return scheduleSessionReconnect(id, username, reason);
}

void Engine::markAccountSessionInvalid(const Context& ctx, const std::string& reason, const model::Account& a) {
  if (!deps_ || a.ID == 0) return;
  if (!markDisconnected(ctx, a.ID)) return;
  afterSessionMarked(a.ID, std::string(TrimSpace(a.Username)), std::string(TrimSpace(reason)));
}

Engine::PollerMark Engine::markPollerSessionInvalid(const Context& ctx, std::int64_t id, std::uint64_t gen,
                                                    std::uint64_t epoch) {
  // Under the session-write lock, so that a connect storing a new session meanwhile is either
  // seen here (this poller is then stale) or writes its "connected" after this mark.
  std::lock_guard lk(sessionWriteMu_);
  bool sameSession = false;
  {
    std::lock_guard l2(mu_);
    sameSession = sessionEpoch_[id] == epoch;
  }
  if (!sameSession || !isCurrentPoller(id, gen)) return PollerMark::Stale;
  return markDisconnected(ctx, id) ? PollerMark::Marked : PollerMark::AlreadyMarked;
}

bool Engine::scheduleSessionReconnect(std::int64_t id, const std::string& username, const std::string& reason) {
  if (!host_.windowExists() || id <= 0) return true;
  int failures = 0;
  std::uint64_t era = 0;
  {
    std::lock_guard lk(reconnectMu_);
    auto now = ts_.SteadyNow();
    era = reconnectEra_[id];
    failures = reconnectFailures_[id];
    if (failures >= kReconnectFailLimit) {
      // No reconnect comes any more: said at once, then at most once per window.
      auto it = manualOnly_.find(id);
      if (it != manualOnly_.end() && now - it->second < kReconnectWindow) return false;
      manualOnly_[id] = now;
    } else {
      auto it = reconnectLastAt_.find(id);
      if (it != reconnectLastAt_.end() && now - it->second < kReconnectWindow) return true;
      reconnectLastAt_[id] = now;
    }
  }
  if (failures >= kReconnectFailLimit) {
    logf("自动重连: 账号={}(#{}) 已连续失败 {} 次，停止自动重连（检查代理/是否多地登录）", username, id, failures);
    host_.setAccountRowStatus(id, std::string(kManualConnectText));
    // Given up: the next start leaves it to the operator too.
    setReconnectPending(Context::Background(ts_), id, false);
    return false;
  }
  logf("自动重连: 账号={}(#{}) 因「{}」掉线，{} 后自动重连（Cookie 有效则免验证码）", username, id, reason,
       FormatDuration(kReconnectDelay));
  schedule(kReconnectDelay, [this, id, era] {
    if (!host_.windowExists()) return;
    reconnectNow(id, era);
  });
  return true;
}

void Engine::noteSessionReconnectResult(std::int64_t id, bool success) {
  if (id < 1) return;
  std::lock_guard lk(reconnectMu_);
  if (success) {
    reconnectFailures_.erase(id);
    reconnectLastAt_.erase(id);
    manualOnly_.erase(id);
  } else {
    ++reconnectFailures_[id];
  }
}

bool Engine::needsManualConnect(std::int64_t id) {
  std::lock_guard lk(reconnectMu_);
  return manualOnly_.contains(id);
}

void Engine::forgetManualConnect(std::int64_t id) {
  std::lock_guard lk(reconnectMu_);
  manualOnly_.erase(id);
  ++reconnectEra_[id];
}

}  // namespace vo28::accounts
