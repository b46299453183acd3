#pragma once
// The accounts engine: connecting and disconnecting member-site accounts, the session guard
// with its automatic reconnect, the account pollers with the window issue poll, and the
// manual captcha prompt. It reaches the window only through Host, the database through the
// repositories of Deps, and time through a TimeSource, so it runs without a window in tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "accounts/host.h"
#include "accounts/site_client.h"
#include "api/http_client.h"
#include "api/site_request.h"
#include "bootstrap/deps.h"
#include "core/context.h"
#include "core/engine_life.h"
#include "core/scheduler.h"
#include "core/time_source.h"

#include <fmt/format.h>

namespace vo28::accounts {

struct EngineOptions {
  // Where captcha.png goes; blank: a private per-user folder.
  std::string DataDir;
  // Where that per-user folder is (tests point it elsewhere); empty: platform::UserKeyDir().
  std::filesystem::path UserDir;
  // Accounts of the start-up resume at work at once (see Engine::resumePollers).
  int ResumeAtOnce = 32;
};

// A connected account that the window's start brings back (see Engine::resumePollers).
struct ResumeAccount {
  std::int64_t ID = 0;
  std::string Username;  // trimmed: the poller's and the odds sync's
  std::string LogName;   // as stored: the log line's
  std::string Base, LotteryType, Handicap;
  api::Client Client;
  api::RequestOptions Options;
};

class Engine {
 public:
  // `deps` may be null: then nothing that needs the store happens.
  Engine(Host& host, bootstrap::Deps* deps, TimeSource& ts = SystemTime(), EngineOptions opts = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Stops every poller and drops the pending retries and reconnects (window shutdown); no
  // poller starts any more, and the passes in flight are awaited (at most kShutdownWait).
  void shutdown();

  // --- per-account clients ---
  // The account's client, read by id: a bare one (no jar) or one with its own jar. A failed
  // read fails: an account behind a proxy never falls back to the direct route.
  Result<api::Client> siteClientByID(const Context& ctx, std::int64_t id, bool bare);

  // --- connect and disconnect ---
  // Starts connectAccountRun on a background task.
  void startConnect(const AccountRow& row, const std::string& lotteryType, bool silent);
  // The connect itself (background task): reuse the stored session or log in, store the
  // session, switch the handicap, start the poller, resume a bet runner that should run.
  // `stop` (the task's token) cancels its requests at shutdown.
  void connectAccountRun(const std::string& lotteryType, bool silent, const AccountRow& row,
                         std::stop_token stop = {});
  void scheduleConnectRetry(std::int64_t id, const std::string& username);
  void resetConnectRetry(std::int64_t id);
  // Stops the poller and the bet runner, logs out on the site in the background and clears
  // the stored session. UI thread.
  void disconnectAccount(std::int64_t id, const std::string& username);
  // The site logout of an account read before its session was cleared (background task).
  void memberLogoutAsync(const model::Account& a, std::stop_token stop = {});

  // --- session guard ---
  // A lost session seen by a betting path or the issue poll: mark the account disconnected
  // (once per 30 s), stop its bet runner, schedule one silent reconnect. Any task.
  void markAccountSessionInvalid(const Context& ctx, const std::string& reason, const model::Account& a);
  // Schedules one silent reconnect within the limits; false once the failures have stopped
  // them (the operator must connect by hand).
  bool scheduleSessionReconnect(std::int64_t id, const std::string& username, const std::string& reason);
  void noteSessionReconnectResult(std::int64_t id, bool success);
  // True while reconnects have stopped after the failures and no connect has worked since.
  bool needsManualConnect(std::int64_t id);
  // The start of the window: every account whose session lapsed while a silent reconnect was
  // still owed (the program ended within the wait or during the reconnect) is tried once,
  // silently, with its kept session, as the reconnect itself would have done. Background task.
  void resumeLapsedSessions(const Context& ctx);

  // --- pollers ---
  // The start of the window: each account gets a task of its own on the pollers' pool that
  // opens its place-bet page again and starts its poller; once every page is asked for, the
  // accounts' odds are synced the same way. At most `ResumeAtOnce` accounts are at work at
  // once, and one still at work after kResumeTurn (a dead proxy, a slow site) lets the next
  // one begin: it delays no account behind it, and its waits hold no worker. Returns once
  // every account is done, or at `stop` once the tasks at work have ended (their requests
  // are cancelled). Background task.
  void resumePollers(std::vector<ResumeAccount> accounts, std::stop_token stop);
  static constexpr std::chrono::seconds kResumeTurn{3};
  static constexpr std::chrono::seconds kResumeOddsLimit{40};
  // Replaces the account's poller with a new one that keeps `client` for its life.
  void startQueryPolling(std::int64_t id, const std::string& username, const std::string& lotteryType,
                         const std::string& handicap, api::Client client, const std::string& base,
                         const api::RequestOptions& opts);
  void stopPolling(std::int64_t id);
  bool isSmallestActivePoller(std::int64_t id);
  std::vector<std::int64_t> sortedPollAccountIDs();
  bool hasPoller(std::int64_t id);
  // The current issue last seen by the window issue poll (trimmed).
  std::string lastInstallIssue();
  // Poller passes completed since the start (lets tests and diagnostics follow the pollers).
  std::uint64_t pollPassCount() const { return passes_.load(); }
  // The pool the pollers' passes run on (tests wait on it).
  Scheduler& scheduler() { return sched_; }

  // --- captcha prompt ---
  // Installs promptManualCaptcha as the site client's captcha hook.
  void installManualCaptchaHook();
  // Blocks the calling login until the operator answers, at most 90 s; empty: no answer.
  std::string promptManualCaptcha(const std::string& image);
  // Where the captcha image is written.
  std::filesystem::path captchaImagePath() const;
  // A data folder saved while the program runs: the next captcha image goes there.
  void setDataDir(std::string dir);

  static constexpr int kRetryLimit = 3;
  static constexpr std::chrono::seconds kReconnectDelay{8};
  static constexpr std::chrono::minutes kReconnectWindow{5};
  static constexpr std::chrono::seconds kSessionMarkWindow{30};
  static constexpr int kReconnectFailLimit = 3;
  static constexpr std::chrono::seconds kCaptchaWait{90};
  static constexpr std::chrono::seconds kShutdownWait{5};
  // The account's status text while it waits for the operator's connect.
  static constexpr std::string_view kManualConnectText = "需手动连接";
  // "session_reconnect:<id>" in app_settings, non-blank while a lapsed session waits for its
  // silent reconnect: written before the account is stored disconnected, cleared once a
  // connect stores a session, the operator disconnects or the reconnects give up, so a kill
  // at any moment leaves either a connected account or this mark for the next start.
  static constexpr std::string_view kReconnectPendingPrefix = "session_reconnect:";

 private:
  struct Poller;
  template <class... Args>
  void logf(fmt::format_string<Args...> f, Args&&... args) {
    host_.logLine(fmt::format(f, std::forward<Args>(args)...));
  }
  // Waits (up to `limit`) until every poller loop has ended; true when none is left.
  bool waitPollers(std::chrono::milliseconds limit);
  bool pollPass(Poller& p);
  // The end of every pass: the window issue poll, when this poller has the smallest id.
  bool issuePollIfDue(Poller& p);
  // Ends a poller from inside: only while it is still the account's current one.
  bool stopPollingIfCurrent(std::int64_t id, std::uint64_t gen);
  bool isCurrentPoller(std::int64_t id, std::uint64_t gen);
  // The window issue poll, with the calling poller's context and handed-off memory.
  void pollCurrentInstallFromConnectedPollers(Poller& p);
  // The session guard's steps. The 30 s gate and the status write; true when acted on.
  bool markDisconnected(const Context& ctx, std::int64_t id);
  // Stops the bet runner, reloads the table, schedules the reconnect (its result).
  bool afterSessionMarked(std::int64_t id, const std::string& username, const std::string& reason);
  // A poller's own lost session: Stale when a newer session or poller took its place.
  enum class PollerMark { Stale, AlreadyMarked, Marked };
  PollerMark markPollerSessionInvalid(const Context& ctx, std::int64_t id, std::uint64_t gen, std::uint64_t epoch);
  // The operator's disconnect: no "connect by hand" state any more, and a reconnect scheduled
  // before it never runs.
  void forgetManualConnect(std::int64_t id);
  // The stored mark of an owed silent reconnect (see kReconnectPendingPrefix).
  void setReconnectPending(const Context& ctx, std::int64_t id, bool pending);
  // The silent reconnect itself, on the UI thread's copy of the row; nothing when the
  // operator disconnected since `era` or the row is gone.
  void reconnectNow(std::int64_t id, std::uint64_t era);
  void handOffDraw(Poller& p, std::int64_t fetchID, const std::string& lotteryType, const api::CurrentInstall& in);
  void schedule(Nanos after, std::function<void()> fn);
  // Posts fn to the UI thread; it runs only while the engine lives.
  void postGuarded(std::function<void()> fn);
  Error writeSession(const Context& ctx, std::int64_t id, const std::optional<std::string>& token,
                     const std::optional<std::string>& cfbm, const std::optional<std::string>& logoutID);
  Error writeBrowserCookie(const Context& ctx, std::int64_t id, const std::string& cookie);
  Error setConnectionStatus(const Context& ctx, std::int64_t id, const std::string& status);
  Error clearSession(const Context& ctx, std::int64_t id);

  Host& host_;
  bootstrap::Deps* deps_;
  TimeSource& ts_;
  EngineOptions opts_;  // DataDir under dataDirMu_
  mutable std::mutex dataDirMu_;
  EngineLife life_;
  // Destroyed after everything the pollers use: the destructor waits for every poller's end.
  Scheduler sched_;

  // Pollers (under mu_).
  std::mutex mu_;
  struct PollEntry {
    std::uint64_t gen = 0;
    CancelFunc cancel;
  };
  std::map<std::int64_t, PollEntry> pollCancels_;
  std::unordered_map<std::int64_t, std::string> pollLastSig_;
  std::uint64_t pollGen_ = 0;
  std::atomic<std::uint64_t> passes_{0};
  // Poller loops not ended yet (under pollLiveMu_).
  std::mutex pollLiveMu_;
  std::condition_variable pollLiveCv_;
  int pollLive_ = 0;
  std::mutex queryFailLogMu_;
  std::optional<SteadyTime> lastQueryResultFailLog_;
  std::mutex installFailLogMu_;
  std::optional<SteadyTime> lastInstallAllFailLog_;
  std::mutex lastInstallIssueMu_;
  std::string lastInstallIssue_;

  // Connect retries after a site block.
  std::mutex connectRetryMu_;
  std::unordered_map<std::int64_t, int> connectRetry_;
  // Session guard.
  std::mutex sessionInvalidMu_;
  std::unordered_map<std::int64_t, SteadyTime> sessionInvalidAt_;
  std::mutex reconnectMu_;
  std::unordered_map<std::int64_t, SteadyTime> reconnectLastAt_;
  std::unordered_map<std::int64_t, int> reconnectFailures_;
  // Accounts whose reconnects stopped, with the time the stop was last said.
  std::unordered_map<std::int64_t, SteadyTime> manualOnly_;
  // Moves when the operator disconnects: a reconnect scheduled before that does not run.
  std::unordered_map<std::int64_t, std::uint64_t> reconnectEra_;

  // Captcha prompt: one at a time, taken without waiting.
  std::mutex captchaMu_;
  bool hookInstalled_ = false;
  // Set by shutdown: a prompt that still waits gives up at once.
  std::stop_source stopping_;
  // Session writes of a connect and a poller's lost-session mark do not interleave; each
  // stored session gets a new epoch, so a poller never marks a newer session.
  std::mutex sessionWriteMu_;
  std::unordered_map<std::int64_t, std::uint64_t> sessionEpoch_;  // under mu_
};

}  // namespace vo28::accounts
