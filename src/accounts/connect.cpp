// Connecting and disconnecting accounts, and the retries after a site block.
#include <vector>

#include "accounts/captcha.h"
#include "accounts/engine.h"
#include "api/login_answer.h"
#include "api/member_login.h"
#include "api/placebet.h"
#include "api/secret_mask.h"
#include "core/format.h"
#include "db/db.h"

namespace vo28::accounts {

using namespace std::chrono_literals;

namespace {

// "a=1; b=2" as ordered (name, value) pairs; parts without a name are dropped.
std::vector<std::pair<std::string, std::string>> cookiePairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string norm = api::normalizeCookieHeader(text);
  std::string_view t = norm;
  while (!t.empty()) {
    auto semi = t.find(';');
    auto part = TrimSpace(t.substr(0, semi));
    t = semi == std::string_view::npos ? std::string_view() : t.substr(semi + 1);
    auto eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    auto name = TrimSpace(part.substr(0, eq));
    if (name.empty()) continue;
    out.emplace_back(std::string(name), std::string(TrimSpace(part.substr(eq + 1))));
  }
  return out;
}

std::string joinPairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [n, v] : pairs) {
    if (!out.empty()) out += "; ";
    out += n + "=" + v;
  }
  return out;
}

// The stored browser cookie with the jar's cookies merged in by name: a cookie the jar never
// saw (a pasted clearance cookie) stays.
std::string mergeCookies(std::string_view stored, std::string_view jar) {
  auto merged = cookiePairs(stored);
  for (auto& [name, value] : cookiePairs(jar)) {
    bool found = false;
    for (auto& [n, v] : merged) {
      if (n == name) {
        v = value;
        found = true;
      }
    }
    if (!found) merged.emplace_back(name, value);
  }
  return joinPairs(merged);
}

// Puts a stored session into the client's jar, so that every later request of this client
// (the handicap switch, the poller) carries it without a Cookie option.
void seedJar(const api::Client& c, const std::string& base, std::string_view cookieText) {
  if (!c.httpClient || !c.httpClient->jar) return;
  auto u = api::ParseURL(base + "/");
  if (u.err) return;
  for (const auto& [n, v] : cookiePairs(cookieText)) c.httpClient->jar->SetCookies(u.value, {n + "=" + v + "; Path=/"});
}

std::string statusOrNil(const Result<api::Response>& r) {
  return r.err && r.value.status == 0 ? std::string("nil") : std::to_string(r.value.status);
}

}  // namespace

std::string mergeBrowserCookie(std::string_view stored, std::string_view jar) { return mergeCookies(stored, jar); }

void Engine::startConnect(const AccountRow& row, const std::string& lotteryType, bool silent) {
  host_.goTask(
      [this, row, lotteryType, silent](std::stop_token st) { connectAccountRun(lotteryType, silent, row, st); });
}

