#pragma once
// The online-bet page as the shell sees it: its widgets, grid models and page state
// (`mainView::onlineBet`), its builder and its entry points (online_bet.cpp): lottery type and
// plane, the odds query, saving and loading the local odds, the grids' amounts and the manual
// bet.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <unordered_map>

#include <QComboBox>
#include <QPoint>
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

// UI thread, all but the submission's task. Lottery type and plane: the type combo follows the
// page's chosen type, else the selected account's stored code.
void syncSettingsOnlineBetTypeCombo(mainView& v);
void onSettingsOnlineBetTypeComboChanged(mainView& v, int index);
void onSettingsAccountChanged(mainView& v);
void setSettingsLotteryType(mainView& v, const std::string& type);
void setSettingsBetMode(mainView& v, const std::string& mode);
// The grids from the odds and amounts shown.
void makePlaceBetGridRows(mainView& v);
void refreshSingleBetRows(mainView& v);
void layoutOnlineBetTableColumns(mainView& v);
// A left click at `pos` (viewport coordinates) of one of the three grids (0 sums, 1 special,
// 2 single balls): the amount dialog for an amount cell.
void onSettingsGridMouseDown(mainView& v, int grid, QPoint pos);
void clearOnlineBetAmounts(mainView& v);
// The page shown: type combo, redraw and the odds query of the selected account.
void showOnlineBetPage(mainView& v);
// The odds query (background task), and the odds saved to and read from the local store.
void queryPlaceBetLoadData(mainView& v);
void saveLocalOddsSettings(mainView& v);
void loadLocalOddsSettings(mainView& v);
// The manual bet: one submission at a time (`OnlineBetFields::inFlight`), run as a background
// task by `runConfirmOnlineBet`.
void confirmOnlineBet(mainView& v);
void runConfirmOnlineBet(mainView& v, std::int64_t id, std::stop_token stop);

}  // namespace vo28::ui::mainwindow
