#include "accounts/engine.h"

#include "api/member_login.h"
#include "core/format.h"
#include "db/db.h"
#include "repo/protected.h"

namespace vo28::accounts {

using namespace std::chrono_literals;

namespace {

// The pollers' pool is smaller than the bet runners': a poll that waits its turn a moment is
// only a later quota or balance, while the bet runners' pool holds the sends. On a machine with
// every core busy both pools otherwise grow to their cap at once.
Scheduler::Options pollerPool() {
  Scheduler::Options o;
  o.MaxWorkers = 16;
  return o;
}

}  // namespace

Engine::Engine(Host& host, bootstrap::Deps* deps, TimeSource& ts, EngineOptions opts)
    : host_(host), deps_(deps), ts_(ts), opts_(std::move(opts)), life_(ts), sched_(ts, pollerPool()) {}

Engine::~Engine() {
  shutdown();
  // A poller's pass calls the host and the store: every one has ended before they go.
  while (!waitPollers(std::chrono::hours(1))) {
  }
  life_.end();
  if (hookInstalled_) api::SetManualCaptchaHook(nullptr);
}

void Engine::shutdown() {
  stopping_.request_stop();
  life_.cancelTimers();
  for (auto id : sortedPollAccountIDs()) stopPolling(id);
  (void)waitPollers(kShutdownWait);
}

bool Engine::waitPollers(std::chrono::milliseconds limit) {
  std::unique_lock lk(pollLiveMu_);
  return pollLiveCv_.wait_for(lk, limit, [&] { return pollLive_ == 0; });
}

void Engine::schedule(Nanos after, std::function<void()> fn) { life_.schedule(after, std::move(fn)); }

void Engine::postGuarded(std::function<void()> fn) { host_.postUI(life_.guard(std::move(fn))); }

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
