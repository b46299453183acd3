// The home page's tables of current-issue and previous-issue orders: a 5 s loop and refresh
// requests from the order writers, the issue poll and the account table; the rows are loaded
// off the UI thread, one refresh at a time, and the tables change only when the signature of
// their contents does.
#include "ui/mainwindow/home/home_orders.h"

#include <QItemSelectionModel>

#include "core/format.h"
#include "core/timers.h"
#include "ui/mainwindow/home/home_draw_bar.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

namespace {

// The period of the background refresh. Refresh requests from elsewhere run between ticks.
constexpr auto kLoopPeriod = std::chrono::seconds(5);

// The texts of a table row, to find it again after the rows were replaced.
std::string rowKey(const TextTableModel& m, int row) {
  std::string k;
  // Each cell is followed by the 0x1f separator, so the cells "a","bc" and "ab","c" give different
  // keys.
  for (int c = 0; c < m.ColumnCount(); ++c) k += m.Value(row, c) + '\x1f';
  return k;
}

template <class Model, class Rows>
void replaceKeepingSelection(QTableView* tv, Model* m, Rows rows) {
  // Remembers the current row by its texts and its column, then selects the first new row with
  // identical texts. With duplicate rows the first one wins; with no match the selection is left
  // as the reset left it.
  std::optional<std::string> key;
  int col = 0;
  if (tv && tv->currentIndex().isValid()) {
    key = rowKey(*m, tv->currentIndex().row());
    col = tv->currentIndex().column();
  }
  m->BeginRowsReset();
  m->Rows = std::move(rows);
  m->EndRowsReset();
  if (!tv || !key) return;
  for (int r = 0; r < m->RowCount(); ++r) {
    if (rowKey(*m, r) != *key) continue;
    auto idx = tv->model()->index(r, col);
    tv->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    break;
  }
}

}  // namespace

void mainView::startCurrentIssueOrdersLoop() {
  // Only the first call builds the state, the models and the two signal connections. Later calls
  // only set ready again and start a thread if none runs. With a null window, ready is false and
  // every sync returns at once.
  if (!homeOrders) {
    auto h = std::make_unique<HomeOrders>();
    auto* d = Data();
    h->loader = std::make_unique<records::homeorders::Loader>(d ? d->DB : nullptr, ts, [this](std::string line) { logLine(line); });
    h->upper = std::make_unique<homeorders::CurrentIssueOrdersModel>();
    h->lower = std::make_unique<homeorders::PreviousIssueOrdersModel>();
    if (home.currentIssueOrdersTV) setPageTableRows(home.currentIssueOrdersTV, h->upper.get());
    if (home.previousIssueOrdersTV) setPageTableRows(home.previousIssueOrdersTV, h->lower.get());
    homeOrders = std::move(h);
    // A new current account or a reloaded account table shows its orders at once.
    if (tv && tv->selectionModel()) {
      QObject::connect(tv->selectionModel(), &QItemSelectionModel::currentRowChanged, mw,
                       [this] { syncCurrentIssueOrdersOnce(); });
    }
    QObject::connect(data, &QAbstractItemModel::modelReset, mw, [this] { syncCurrentIssueOrdersOnce(); });
  }
  auto* h = homeOrders.get();
  h->ready = !mw.isNull();
  std::lock_guard lk(h->mu);
  // Checked under the lock so two starts cannot spawn two loops. The thread syncs once at once,
  // then on each tick until stop is requested. An exception is logged and ends the thread; it is
  // not restarted here.
  if (h->loop.joinable()) return;
  h->loop = std::jthread([this](std::stop_token st) {
    try {
      syncCurrentIssueOrdersOnce();
      Ticker ticker(ts, kLoopPeriod);
      while (ticker.Wait(st)) syncCurrentIssueOrdersOnce();
    } catch (const std::exception& e) {
      logf("未结注单循环 panic，已恢复: {}", e.what());
    }
  });
}

void mainView::stopCurrentIssueOrdersLoop() {
  if (!homeOrders) return;
  // The thread is moved out under the lock but joined outside it, because the running sync takes
  // the same mutex. Leaving loop empty lets a later start create a new thread.
  std::jthread t;
  {
    std::lock_guard lk(homeOrders->mu);
    t = std::move(homeOrders->loop);
  }
  homeOrders->ready = false;
  if (t.joinable()) {
    t.request_stop();
    t.join();
  }
}

void mainView::requestCurrentIssueRefresh() {
  if (!homeOrders || !homeOrders->ready) return;
  {
    std::lock_guard lk(homeOrders->mu);
    // A cleared signature makes the next finished load push to the tables even when nothing
    // changed, including a load already in flight.
    homeOrders->lastSig.clear();
  }
  syncCurrentIssueOrdersOnce();
}

