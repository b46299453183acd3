#include "accounts/engine.h"

#include "api/member_login.h"
#include "core/format.h"
#include "db/db.h"
#include "repo/protected.h"

namespace vo28::accounts {

// Timer callbacks and posted closures reach the engine only while it lives.
struct Engine::Life {
  // Held while a timer callback runs (they are short: a check and a post). Posted closures only
  // look: they run on the UI thread, which is also the thread that destroys the engine.
  std::mutex mu;
  Engine* e = nullptr;
  std::mutex timersMu;
  std::vector<std::uint64_t> timers;
};

Engine::Engine(Host& host, bootstrap::Deps* deps, TimeSource& ts, EngineOptions opts)
    : host_(host), deps_(deps), ts_(ts), opts_(std::move(opts)), life_(std::make_shared<Life>()) {
  life_->e = this;
}

Engine::~Engine() {
  shutdown();
  {
    std::lock_guard lk(life_->mu);
    life_->e = nullptr;
  }
  if (hookInstalled_) api::SetManualCaptchaHook(nullptr);
}

void Engine::shutdown() {
  stopping_.request_stop();
  std::vector<std::uint64_t> timers;
  {
    std::lock_guard lk(life_->timersMu);
    timers.swap(life_->timers);
  }
  for (auto id : timers) ts_.Cancel(id);
  for (auto id : sortedPollAccountIDs()) stopPolling(id);
}

void Engine::schedule(Nanos after, std::function<void()> fn) {
  auto life = life_;
  auto id = ts_.Schedule(ts_.SteadyNow() + after, [life, fn = std::move(fn)] {
    std::lock_guard lk(life->mu);
    if (life->e) fn();
  });
  std::lock_guard lk(life_->timersMu);
  // Fired timers are only dropped here, so the list stays short.
  if (life_->timers.size() > 256) life_->timers.erase(life_->timers.begin(), life_->timers.begin() + 128);
  life_->timers.push_back(id);
}

void Engine::postGuarded(std::function<void()> fn) {
  auto life = life_;
  host_.postUI([life, fn = std::move(fn)] {
    bool alive = false;
    {
      std::lock_guard lk(life->mu);
      alive = life->e != nullptr;
    }
    if (alive) fn();
  });
}

Result<api::Client> Engine::siteClientByID(const Context& ctx, std::int64_t id, bool bare) {
  if (!deps_) return Error::New("账号库未就绪");
  auto a = deps_->Accounts.GetByID(ctx, id);
  if (!a.ok()) return Error::Wrap(fmt::format("读取账号失败(id={}): {}", id, a.err.message()), a.err);
  return bare ? siteBareClient(a.value) : siteClient(a.value);
}

Error Engine::setConnectionStatus(const Context& ctx, std::int64_t id, const std::string& status) {
  if (!deps_) return Error::New("账号库未就绪");
  return deps_->DB->Exec(ctx, "UPDATE accounts SET connection_status = ? WHERE id = ?", {status, id}).err;
}

Error Engine::writeSession(const Context& ctx, std::int64_t id, const std::optional<std::string>& token,
                           const std::optional<std::string>& cfbm, const std::optional<std::string>& logoutID) {
  if (!deps_) return Error::New("账号库未就绪");
  std::string sets;
  db::Args args;
  auto add = [&](const char* col, std::string value) {
    if (!sets.empty()) sets += ", ";
    sets += col;
    sets += " = ?";
    args.emplace_back(std::move(value));
  };
  if (token) {
    auto p = repo::protectValue(*token);
    if (!p.ok()) return p.err;
    add("token", std::move(p.value));
  }
  if (cfbm) {
    auto p = repo::protectValue(*cfbm);
    if (!p.ok()) return p.err;
    add("cf_bm", std::move(p.value));
  }
  if (logoutID) add("member_logout_id", *logoutID);
  if (sets.empty()) return {};
  args.emplace_back(id);
  return deps_->DB->Exec(ctx, "UPDATE accounts SET " + sets + " WHERE id = ?", args).err;
}

Error Engine::clearSession(const Context& ctx, std::int64_t id) {
  return writeSession(ctx, id, std::string(), std::string(), std::string());
}

Error Engine::writeBrowserCookie(const Context& ctx, std::int64_t id, const std::string& cookie) {
  if (!deps_) return Error::New("账号库未就绪");
  auto p = repo::protectValue(TrimSpace(cookie));
  if (!p.ok()) return p.err;
  return deps_->DB->Exec(ctx, "UPDATE accounts SET browser_cookie = ? WHERE id = ?", {p.value, id}).err;
}

std::string Engine::lastInstallIssue() {
  std::lock_guard lk(lastInstallIssueMu_);
  return lastInstallIssue_;
}

}  // namespace vo28::accounts