void Engine::connectAccountRun(const std::string& lotteryType, bool silent, const AccountRow& row,
                               std::stop_token stop) {
  // A silent reconnect must never open a dialog; only this run is silent, not the others.
  std::optional<SilentCaptchaScope> quiet;
  if (silent) quiet.emplace();

  const std::int64_t id = row.ID;
  const std::string username(TrimSpace(row.Username));
  auto baseOpt = siteBase(row.URL);
  if (!baseOpt) {
    host_.setAccountRowStatus(id, "连接失败");
    return;
  }
  const std::string base = *baseOpt;
  const std::string referer = base + "/";
  // A connect has no cancel of its own; only the window's shutdown ends its requests.
  auto [ctx, cancel] = WithCancel(Context::Background(ts_));
  std::stop_callback onStop(stop, cancel);

  // The account is read once for both its client and its stored session: a failed read ends
  // the connect (an account behind a proxy must never try the direct route).
  if (!deps_) {
    host_.setAccountRowStatus(id, "连接失败");
    logf("连接失败: {}", "账号库未就绪");
    return;
  }
  auto stored = deps_->Accounts.GetByID(ctx, id);
  if (!stored.ok()) {
    host_.setAccountRowStatus(id, "连接失败");
    logf("连接失败: 读取账号失败 id={} err={}", id, stored.err.message());
    return;
  }
  api::Client client = siteClient(stored.value);
  logf("开始连接: username={} url={} lotteryType={} pan={}", username, base, lotteryType, row.Pan);
  const std::string cookieText = storedSessionCookie(stored.value);

  api::RequestOptions loginOpts{cookieText, std::string(api::defaultUserAgent), referer, base};
  auto login = api::LoginWithAutoCaptcha(client, ctx, base, username, row.Password, lotteryType, loginOpts);
  if (login.err) {
    host_.setAccountRowStatus(id, "连接失败");
    noteSessionReconnectResult(id, false);
    if (login.err.As<api::BlockedError>()) {
      logf("连接失败(站点拦截): {}", login.err.message());
      scheduleConnectRetry(id, username);
    } else {
      logf("连接失败: {}", login.err.message());
    }
    return;
  }
  const bool reuse = login.value.Code == api::kCookieReuseOK;
  const std::string answer = login.value.Resp ? login.value.Resp->body : std::string();
  if (reuse) {
    logf("连接: 复用本地 Cookie（未走登录页、未打码）");
    seedJar(client, base, cookieText);
  } else {
    logf("验证码识别结果: {}", login.value.Code);
    logf("登录响应: {}", api::MaskSecret(answer));
    logf("登录成功: username={}", username);
    if (api::LoginNeedsPasswordChange(answer)) {
      host_.setAccountRowStatus(id, "需改密码");
      logf("登录受限: 站点要求先修改密码，已跳过轮询；请在浏览器改密后更新账号密码再连接");
      host_.msgBoxOnUI("需要修改密码",
                       "站点要求该账号先修改密码才能查询/投注。\n\n请用浏览器登录 " + base +
                           " → 按提示修改密码 → 回到本软件更新账号密码后重新连接。",
                       MsgIcon::Warning);
      return;
    }
  }

  resetConnectRetry(id);
  noteSessionReconnectResult(id, true);

  const std::string logoutID(TrimSpace(api::ParseMemberLogoutID(answer)));
  if (!logoutID.empty()) logf("解析登出 id: {}", api::MaskSecret(logoutID));
  std::string pan = ToUpperASCII(TrimSpace(row.Pan));
  if (pan.empty()) pan = "A";

  auto [token, cfbm] = client.ExtractCookieFields(base);
  logf("Cookie提取: token={} __cf_bm={}", api::MaskSecret(token), api::MaskSecret(cfbm));
  const std::string all = client.AllCookies(base);
  if (!TrimSpace(all).empty()) {
    if (auto err = writeBrowserCookie(ctx, id, mergeCookies(stored.value.BrowserCookie, all))) {
      logf("全量Cookie入库失败: id={} err={}", id, err.message());
    }
  }

  Error saveErr;
  {
    std::lock_guard lk(sessionWriteMu_);
    auto keepOrSet = [reuse](const std::string& v) -> std::optional<std::string> {
      if (reuse && TrimSpace(v).empty()) return std::nullopt;
      return v;
    };
    saveErr = writeSession(ctx, id, keepOrSet(token), keepOrSet(cfbm), keepOrSet(logoutID));
    std::lock_guard l2(mu_);
    ++sessionEpoch_[id];
  }
  if (saveErr) {
    logf("Cookie入库失败: id={} err={}", id, saveErr.message());
  } else {
    logf("Cookie已写入数据库: id={}", id);
    if (auto err = setConnectionStatus(ctx, id, "connected")) {
      logf("连接状态入库失败: id={} err={}", id, err.message());
    } else {
      setReconnectPending(ctx, id, false);  // stored connected: the next start resumes it so
    }
    host_.requestReloadAccountsDebounced();
    host_.goTask([this, id, username, lotteryType, rowPan = row.Pan](std::stop_token st) {
      auto [octx, cancel] = WithTimeout(Context::Background(ts_), 40s);
      std::stop_callback onStop(st, cancel);
      host_.autoSyncAccountOdds(octx, id, username, lotteryType, rowPan);
      cancel();
    });
  }

  // The handicap switch and the poller send through the jar, which holds the session.
  api::RequestOptions opts{"", std::string(api::defaultUserAgent), referer, base};
  auto page = api::OpenPlaceBetIndex(client, ctx, base, lotteryType, pan, opts);
  if (page.err) {
    logf("盘口切换失败: username={} pan={} err={}", username, pan, page.err.message());
  } else {
    logf("盘口切换成功: username={} pan={} status={}", username, pan, statusOrNil(page));
  }

  startQueryPolling(id, username, lotteryType, pan, client, base, opts);

  auto again = deps_->Accounts.GetByID(ctx, id);
  if (again.ok() && TrimSpace(again.value.BetStatus) == "running" && !host_.betRunnerAlive(id)) {
    logf("重连成功: 恢复该账号的自动投注 id={} 账号={}", id, username);
    host_.startBetRunner(id);
  }
}