void mainView::syncCurrentIssueOrdersOnce() {
  auto* h = homeOrders.get();
  if (!h || !h->ready) return;
  {
    std::lock_guard lk(h->mu);
    // One refresh at a time: a call during a running refresh is dropped, not queued.
    if (h->syncing) return;
    h->syncing = true;
  }
  // The refresh works on a copy of what it needs of the widgets, taken on the UI thread.
  post([this, h] {
    records::homeorders::LoadInput in;
    in.AccountRows = data->RowCount();
    std::int64_t account = 0;
    std::string type;
    if (in.AccountRows > 0) {
      int i = tv ? tv->currentIndex().row() : -1;
      if (i < 0 || i >= in.AccountRows) i = 0;
      account = data->Rows[i].ID;
      type = rawLotteryTypeAt(i);
    }
    in.SelectedAccount = account;
    in.SettingsLotteryType = onlineBet.lotteryType;
    in.LastInstallIssue = accountsEngine ? accountsEngine->lastInstallIssue() : "";
    const bool started = goTask([this, h, in, account, type](std::stop_token) {
      const auto start = ts.SteadyNow();
      // The guard's destructor clears syncing and logs a load slower than 800 ms on every exit:
      // the early return on an unchanged signature, an exception, or the normal end.
      struct End {
        mainView* v;
        HomeOrders* h;
        SteadyTime start;
        ~End() {
          {
            std::lock_guard lk(h->mu);
            h->syncing = false;
          }
          v->logSlow("当前未结注单刷新", start, std::chrono::milliseconds(800));
        }
      } end{this, h, start};
      auto out = h->loader->loadCurrentIssueOrdersData(Context::Background(ts), in);
      std::optional<std::vector<siterows::lotteryresult::Row>> draws;
      {
        std::lock_guard lk(h->drawsMu);
        const auto now = ts.SteadyNow();
        // The draws reload at most once per 3 s across refreshes; the time is stamped before
        // loading. With no account, an empty list is kept, which clears the draws table.
        if (!h->lastDraws || now - *h->lastDraws >= std::chrono::seconds(3)) {
          h->lastDraws = now;
          draws.emplace();
        }
      }
      if (draws && account > 0) *draws = loadHomeRecentDrawsData(*this, account, type);
      std::optional<std::vector<records::homeorders::DrawSig>> drawSig;
      if (draws) {
        drawSig.emplace();
        for (const auto& d : *draws) drawSig->push_back({d.Issue, d.DBOpenResult, d.DBDrawTime});
      }
      const auto sig = records::homeorders::currentIssueSig(out.Upper, out.Lower, drawSig);
      {
        std::lock_guard lk(h->mu);
        // The base issue is stored on every successful load, but the title only changes when the
        // tables are pushed.
        if (out.Loaded) h->base = out.Base;
        // An unchanged signature skips the UI update entirely.
        if (sig == h->lastSig) return;
        h->lastSig = sig;
      }
      post([this, h, out = std::move(out), draws = std::move(draws)]() mutable {
        std::string base;
        {
          std::lock_guard lk(h->mu);
          base = std::string(TrimSpace(h->base));
        }
        if (home.currentIssueUnsettledGB) {
          std::string title = "上部分：当前未结算";
          if (!base.empty()) title += " · 本期 " + base;
          // For example, with base "3123456" and two upper rows the title ends " · 本期 3123456 · 未结
          // 2 笔".
          title += out.Upper.empty() ? " · 等待下单" : fmt::format(" · 未结 {} 笔", out.Upper.size());
          home.currentIssueUnsettledGB->setTitle(QString::fromStdString(title));
        }
        replaceKeepingSelection(home.currentIssueOrdersTV.data(), h->upper.get(), std::move(out.Upper));
        replaceKeepingSelection(home.previousIssueOrdersTV.data(), h->lower.get(), std::move(out.Lower));
        // When the draws were not reloaded this time, the table keeps its current rows.
        if (draws && home.recentDrawsModel) {
          home.recentDrawsModel->BeginRowsReset();
          home.recentDrawsModel->Rows = std::move(*draws);
          home.recentDrawsModel->EndRowsReset();
        }
        ++h->refreshes;
      });
    });
    // When the task could not start, the guard never runs, so syncing is cleared here. Otherwise
    // every later sync would be dropped.
    if (!started) {
      std::lock_guard lk(h->mu);
      h->syncing = false;
    }
  });
}

}  // namespace vo28::ui::mainwindow
