// The window's side of the betting engine: the host the bet runners and the shared bet steps
// talk through. Every call may come from a runner task: it posts or returns at once.
#include <QComboBox>

#include "betting/trigger.h"
#include "core/format.h"
#include "model/issue.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/records/records_feature.h"

namespace vo28::ui::mainwindow {

namespace {

// Serves both the runner-style calls and the shared bet steps' calls. Several lower-case methods
// only forward to their capitalized twins, so the two kinds of caller behave the same.
class ViewBettingHost : public mainView::BettingHost {
 public:
  explicit ViewBettingHost(mainView& v) : v_(v) {}

  // --- bet runners ---
  void Log(std::string line) override { v_.logLine(line); }
  void RequestReloadAccounts() override { v_.requestReloadAccountsDebounced(); }
  // Refreshes the home tables of current and previous issue orders, then the statistics table if
  // the records feature exists.
  void RequestCurrentIssueRefresh() override {
    // The home tables of the current and previous issue orders, and the statistics table.
    v_.requestCurrentIssueRefresh();
    if (v_.records) v_.records->refreshAccountBetStats();
  }
  void RefreshBetStats() override {
    if (v_.records) v_.records->refreshAccountBetStats();
  }
  void MarkSessionInvalid(const Context& ctx, std::string_view reason, const model::Account& acc) override {
    if (v_.accountsEngine) v_.accountsEngine->markAccountSessionInvalid(ctx, std::string(reason), acc);
  }
  // Read from the settings store on every call, so a saved change takes effect at the runner's
  // next question.
  betting::TriggerMode BetTriggerMode() override {
    return betting::betTriggerMode(v_.ctx, store());
  }
  int BetBeforeCloseSeconds() override { return betting::betBeforeCloseSecondsForAutoBet(v_.ctx, store()); }
  void MarkRiskPaused(std::int64_t id) override { v_.pausedLists().markRiskPaused(id); }
  // True for any id on the paused lists, which includes the ids MarkRiskPaused adds.
  bool IsPausedByRiskOrSchedule(std::int64_t id) override { return v_.pausedLists().isListed(id); }
  bool WindowReady() override { return !v_.mw.isNull(); }
  void BetMissed(std::int64_t id, std::string issue, std::string why) override { v_.noteBetMissed(id, issue, why); }
  void BetTaken(std::int64_t id, std::string issue) override { v_.noteBetTaken(id, issue); }

  // --- simulated records ---
  void requestCurrentIssueRefresh() override { RequestCurrentIssueRefresh(); }

  // --- shared bet steps (logf also serves the simulated records) ---
  void logf(std::string_view line) override { v_.logLine(std::string(line)); }
  void syncCurrentIssueOrdersOnce() override { v_.syncCurrentIssueOrdersOnce(); }
  void refreshAccountBetStats() override {
    if (v_.records) v_.records->refreshAccountBetStats();
  }
  void scheduleFollowReportRefresh() override {
    if (v_.followReport) v_.followReport->scheduleRefresh();
  }
  void markAccountSessionInvalid(const model::Account& acc, std::string_view reason) override {
    MarkSessionInvalid(v_.ctx, reason, acc);
  }

 private:
  repo::AppSettingRepository* store() const { return v_.settingsStore(); }
  mainView& v_;
};

}  // namespace

std::unique_ptr<mainView::BettingHost> newBettingHost(mainView& v) { return std::make_unique<ViewBettingHost>(v); }

// Keeps one note per account, and a newer miss replaces the older one. The raw issue is kept for
// the later comparison, while the shown text uses the trimmed issue.
void mainView::noteBetMissed(std::int64_t id, const std::string& issue, const std::string& why) {
  {
    std::lock_guard lk(runNotesMu_);
    runNotes_[id] = RunNote{issue, fmt::format("期号 {} 未投注：{}", TrimSpace(issue), why)};
  }
  publishRunNotesSoon();
}

void mainView::noteBetTaken(std::int64_t id, const std::string& issue) {
  {
    std::lock_guard lk(runNotesMu_);
    auto it = runNotes_.find(id);
    // Another plane of the missed issue taken does not end the miss.
    if (it == runNotes_.end() || model::normalizeIssue(it->second.issue) == model::normalizeIssue(issue)) return;
    runNotes_.erase(it);
  }
  publishRunNotesSoon();
}

// Merges bursts into one post: exchange returns true while a post is pending. The flag is cleared
// before the copy, so a note changed after the copy causes a new post. The copy is taken under the
// lock, then column 8 is republished.
void mainView::publishRunNotesSoon() {
  if (runNotesPosted_.exchange(true)) return;
  post([this] {
    runNotesPosted_ = false;
    std::unordered_map<std::int64_t, std::string> notes;
    {
      std::lock_guard lk(runNotesMu_);
      for (const auto& [id, n] : runNotes_) notes[id] = n.text;
    }
    data->RunNotes = std::move(notes);
    data->PublishColumnChanged(8);
  });
}

// Does nothing without the combo or a settings store.
void mainView::loadBetTriggerModeFromDB() {
  auto* settings = settingsStore();
  if (!home.drawTriggerCombo || !settings) return;
  home.drawTriggerCombo->setCurrentIndex(betting::TriggerModeComboIndex(betting::betTriggerMode(ctx, settings)));
}

// Returns an empty Error, without saving, when the combo or the store is missing.
Error mainView::saveBetTriggerMode() {
  auto* settings = settingsStore();
  if (!home.drawTriggerCombo || !settings) return {};
  return betting::saveBetTriggerMode(ctx, *settings,
                                     betting::TriggerModeFromComboIndex(home.drawTriggerCombo->currentIndex()));
}

}  // namespace vo28::ui::mainwindow
