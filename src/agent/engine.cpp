/*
 * Runs the agent back-office side: storing and loading agent sessions, logging in, syncing the
 * member list, and logging in again when a sync finds the session invalid. Long work runs through
 * host_.goTask under a TaskContext. Results return through postGuarded, which posts to the UI
 * wrapped in life_'s guard. The current agent account id lives in AppSettings and is cached in
 * currentCopy_. Session JSON lives on the AgentAccounts row, with the older "agent_session"
 * setting as fallback.
 */
#include "agent/engine.h"

#include <charconv>
#include <thread>

#include "accounts/captcha.h"
#include "agent/members.h"
#include "api/http_client.h"
#include "api/secret_mask.h"
#include "api/site_request.h"
#include "clock/clock.h"
#include "core/format.h"
#include "core/timers.h"
#include "platform/paths.h"

namespace vo28::agent {

namespace {

std::string trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

// A context for a background task: ends at `d`, or when the task is asked to stop.
struct TaskContext {
  // The stop callback cancels the timeout context when the task's stop token fires, and the
  // destructor cancels it when the task returns.
  TaskContext(TimeSource& ts, Nanos d, std::stop_token st)
      : pair(WithTimeout(Context::Background(ts), d)), cb(std::move(st), StopFn{pair.second}) {}
  ~TaskContext() { pair.second(); }
  const Context& ctx() const { return pair.first; }
  struct StopFn {
    CancelFunc f;
    void operator()() const { f(); }
  };
  // pair must stay declared before cb, because cb's initializer reads pair.second.
  std::pair<Context, CancelFunc> pair;
  std::stop_callback<StopFn> cb;
};

std::string cutBody(std::string_view body) {
  std::string t = trimmed(body);
  // Keeps 120 bytes, then backs up while byte n is a UTF-8 continuation byte. If a 3-byte
  // character spans bytes 119 to 121, the cut falls at 119.
  if (t.size() <= 120) return t;
  std::size_t n = 120;
  while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;  // whole characters
  return t.substr(0, n) + "…";
}

}  // namespace

const Error& errAgentSessionInvalid() {
  // One static instance, so the Wrap in fetchMembers and the Is test in syncTask refer to the same
  // error.
  static const Error e = Error::New("代理会话失效");
  return e;
}

api::AgentForm urlValuesForAgentMembers(int page, std::string_view agent_id) {
  // Page counting starts at 1, and each page asks for 15 rows.
  return {{"page", std::to_string(page)}, {"rows", "15"},        {"agentId", std::string(agent_id)},
          {"lv", "12"},                   {"isChild", "1"},      {"loginId", ""},
          {"LimitType", ""},              {"status", ""},        {"orderBy", "CreateDate"},
          {"order", "DESC"},              {"seachBy", "LoginId"}};
}


Engine::Engine(Host& host, bootstrap::Deps* deps, TimeSource& ts, EngineOptions opts)
    : host_(host), deps_(deps), ts_(ts), opts_(std::move(opts)), life_(ts) {}

Engine::~Engine() {
  // Stops the sync loop and cancels timers before ending life_.
  shutdown();
  life_.end();
}

void Engine::shutdown() {
  stopAutoSyncLoop();
  life_.cancelTimers();
}

void Engine::postGuarded(std::function<void()> fn) { host_.postUI(life_.guard(std::move(fn))); }

void Engine::schedule(Nanos after, std::function<void()> fn) { life_.schedule(after, std::move(fn)); }

// Returns true at most once per interval per key and records the time only then. With a 120 s
// interval, calls at 0, 60 and 130 s give true, false, true.
bool Engine::logLimited(const std::string& key, Nanos interval) {
  std::lock_guard lk(gateMu_);
  auto now = ts_.SteadyNow();
  auto it = gates_.find(key);
  if (it != gates_.end() && now - it->second < interval) return false;
  gates_[key] = now;
  return true;
}

// --- session store ---

api::AgentSession Engine::sessionFromJSON(std::string_view text) {
  // Blank or unparseable JSON gives an empty session, whose blank UID callers treat as no session.
  if (TrimSpace(text).empty()) return {};
  auto r = api::ParseAgentSession(text);
  if (!r.ok()) return {};
  return r.value;
}

std::string Engine::legacySessionRaw(const Context& ctx) {
  if (!deps_) return {};
  auto r = deps_->AppSettings.Get(ctx, "agent_session");
  return r.ok() ? r.value : std::string();
}

std::int64_t Engine::currentID(const Context& ctx) {
  // A positive cached id wins; otherwise the setting is read, which covers the time before any
  // setCurrent call.
  if (auto c = currentCopy_.load(); c > 0) return c;
  if (!deps_) return 0;
  auto r = deps_->AppSettings.Get(ctx, "agent_current_id");
  if (!r.ok()) return 0;
  std::string t = trimmed(r.value);
  std::int64_t id = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), id);
  // Only a string with no leading number is rejected. "12x" gives 12, "" gives 0, and "-3" gives
  // -3, which callers drop by testing for a positive id.
  if (res.ec != std::errc() || res.ptr == t.data()) return 0;
  return id;
}

