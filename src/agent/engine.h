#pragma once
// The agent back-office engine: the session store (one session per saved agent login, the
// current login, the older single session), the login, the member-list sync with its
// five-minute auto-sync, and the unattended re-login after the back office rejected a session.
// It reaches the window only through Host, the database through Deps, time through a
// TimeSource, so it runs without a window in tests.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/host.h"
#include "api/agent_client.h"
#include "api/agent_session.h"
#include "bootstrap/deps.h"
#include "core/context.h"
#include "core/engine_life.h"
#include "core/time_source.h"
#include "model/agent.h"

namespace vo28::agent {

struct EngineOptions {
  // Folder of agent-members-raw.json; blank: the system's temporary folder.
  std::string DataDir;
};

// The rejected-session marker: a fetch that the back office refused wraps it.
const Error& errAgentSessionInvalid();

// The member-list form of one page.
api::AgentForm urlValuesForAgentMembers(int page, std::string_view agent_id);

class Engine {
 public:
  Engine(Host& host, bootstrap::Deps* deps, TimeSource& ts = SystemTime(), EngineOptions opts = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Stops the auto-sync loop and drops pending timers (window shutdown).
  void shutdown();

  // --- session store ---
  // Blank or undecodable text (wrong member types included) gives the empty session.
  static api::AgentSession sessionFromJSON(std::string_view text);
  std::string legacySessionRaw(const Context& ctx);
  // The table's copy when above 0, else the setting agent_current_id (leading digits), else 0.
  std::int64_t currentID(const Context& ctx);
  // The table's copy of the current id (written by the account table's reload).
  void setCurrentCopy(std::int64_t id) { currentCopy_.store(id); }
  std::int64_t currentCopy() const { return currentCopy_.load(); }
  void setCurrent(const Context& ctx, std::int64_t id);
  // The current account's session when it has a uid, else the older single session.
  api::AgentSession loadSession(const Context& ctx);
  void saveSessionTo(const Context& ctx, std::int64_t id, const api::AgentSession& s);
  void saveSession(const Context& ctx, const api::AgentSession& s);
  // Blanks the row's session columns; logging out the current account also empties the older
  // single session, so that nothing follows through it any more.
  Error logout(const Context& ctx, std::int64_t id);
  // Deletes the login; when it was current, none is current and the older session is emptied.
  Error deleteAccount(const Context& ctx, std::int64_t id);
  // The one-time import of the older session into an empty account table; true when it ran.
  bool migrateLegacy(const Context& ctx);

  // --- login ---
  // Logs the row in on a background task (60 s) and completes on the UI thread: the session
  // saved to `id`, the tables reloaded, the members synced 1.5 s later when auto-sync is on.
  void startLogin(std::int64_t id, const model::AgentAccount& row);

  // --- member sync ---
  void syncMembersFor(std::int64_t id, bool automatic, const api::AgentSession& s);
  // Every page of the list (at most 200); a refusal wraps errAgentSessionInvalid.
  Result<std::vector<model::AgentMember>> fetchMembers(const Context& ctx, const api::AgentSession& s);
  std::filesystem::path rawDumpPath() const;
  // A data folder saved while the program runs: the next member dump goes there.
  void setDataDir(std::string dir);
  void startAutoSyncLoop();
  void stopAutoSyncLoop();
  void autoSyncTick();
  // The warning that member following does not run without an agent login.
  void nudgeLoginHint();

  // --- re-login ---
  // One at a time (others return at once), 10 min of quiet after a failure, 90 s in all.
  void autoRelogin(std::stop_token stop = {});
  // The re-login on a background task of its own (the caller does not wait).
  void startAutoRelogin();
  bool reloginCaptchaEnabled(const Context& ctx);
  void showReloginPrompt(const std::string& account);

  // A rate gate on the engine's clock: true (and the time recorded) when `key` has not opened
  // within `interval`.
  bool logLimited(const std::string& key, Nanos interval);

  // Syncs finished (any outcome), for tests and diagnostics.
  std::uint64_t syncsDone() const { return syncsDone_.load(); }
  std::uint64_t reloginsDone() const { return reloginsDone_.load(); }

  static constexpr std::chrono::seconds kLoginTimeout{60};
  static constexpr std::chrono::milliseconds kSyncAfterLogin{1500};
  static constexpr std::chrono::seconds kSyncTimeout{180};
  static constexpr std::chrono::seconds kAutoSyncPeriod{300};
  static constexpr int kMaxPages = 200;
  static constexpr std::chrono::minutes kReloginQuiet{10};
  static constexpr std::chrono::seconds kReloginTimeout{90};

 private:
  template <class... Args>
  void logf(fmt::format_string<Args...> f, Args&&... args) {
    host_.logLine(fmt::format(f, std::forward<Args>(args)...));
  }
  void postGuarded(std::function<void()> fn);
  void schedule(Nanos after, std::function<void()> fn);
  void syncTask(std::int64_t id, bool automatic, api::AgentSession s, std::stop_token stop);
  void loginDone(std::int64_t id, const model::AgentAccount& row, Result<api::AgentSession> r);

  Host& host_;
  bootstrap::Deps* deps_;
  TimeSource& ts_;
  EngineOptions opts_;  // DataDir under dataDirMu_
  mutable std::mutex dataDirMu_;
  EngineLife life_;

  std::atomic<std::int64_t> currentCopy_{0};
  std::atomic<bool> migrated_{false};

  std::mutex gateMu_;
  std::map<std::string, SteadyTime> gates_;

  std::mutex syncLoopMu_;
  std::unique_ptr<std::stop_source> syncLoop_;

  std::mutex reloginMu_;  // only tried, never waited for
  std::optional<SteadyTime> reloginFailedAt_;

  std::atomic<std::uint64_t> syncsDone_{0};
  std::atomic<std::uint64_t> reloginsDone_{0};
};

}  // namespace vo28::agent
