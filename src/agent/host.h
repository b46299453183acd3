#pragma once
// What the agent back-office engine needs of the window: log lines, background tasks, posted
// UI work, the status label of the agent accounts section, boxes and the two table reloads.
// Methods marked "UI thread" are called only from posted closures; the others from any task.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace vo28::agent {

enum class MsgIcon { Error, Warning, Info };

// Status label colours (0xRRGGBB).
inline constexpr std::uint32_t kRed = 0xB40000;
inline constexpr std::uint32_t kAmber = 0xA06000;
inline constexpr std::uint32_t kGreen = 0x008200;
inline constexpr std::uint32_t kBlue = 0x005ABE;

class Host {
 public:
  virtual ~Host() = default;

  // Whether the main window exists; without it outcomes meant for widgets are dropped.
  virtual bool windowExists() = 0;
  virtual void logLine(const std::string& line) = 0;
  // A background task that the window's shutdown stops and waits for; false when none started.
  virtual bool goTask(std::function<void(std::stop_token)> fn) = 0;
  // Runs fn on the UI thread later; dropped once the window is gone.
  virtual void postUI(std::function<void()> fn) = 0;

  // The status label of the agent accounts section; no colour keeps the present one. Nothing
  // when the label does not exist. UI thread.
  virtual void setAgentStatus(const std::string& text, std::optional<std::uint32_t> rgb) = 0;
  // A modal box. UI thread.
  virtual void messageBox(const std::string& title, const std::string& text, MsgIcon icon) = 0;
  // Reloads the agent-account table (and its status label). UI thread.
  virtual void reloadAgentAccounts() = 0;
  // Reloads the member list of the current agent account. UI thread.
  virtual void reloadAgentMembers() = 0;
  // The current agent account changed: the account table redraws its status column. UI thread.
  virtual void currentAgentChanged(std::int64_t id) = 0;
};

}  // namespace vo28::agent