void Engine::setCurrent(const Context& ctx, std::int64_t id) {
  if (!deps_) return;
  (void)deps_->AppSettings.Set(ctx, "agent_current_id", std::to_string(id));
  currentCopy_.store(id);
  postGuarded([this, id] { host_.currentAgentChanged(id); });
}

api::AgentSession Engine::loadSession(const Context& ctx) {
  if (!deps_) return {};
  // A current row whose session has a blank UID falls back to the older single setting.
  if (auto id = currentID(ctx); id > 0) {
    auto row = deps_->AgentAccounts.GetByID(ctx, id);
    if (row.ok() && row.value.ID > 0) {
      auto s = sessionFromJSON(row.value.SessionJSON);
      if (!TrimSpace(s.UID).empty()) return s;
    }
  }
  return sessionFromJSON(legacySessionRaw(ctx));
}

void Engine::saveSessionTo(const Context& ctx, std::int64_t id, const api::AgentSession& s) {
  if (!deps_ || id <= 0) return;
  std::string json = api::MarshalAgentSession(s);
  std::string loginAt = trimmed(s.LoginAt);
  // A session without LoginAt is stamped with the current time. Status is "connected" only with a
  // UID, so saving an empty session marks the row as not connected.
  if (loginAt.empty()) loginAt = clock::FormatDateTime(clock::Now());
  std::string status = TrimSpace(s.UID).empty() ? "" : "connected";
  if (auto e = deps_->AgentAccounts.SaveSession(ctx, id, json, s.UID, status, loginAt)) {
    logf("代理账号: 保存会话失败 {}", e.message());
  }
}

void Engine::saveSession(const Context& ctx, const api::AgentSession& s) {
  if (!deps_) return;
  // With no current account, the session goes to the older setting instead.
  if (auto id = currentID(ctx); id > 0) {
    saveSessionTo(ctx, id, s);
    return;
  }
  // The older single session is a secret setting: the repository stores it protected.
  (void)deps_->AppSettings.Set(ctx, "agent_session", api::MarshalAgentSession(s));
}

Error Engine::logout(const Context& ctx, std::int64_t id) {
  if (!deps_) return Error::New("DB未初始化");
  // Clears the row's session, UID, status and login time first; on failure the older setting is
  // left as it was.
  if (auto e = deps_->AgentAccounts.SaveSession(ctx, id, "", "", "", "")) return e;
  if (id == currentID(ctx)) {
    // Logging out the current login ends following through the agent back office: the older
    // single session must not take over behind the operator's back.
    if (!TrimSpace(legacySessionRaw(ctx)).empty()) {
      // Writes an empty session over the older setting, and only when it holds something, since
      // loadSession would otherwise fall back to it.
      if (auto e = deps_->AppSettings.Set(ctx, "agent_session", api::MarshalAgentSession({}))) return e;
    }
  }
  return {};
}

