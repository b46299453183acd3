#pragma once
// The online-bet page as the shell sees it: its widgets, grid models and page state
// (`mainView::onlineBet`) and its builder. The handlers are the view's online-bet methods
// (online_bet.cpp): lottery type and plane, the odds query, saving and loading the local odds,
// the grids' amounts and the manual bet.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <QComboBox>
#include <QPointer>
#include <QTableView>

#include "api/placebet.h"
#include "ui/placebetparams/grid_model.h"

namespace vo28::ui::mainwindow {

class mainView;

struct OnlineBetFields {
 private:
  std::unique_ptr<placebetparams::GridModel> hzOwner_ = std::make_unique<placebetparams::GridModel>(12);
  std::unique_ptr<placebetparams::GridModel> specialOwner_ = std::make_unique<placebetparams::GridModel>(12);
  std::unique_ptr<placebetparams::GridModel> singleOwner_ = std::make_unique<placebetparams::GridModel>(9);

 public:
  // One of the account combos whose selection survives an account reload.
  QPointer<QComboBox> accountCombo;
  QPointer<QComboBox> typeCombo;
  QPointer<QTableView> hzTV, specialTV, singleTV;
  std::string lotteryType;
  std::string betMode = "main";
  bool suppressTypeCombo = false;
  bool suppressAccountSelectionChanged = false;
  placebetparams::GridModel* hzModel = hzOwner_.get();
  placebetparams::GridModel* specialModel = specialOwner_.get();
  placebetparams::GridModel* singleModel = singleOwner_.get();

  // State that the view starts empty.
  std::unordered_map<std::string, api::PlaceBetOddsRow> oddsByCode;
  std::unordered_map<std::string, std::string> amounts;
  // Where the odds shown came from (query or load): they are saved back under these, never
  // under the page's current account, lottery type or plane.
  std::int64_t oddsAccountID = 0;
  std::string oddsLotteryType, oddsPlane;
  // At most one manual submission at a time.
  std::atomic<bool> inFlight{false};
  // How long the submission waits for the preview dialog.
  std::chrono::seconds previewWait{300};
};

void buildOnlineBetPage(mainView& v, QWidget* page);

}  // namespace vo28::ui::mainwindow
