// The session guard: a lost session marks the account, stops its bet runner and schedules
// one silent reconnect, within a 5-minute window and a limit of 3 failures in a row.
#include "accounts/engine.h"
#include "core/format.h"

namespace vo28::accounts {

void Engine::markAccountSessionInvalid(const Context& ctx, const std::string& reason, const model::Account& a) {
  if (!deps_ || a.ID == 0) return;
  {
    std::lock_guard lk(sessionInvalidMu_);
    auto now = ts_.SteadyNow();
    auto it = sessionInvalidAt_.find(a.ID);
    if (it != sessionInvalidAt_.end() && now - it->second < kSessionMarkWindow) return;
    sessionInvalidAt_[a.ID] = now;
  }
  // The stored session stays for the reconnect, and the bet status too, so that a
  // successful reconnect resumes betting.
  (void)setConnectionStatus(ctx, a.ID, "disconnected");
  host_.stopBetRunner(a.ID);
  host_.requestReloadAccountsDebounced();
  scheduleSessionReconnect(a.ID, std::string(TrimSpace(a.Username)), std::string(TrimSpace(reason)));
}

void Engine::scheduleSessionReconnect(std::int64_t id, const std::string& username, const std::string& reason) {
  if (!host_.windowExists() || id <= 0) return;
  int failures = 0;
  {
    std::lock_guard lk(reconnectMu_);
    auto now = ts_.SteadyNow();
    auto it = reconnectLastAt_.find(id);
    if (it != reconnectLastAt_.end() && now - it->second < kReconnectWindow) return;
    failures = reconnectFailures_[id];
    if (failures < kReconnectFailLimit) reconnectLastAt_[id] = now;
  }
  if (failures >= kReconnectFailLimit) {
    logf("自动重连: 账号={}(#{}) 已连续失败 {} 次，停止自动重连（检查代理/是否多地登录）", username, id, failures);
    return;
  }
  logf("自动重连: 账号={}(#{}) 因「{}」掉线，{} 后自动重连（Cookie 有效则免验证码）", username, id, reason,
       FormatDuration(kReconnectDelay));
  schedule(kReconnectDelay, [this, id] {
    if (!host_.windowExists()) return;
    postGuarded([this, id] {
      auto row = host_.accountRowByID(id);
      if (!row) return;  // deleted meanwhile
      host_.setAccountRowStatus(id, "重连中…");
      startConnect(*row, row->LotteryType, true);
    });
  });
}

void Engine::noteSessionReconnectResult(std::int64_t id, bool success) {
  if (id < 1) return;
  std::lock_guard lk(reconnectMu_);
  if (success) {
    reconnectFailures_.erase(id);
    reconnectLastAt_.erase(id);
  } else {
    ++reconnectFailures_[id];
  }
}

}  // namespace vo28::accounts