Error Engine::deleteAccount(const Context& ctx, std::int64_t id) {
  if (!deps_) return Error::New("DB未初始化");
  // Only when the deleted row was current are the current id reset to 0 and the older session
  // blanked. saveSession then writes to the setting, because the current id is now 0.
  const bool wasCurrent = id == currentID(ctx);
  if (auto e = deps_->AgentAccounts.Delete(ctx, id)) return e;
  if (wasCurrent) {
    setCurrent(ctx, 0);
    saveSession(ctx, {});
  }
  return {};
}

bool Engine::migrateLegacy(const Context& ctx) {
  // The exchange makes this run at most once per Engine, even when there is nothing to migrate.
  // false means there are no deps or it already ran.
  if (!deps_ || migrated_.exchange(true)) return false;
  auto list = deps_->AgentAccounts.List(ctx);
  // Migrates only into an empty account table; a failed List also counts as done.
  if (!list.ok() || !list.value.empty()) return true;
  auto s = sessionFromJSON(legacySessionRaw(ctx));
  if (TrimSpace(s.UID).empty()) return true;
  model::AgentAccount a;
  std::string line = trimmed(s.Origin);
  while (!line.empty() && line.back() == '/') line.pop_back();
  a.Line = line;
  a.Account = trimmed(s.Account);
  a.Password = s.Password;
  a.BrowserCookie = trimmed(s.BrowserCookie);
  a.AutoSync = 1;
  auto id = deps_->AgentAccounts.Insert(ctx, a);
  if (id.ok()) {
    // A SaveSession failure is folded into id.err so both failures share the logging path below;
    // the inserted row then does not become current.
    if (auto e = deps_->AgentAccounts.SaveSession(ctx, id.value, api::MarshalAgentSession(s), trimmed(s.UID),
                                                  "connected", trimmed(s.LoginAt))) {
      id.err = e;
    }
  }
  if (!id.ok()) {
    logf("代理账号: 迁移旧会话失败 {}", id.err.message());
    return true;
  }
  setCurrent(ctx, id.value);
  logf("代理账号: 已把升级前的代理会话迁移为账号 {}（uid={}）", s.Account, api::MaskSecret(s.UID));
  return true;
}

// --- login ---

void Engine::startLogin(std::int64_t id, const model::AgentAccount& row) {
  // row is captured by value because the task outlives the call. A stored browser cookie is tried
  // instead of the account and password, on a client with no proxy, cookie or user agent.
  host_.goTask([this, id, row](std::stop_token st) {
    TaskContext tc(ts_, kLoginTimeout, st);
    api::Client c = api::NewSiteClient("", "", "", "");
    api::RequestOptions opts{"", std::string(api::defaultUserAgent), "", ""};
    Result<api::AgentSession> r;
    if (!TrimSpace(row.BrowserCookie).empty()) {
      r = api::AgentSessionFromCookie(c, tc.ctx(), row.Line, TrimSpace(row.BrowserCookie), opts);
    } else {
      r = api::AgentLogin(c, tc.ctx(), row.Line, row.Account, row.Password, opts);
    }
    // With no window, the result is dropped and no session is saved.
    if (!host_.windowExists()) return;
    postGuarded([this, id, row, r] { loginDone(id, row, r); });
  });
}

void Engine::loginDone(std::int64_t id, const model::AgentAccount& row, Result<api::AgentSession> r) {
  auto ctx = Context::Background(ts_);
  if (!r.ok()) {
    logf("代理登录失败: {} {}", row.Account, r.err.message());
    host_.setAgentStatus("登录失败：" + r.err.message(), kRed);
    // A BlockedError still sets the status line but opens no message box.
    if (!r.err.As<api::BlockedError>()) host_.messageBox("代理登录失败", r.err.message(), MsgIcon::Warning);
    return;
  }
  api::AgentSession s = r.value;
  // The login result does not carry the credentials, so the row's account and password are copied
  // into the stored session.
  s.Account = row.Account;
  s.Password = row.Password;
  saveSessionTo(ctx, id, s);
  logf("代理登录成功: 账号={} uid={}", s.LoginID, api::MaskSecret(s.UID));
  host_.reloadAgentAccounts();
  if (row.AutoSync == 1) {
    // Sync is deferred by kSyncAfterLogin and marked not automatic, so a failure shows a message
    // box.
    schedule(kSyncAfterLogin, [this, id, s] { syncMembersFor(id, false, s); });
  }
}

