#pragma once
// The draw-results page as the shell sees it: its widgets, table model and polling state
// (`mainView::drawResults`), its builder and its entry points (draw_results.cpp): the manual
// query, the refresh when the page is shown and the one-second polling while it is shown.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QComboBox>
#include <QDateEdit>
#include <QPointer>
#include <QTableView>

#include "core/context.h"
#include "draws/poll.h"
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

// UI thread. The manual query of the chosen account, lottery type and day.
void queryLotteryResult(mainView& v);
// UI thread. The stored rows of the choice, then the polling (while the account has a session).
void refreshLotteryPageOnShow(mainView& v);
// UI thread. The same when a selector changed while the page is shown.
void refreshLotteryIfPageVisible(mainView& v);
// UI thread. Polling runs only while the page is shown; the window stops it on a page switch
// and at shutdown.
void startLotteryPolling(mainView& v, const draws::PollTarget& t);
void stopLotteryPolling(mainView& v);
// UI thread. Shows the rows unless their signature is the one shown; a single new draw on top
// is inserted, anything else resets the table.
void applyLotteryRowsSig(mainView& v, std::vector<siterows::lotteryresult::Row> rows);

}  // namespace vo28::ui::mainwindow
