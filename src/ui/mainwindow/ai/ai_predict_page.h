#pragma once
// The AI page at work: the value analysis of the selected account (a table model that no view
// shows), recomputed when the page is shown, when the account or lottery type changes and,
// through the auto-analysis loop, when the member site reports a new issue while the page is
// shown. Below the account row, the plan section edits the selected account's AI bet plan.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ai/analysis.h"
#include "ui/mainwindow/random_bet/random_bet_form.h"

class QAbstractItemModel;
class QWidget;

namespace vo28::ui::mainwindow {

class mainView;

class AIPredictPage : public ai::Host {
 public:
  explicit AIPredictPage(mainView& v);
  ~AIPredictPage() override;

  // UI thread: binds the combos (after they are built).
  void bind();
  // currentAIPredictAccountID (UI thread).
  std::int64_t currentAccountID();
  // refreshAIPredictPage (UI thread).
  void refresh();
  // startAIPredictAutoAnalysisLoop / stopAIPredictAutoAnalysisLoop.
  void startLoop();
  void stopLoop();
  bool loopRunning() { return loop_.Running(); }
  void setVisible(bool shown) { visible_ = shown; }
  // Mirrors the selections for the loop (UI thread).
  void mirrorSelection();

  // The plan section (an untitled group: pool switches, save button, the form's scroll view)
  // into the page's section host (UI thread, once).
  void buildPlanSection(QWidget* host);
  // aiRBLoadFromSettings: the selected account's stored plan, or the default plan without one.
  void loadPlan();
  // aiRBSaveToSettings: the form's plan stored for the selected account.
  void savePlan();
  // The plan form (aiRB): its check boxes are mirrored in mainView's aiRB* lists.
  RandomBetForm form{nullptr};

  QAbstractItemModel* statsModel();
  std::vector<ai::aiValueStatRow> rows() const;
  int refreshes() const { return refreshes_.load(); }

  // ai::Host
  bool WindowAlive() override;
  bool PageVisible() override { return visible_.load(); }
  std::int64_t SelectedAccountID() override { return selectedID_.load(); }
  std::string SelectedLotteryType() override;
  void PostRefresh(std::int64_t accountId) override;
  api::Client SiteClient(const model::Account& account) override;

 private:
  struct Model;
  std::string lotteryTypeFromCombo();
  mainView& v_;
  std::unique_ptr<Model> model_;
  ai::AnalysisLoop loop_;
  std::atomic<bool> visible_{false};
  std::atomic<std::int64_t> selectedID_{0};
  mutable std::mutex mu_;
  std::string lotteryType_ = "JND282";
  std::atomic<int> refreshes_{0};
};

}  // namespace vo28::ui::mainwindow