// --- member sync ---

void Engine::setDataDir(std::string dir) {
  std::lock_guard lk(dataDirMu_);
  opts_.DataDir = std::move(dir);
}

std::filesystem::path Engine::rawDumpPath() const {
  std::string dir;
  {
    std::lock_guard lk(dataDirMu_);
    dir = trimmed(opts_.DataDir);
  }
  // An empty data dir falls back to the temp dir; the lock only guards reading DataDir.
  std::filesystem::path base = dir.empty() ? platform::TempDir() : std::filesystem::path(dir);
  return base / "agent-members-raw.json";
}

void Engine::syncMembersFor(std::int64_t id, bool automatic, const api::AgentSession& s) {
  if (!deps_ || TrimSpace(s.UID).empty()) return;
  logf("592会员: 开始同步（代理={} uid={}）", s.LoginID, api::MaskSecret(s.UID));
  // When goTask returns false, syncsDone_ is still counted, because syncTask's own counter never
  // runs.
  if (!host_.goTask([this, id, automatic, s](std::stop_token st) { syncTask(id, automatic, s, st); })) {
    ++syncsDone_;
  }
}

Result<std::vector<model::AgentMember>> Engine::fetchMembers(const Context& ctx, const api::AgentSession& s) {
  std::vector<model::AgentMember> all;
  api::Client c = api::NewSiteClient("", "", "", "");
  // At most kMaxPages pages are read. On an error, the members gathered so far come back with it.
  for (int page = 1; page <= kMaxPages; ++page) {
    auto body = api::AgentLoadMembers(c, ctx, urlValuesForAgentMembers(page, s.UID), api::defaultUserAgent, s);
    if (!body.ok()) return {std::move(all), body.err};
    auto st = api::AgentStateMessage(body.value);
    if (st.State != 1) {
      // Only states that AgentStateNeedsRelogin accepts are wrapped with errAgentSessionInvalid,
      // which syncTask tests; other states give a plain error.
      if (api::AgentStateNeedsRelogin(st.State, st.Msg)) {
        return {std::move(all),
                Error::Wrap(fmt::format("{}（State={} {} 原文：{}）", errAgentSessionInvalid().message(), st.State,
                                        st.Msg, cutBody(body.value)),
                            errAgentSessionInvalid())};
      }
      return {std::move(all), Error::New(fmt::format("会员列表返回异常 State={} {}", st.State, st.Msg))};
    }
    if (page == 1 && !body.value.empty()) {
      auto path = rawDumpPath();
      if (!platform::WriteFile(path, body.value)) {
        logf("592会员: 原始返回已保存 {}（{} 字节，额度解析不对时把这个文件发出来）", path.string(), body.value.size());
      }
    }
    auto p = parseAgentMembersPaged(body.value, s.UID);
    bool gave = !p.members.empty();
    for (auto& m : p.members) all.push_back(std::move(m));
    // Stops on an empty page, on the last reported page, or once total is reached. With total 40,
    // page 3 brings the count to 40 and ends the loop.
    if (!gave || page >= p.pages || static_cast<std::int64_t>(all.size()) >= p.total) break;
  }
  return all;
}

