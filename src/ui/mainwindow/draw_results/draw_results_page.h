#pragma once
// The draw-results page as the shell sees it: its widgets, table model and polling state
// (`mainView::drawResults`) and its builder. The handlers are the view's draw-results methods
// (draw_results.cpp): the manual query, the refresh when the page is shown and the one-second
// polling while it is shown.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <QComboBox>
#include <QDateEdit>
#include <QPointer>
#include <QTableView>

#include "core/context.h"
#include "ui/lotteryresult/history_model.h"

namespace vo28::ui::mainwindow {

class mainView;

struct DrawResultsFields {
 private:
  std::unique_ptr<lotteryresult::HistoryModel> modelOwner_ = std::make_unique<lotteryresult::HistoryModel>();

 public:
  // One of the account combos whose selection survives an account reload.
  QPointer<QComboBox> accountCombo;
  QPointer<QComboBox> typeCombo;
  QPointer<QDateEdit> dateEdit;
  QPointer<QTableView> table;
  lotteryresult::HistoryModel* model = modelOwner_.get();
  bool suppressSelectionChanged = false;
  std::string rowsSig;        // UI thread
  std::uint64_t pollGen = 0;  // UI thread: rows of an older poll are dropped
  std::mutex pollMu;
  CancelFunc pollCancel;
};

void buildDrawResultsPage(mainView& v, QWidget* page);

}  // namespace vo28::ui::mainwindow