void Engine::scheduleConnectRetry(std::int64_t id, const std::string& username) {
  if (!host_.windowExists()) return;
  int before = 0, n = 0;
  {
    std::lock_guard lk(connectRetryMu_);
    before = connectRetry_[id];
    n = before + 1;
    connectRetry_[id] = n;
  }
  if (n > kRetryLimit) {
    logf("连接失败: 账号={}(#{}) 已自动重试 {} 次仍未通过站点校验（检查账号「代理」/「浏览器Cookie」设置）", username, id,
         kRetryLimit);
    return;
  }
  Nanos delay = before == 0 ? Nanos(10s) : before == 1 ? Nanos(30s) : Nanos(60s);
  logf("连接失败: 账号={}(#{}) 将在 {} 后自动重试（第 {}/{} 次）", username, id, FormatDuration(delay), n, kRetryLimit);
  schedule(delay, [this, id] {
    if (!host_.windowExists()) return;
    postGuarded([this, id] { host_.connectAccountRowByID(id); });
  });
}

void Engine::resetConnectRetry(std::int64_t id) {
  std::lock_guard lk(connectRetryMu_);
  connectRetry_.erase(id);
}

void Engine::disconnectAccount(std::int64_t id, const std::string& username) {
  if (!deps_) return;
  auto ctx = Context::Background(ts_);
  auto a = deps_->Accounts.GetByID(ctx, id);
  if (!a.ok()) logf("断开: 读取账号失败 id={} err={}", id, a.err.message());
  stopPolling(id);
  host_.stopBetRunner(id);
  (void)deps_->AppSettings.Set(ctx, "bet_pause_reason:" + std::to_string(id), "");
  forgetManualConnect(id);
  setReconnectPending(ctx, id, false);
  if (a.ok()) {
    host_.goTask([this, acc = a.value](std::stop_token st) { memberLogoutAsync(acc, st); });
  }
  if (auto err = setConnectionStatus(ctx, id, "disconnected")) {
    logf("断开写入状态失败: id={} err={}", id, err.message());
    host_.messageBox("错误", err.message(), MsgIcon::Error);
    return;
  }
  if (auto err = deps_->DB->Exec(ctx, "UPDATE accounts SET bet_status = 'idle' WHERE id = ?", {id}).err) {
    logf("断开重置投注状态失败: id={} err={}", id, err.message());
  }
  Error err;
  {
    std::lock_guard lk(sessionWriteMu_);
    err = clearSession(ctx, id);
    std::lock_guard l2(mu_);
    ++sessionEpoch_[id];
  }
  if (err) {
    logf("断开清空 Cookie 失败: id={} err={}", id, err.message());
    host_.messageBox("错误", err.message(), MsgIcon::Error);
    return;
  }
  logf("断开账号: id={} username={}", id, username);
  host_.requestReloadAccountsDebounced();
}

void Engine::memberLogoutAsync(const model::Account& a, std::stop_token stop) {
  if (a.ID <= 0) return;
  auto base = siteBase(a.URL);
  if (!base) return;
  const std::string cookie = api::CookieHeader(a.Token, a.CFBM);
  if (TrimSpace(cookie).empty()) return;
  auto logoutID = TrimSpace(a.MemberLogoutID);
  if (logoutID.empty()) {
    logf("断开: 无登出 id，跳过 GET /Member/Logout（仅清本地）");
    return;
  }
  auto [ctx, cancel] = WithCancel(Context::Background(ts_));
  std::stop_callback onStop(stop, cancel);
  auto r = api::MemberLogout(siteClient(a), ctx, *base, logoutID, siteRequestOptions(*base, cookie));
  cancel();
  if (r.err) {
    logf("服务端登出失败: id={} err={}", a.ID, r.err.message());
    return;
  }
  logf("服务端登出: id={} http={} body.len={}", a.ID, r.value.status, r.value.body.size());
}

}  // namespace vo28::accounts