void Engine::syncTask(std::int64_t id, bool automatic, api::AgentSession s, std::stop_token stop) {
  // Done counts the sync on every exit path, early returns included.
  struct Done {
    std::atomic<std::uint64_t>& n;
    ~Done() { ++n; }
  } done{syncsDone_};
  TaskContext tc(ts_, kSyncTimeout, stop);
  const Context& ctx = tc.ctx();
  auto r = fetchMembers(ctx, s);
  if (!r.ok() && r.err.Is(errAgentSessionInvalid())) {
    // Logs at most once per 120 s; autoRelogin runs either way.
    if (logLimited("agent-sync-relogin", std::chrono::seconds(120))) {
      logf("592会员: 同步被拒（{}），尝试自动重新登录代理…", r.err.message());
    }
    autoRelogin(stop);
    // Retries only for the current account, or id 0 for the older session, because autoRelogin
    // renews the current one. A still-blank UID skips the retry and keeps the first error.
    if (id == 0 || id == currentID(ctx)) {
      auto again = loadSession(ctx);
      if (!TrimSpace(again.UID).empty()) {
        s = again;
        r = fetchMembers(ctx, s);
      }
    }
  }
  if (!r.ok()) {
    logf("592会员: 同步失败 {}", r.err.message());
    // Automatic syncs report failure only in the log.
    if (!automatic && host_.windowExists()) {
      std::string text = r.err.message();
      postGuarded([this, text] { host_.messageBox("同步失败", text, MsgIcon::Warning); });
    }
    return;
  }
  auto& members = r.value;
  // An empty list stores no members, yet the sync stat below still records 0.
  if (!members.empty()) {
    if (auto e = deps_->AgentMembers.UpsertMany(ctx, id, members)) logf("592会员: 入库失败 {}", e.message());
    // Blank credit fields on the first member are logged as a sign the row fields were not
    // recognised.
    if (TrimSpace(members[0].Credict).empty() && TrimSpace(members[0].LeftCredit).empty()) {
      logf("592会员: 额度/可用额度没有解析到（会员行字段= {}）", AgentMemberRowKeysForLog());
    }
  }
  std::string at = clock::FormatDateTime(clock::Now());
  // id 0, the older session, has no row to record stats on.
  if (id > 0) (void)deps_->AgentAccounts.SaveSyncStat(ctx, id, static_cast<std::int64_t>(members.size()), at);
  if (host_.windowExists()) {
    auto n = members.size();
    postGuarded([this, n, at] {
      host_.reloadAgentMembers();
      host_.reloadAgentAccounts();
      logf("592会员: 同步完成，共 {} 条（{}）", n, at);
    });
  }
}

void Engine::startAutoSyncLoop() {
  std::lock_guard lk(syncLoopMu_);
  // At most one loop; starting it while running does nothing.
  if (syncLoop_) return;
  syncLoop_ = std::make_unique<std::stop_source>();
  auto own = syncLoop_->get_token();
  host_.goTask([this, own](std::stop_token task) {
    // both merges the loop's own token with the task's token, so either stopAutoSyncLoop or the
    // host's stop ends the wait.
    std::stop_source both;
    std::stop_callback a(own, [&both] { both.request_stop(); });
    std::stop_callback b(task, [&both] { both.request_stop(); });
    // The first pass comes one full period after the start.
    Ticker t(ts_, kAutoSyncPeriod);
    while (t.Wait(both.get_token())) autoSyncTick();
  });
}

void Engine::stopAutoSyncLoop() {
  std::lock_guard lk(syncLoopMu_);
  if (!syncLoop_) return;
  // Resetting right after request_stop is allowed: the task's copy of the token shares the stop
  // state.
  syncLoop_->request_stop();
  syncLoop_.reset();
}

void Engine::autoSyncTick() {
  if (!deps_) return;
  auto ctx = Context::Background(ts_);
  auto id = currentID(ctx);
  if (id <= 0) return;
  auto row = deps_->AgentAccounts.GetByID(ctx, id);
  // Syncs only the current account, and only with AutoSync 1 and a stored session with a non-blank
  // UID.
  if (!row.ok() || row.value.ID <= 0 || row.value.AutoSync != 1) return;
  auto s = sessionFromJSON(row.value.SessionJSON);
  if (!TrimSpace(s.UID).empty()) syncMembersFor(id, true, s);
}

void Engine::nudgeLoginHint() {
  if (!host_.windowExists()) return;
  postGuarded([this] { host_.setAgentStatus("⚠ 代理未登录：592 会员跟投不会执行（选中账号后点「登录」）", kRed); });
}

// --- re-login ---

bool Engine::reloginCaptchaEnabled(const Context& ctx) {
  if (!deps_) return false;
  auto r = deps_->AppSettings.Get(ctx, "agent_relogin_captcha");
  if (!r.ok()) return false;
  std::string v = trimmed(r.value);
  // Accepts "1", "true" in any ASCII case, or the listed word; any other value or a read error
  // means off.
  return v == "1" || ToLowerASCII(v) == "true" || v == "开";
}

