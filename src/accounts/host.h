#pragma once
// What the accounts engine needs from the window, and nothing more. The engine (connects,
// session guard, pollers, the window issue poll, the captcha prompt) is Qt-free; the main
// window implements this interface, tests implement it with a fake.
//
// Unless a method says "UI thread", it may be called from any task and must not block on the
// UI thread: implementations post their widget work and return.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "api/current_install.h"
#include "core/context.h"

namespace vo28::accounts {

enum class MsgIcon { Error, Warning, Info };

// The copy of an account-table row that a connect works on.
struct AccountRow {
  std::int64_t ID = 0;
  std::string Username;
  std::string Password;
  std::string URL;
  std::string LotteryType;  // the code, JND282 or JND28WEB
  std::string Pan;          // the handicap as stored
};

class Host {
 public:
  virtual ~Host() = default;

  // --- window ---
  // Whether the main window exists (false before it is built and after it is gone). Without
  // it the UI refreshes, message boxes, retries and reconnects do nothing.
  virtual bool windowExists() = 0;
  // One console log line (also written to the file log).
  virtual void logLine(const std::string& line) = 0;
  // Starts a background task; the window's shutdown stops (token) and waits for it. False
  // when nothing was started (shutting down).
  virtual bool goTask(std::function<void(std::stop_token)> fn) = 0;
  // Runs fn on the UI thread later; dropped once the window is gone.
  virtual void postUI(std::function<void()> fn) = 0;

  // --- account table ---
  // Sets the connection text of the account's row and repaints it.
  virtual void setAccountRowStatus(std::int64_t id, const std::string& text) = 0;
  // A message box from a background task: at most once in 10 s per title and text, one at a time.
  virtual void msgBoxOnUI(const std::string& title, const std::string& text, MsgIcon icon) = 0;
  // A modal message box. UI thread.
  virtual void messageBox(const std::string& title, const std::string& text, MsgIcon icon) = 0;
  // The 220 ms debounced reload of the account table.
  virtual void requestReloadAccountsDebounced() = 0;
  // The table row with this account id, or none. UI thread.
  virtual std::optional<AccountRow> accountRowByID(std::int64_t id) = 0;
  // Starts the ordinary interactive connect of the table row with this account id (the
  // captcha prompt may appear); nothing when no row has it. UI thread.
  virtual void connectAccountRowByID(std::int64_t id) = 0;

  // --- window issue poll ---
  // Shows the current issue in the window title and the home draw bar (posts to the UI thread).
  virtual void showCurrentInstall(const std::string& lotteryType, const api::CurrentInstall& in) = 0;
  // Back to the base window title and an empty draw bar (posts to the UI thread).
  virtual void clearCurrentInstall() = 0;
  // A new draw reached the store: refresh what depends on draws (current-issue orders, bet
  // statistics, the bet-records page when it is visible).
  virtual void drawsHandedOff() = 0;

  // --- captcha prompt ---
  // Shows the captcha dialog for the image (saved at `path`, empty when it could not be
  // written) and calls `answer` once with the typed text (empty: cancelled). With a window the
  // dialog runs on the UI thread and this returns at once; without one it may run here.
  virtual void requestCaptchaDialog(const std::string& image, const std::string& path,
                                    std::function<void(std::string)> answer) = 0;

  // --- betting engine (the bet runners and the odds store plug in here) ---
  // Stops the account's bet runner (from inside that runner's own task: without waiting).
  virtual void stopBetRunner(std::int64_t id) = 0;
  virtual bool betRunnerAlive(std::int64_t id) = 0;
  virtual void startBetRunner(std::int64_t id) = 0;
  // The odds sync after a connect; runs on a background task with a 40 s context.
  virtual void autoSyncAccountOdds(const Context& ctx, std::int64_t id, const std::string& username,
                                   const std::string& lotteryType, const std::string& pan) = 0;
};

}  // namespace vo28::accounts
