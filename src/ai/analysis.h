#pragma once
// The AI page's value analysis and its auto-analysis loop. The analysis counts, for each of
// the 43 value codes, its hits and its current miss over the last 100 draws of the selected
// account; the loop asks the member site for the current issue once a second while the page
// is shown and has the page analyse again when the issue changes.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ai/settings.h"
#include "api/http_client.h"
#include "betting/rules.h"
#include "core/context.h"
#include "core/time_source.h"
#include "model/account.h"

namespace vo28::repo {
class AccountRepository;
}

namespace vo28::ai {

struct aiValueStatRow {
  std::string Category, Name, Code;
  int Count = 0;
  std::string Rate;  // "%.2f%%" of the window
  int Miss = 0;
  std::string Enabled;  // "开" or "关"
  std::string MinAmount, MaxAmount;
};

inline constexpr int kAnalysisDraws = 180;
inline constexpr int kAnalysisWindow = 100;

// The 43 rows over the last 100 of the draws (oldest first); none for fewer than 30 draws.
std::vector<aiValueStatRow> computeValueStats(const std::vector<betting::aiDraw>& draws, const ValueLimits& limits);

// What the loop needs of the window.
class Host {
 public:
  virtual ~Host() = default;
  // False once the main window is gone.
  virtual bool WindowAlive() = 0;
  // Whether the AI page is the shown page (mirrored from the UI thread).
  virtual bool PageVisible() = 0;
  // The selected account id (0: none) and lottery type code, mirrored from the UI thread.
  virtual std::int64_t SelectedAccountID() = 0;
  virtual std::string SelectedLotteryType() = 0;
  // Posts to the UI thread: analyse again when the page is still shown and `accountId` is
  // still the selected account.
  virtual void PostRefresh(std::int64_t accountId) = 0;
  // The member-site client of an account.
  virtual api::Client SiteClient(const model::Account& account) = 0;
};

class AnalysisLoop {
 public:
  AnalysisLoop(Host& host, repo::AccountRepository* accounts, TimeSource& ts) : host_(host), accounts_(accounts), ts_(ts) {}
  ~AnalysisLoop();
  AnalysisLoop(const AnalysisLoop&) = delete;
  AnalysisLoop& operator=(const AnalysisLoop&) = delete;

  // startAIPredictAutoAnalysisLoop: one pass with force at once, then one per second; a
  // start while running does nothing.
  void Start();
  // stopAIPredictAutoAnalysisLoop: cancels, waits for the task (its request ends with the
  // cancellation) and forgets the last issue.
  void Stop();
  bool Running();
  // triggerAIPredictAnalysisIfIssueChanged: one pass.
  void Trigger(const Context& ctx, bool force);
  std::string LastIssueKey();

 private:
  Host& host_;
  repo::AccountRepository* accounts_;
  TimeSource& ts_;
  std::mutex mu_;  // aiPredictMu
  CancelFunc cancel_;
  std::thread task_;
  std::string lastIssueKey_;
};

}  // namespace vo28::ai