void Engine::showReloginPrompt(const std::string& account) {
  if (!host_.windowExists()) return;
  postGuarded([this, account] {
    host_.setAgentStatus("⚠ 代理会话已失效（" + account + "）：点「登录」重新验证 → 会员跟投才会恢复", kRed);
  });
}

void Engine::startAutoRelogin() {
  host_.goTask([this](std::stop_token st) { autoRelogin(st); });
}

void Engine::autoRelogin(std::stop_token stop) {
  if (!deps_) return;
  // try_to_lock makes a call return at once while another re-login runs, instead of queueing one
  // attempt per failed sync.
  std::unique_lock lk(reloginMu_, std::try_to_lock);
  if (!lk.owns_lock()) return;
  struct Done {
    std::atomic<std::uint64_t>& n;
    ~Done() { ++n; }
  } done{reloginsDone_};
  // Within kReloginQuiet of a failed attempt, nothing is tried; only a failed login sets
  // reloginFailedAt_.
  if (reloginFailedAt_ && ts_.SteadyNow() - *reloginFailedAt_ < kReloginQuiet) {
    if (logLimited("agent-relogin-cooldown", std::chrono::seconds(120))) {
      logf("代理续期: {} 分钟内刚失败过，本次不再自动弹验证码（请到「代理登录」页手动重登）", kReloginQuiet.count());
    }
    return;
  }
  TaskContext tc(ts_, kReloginTimeout, stop);
  const Context& ctx = tc.ctx();
  auto id = currentID(ctx);
  if (id <= 0) return;
  auto row = deps_->AgentAccounts.GetByID(ctx, id);
  if (!row.ok() || row.value.ID <= 0) return;
  const auto& a = row.value;
  std::string account = trimmed(a.Account);
  if (account.empty()) return;
  // Without the captcha setting, only a prompt is shown and no quiet period starts.
  if (!reloginCaptchaEnabled(ctx)) {
    logf("代理续期: 会话已失效（{}），自动重登需要验证码，已改为等待手动登录（「代理登录」→「登录」）", account);
    showReloginPrompt(account);
    return;
  }
  logf("代理续期: 会话失效，正在自动重新登录 {} …", account);
  // The captcha prompt label names this re-login and is cleared by ClearLabel on every return
  // below.
  accounts::setCaptchaPromptLabel("代理续期（" + account + "）");
  struct ClearLabel {
    ~ClearLabel() { accounts::setCaptchaPromptLabel(""); }
  } clear;
  api::Client c = api::NewSiteClient("", "", "", "");
  api::RequestOptions opts{"", std::string(api::defaultUserAgent), "", ""};
  Result<api::AgentSession> r;
  if (!TrimSpace(a.BrowserCookie).empty()) {
    r = api::AgentSessionFromCookie(c, ctx, a.Line, TrimSpace(a.BrowserCookie), opts);
  } else {
    r = api::AgentLogin(c, ctx, a.Line, a.Account, a.Password, opts);
  }
  if (!r.ok()) {
    reloginFailedAt_ = ts_.SteadyNow();
    logf("代理续期失败: {} {}（{} 分钟内不再自动重试，请到「代理登录」页手动重登）", account, r.err.message(),
         kReloginQuiet.count());
    if (host_.windowExists()) {
      std::string text = "⚠ 代理续期失败（" + account + "）：" + r.err.message() + " —— 请到「代理登录」页选中账号点「登录」";
      postGuarded([this, text] { host_.setAgentStatus(text, kRed); });
    }
    return;
  }
  api::AgentSession s = r.value;
  // As in loginDone, the row's credentials are copied into the stored session.
  s.Account = a.Account;
  s.Password = a.Password;
  saveSessionTo(ctx, id, s);
  logf("代理续期成功: {} uid={}，会员跟投已恢复", s.LoginID, api::MaskSecret(s.UID));
  if (host_.windowExists()) {
    postGuarded([this, account] { host_.setAgentStatus("已登录：" + account + "（会话已自动续期）", std::nullopt); });
  }
}

}  // namespace vo28::agent
