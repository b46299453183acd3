// The bet-records page, the report pages (history, settled today with the recent-issue
// summary, unsettled) and their date range: the handlers the page layouts leave to the
// records feature. Loads run on background tasks; widgets change only on the UI thread.
#include <fmt/format.h>

#include <QDateEdit>
#include <QItemSelectionModel>
#include <QMessageBox>

#include "clock/clock.h"
#include "core/format.h"
#include "model/issue.h"
#include "ui/account/vocabulary.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"
#include "ui/mainwindow/records/records_feature.h"

namespace vo28::ui::mainwindow {

// Defined with the statistics section code. wire() calls it last.
void wireRecordsStats(mainView& v, RecordsFeature& f);

namespace {

// Converts a UTF-8 std::string into a QString.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Returns the first push button under root whose text matches exactly, skipping any button inside
// notIn. A null root gives null. Because several pages reuse the same captions, the chosen root
// decides which button is found.
QPushButton* findButton(QWidget* root, const char* text, QWidget* notIn = nullptr) {
  if (!root) return nullptr;
  for (auto* b : root->findChildren<QPushButton*>()) {
    if (b->text() != QString::fromUtf8(text)) continue;
    if (notIn && notIn->isAncestorOf(b)) continue;
    return b;
  }
  return nullptr;
}

// Connects only when the button exists, so a missing button leaves its action unwired. Using the
// button as the context object ends the connection when the button is destroyed.
template <class Fn>
void onClick(QPushButton* b, Fn fn) {
  if (b) QObject::connect(b, &QPushButton::clicked, b, [fn](bool) { fn(); });
}

// Today's civil date in Beijing, taken from the view's wall clock v.ts rather than the system
// clock.
records::CivilDate todayBeijing(mainView& v) {
  auto c = clock::InBeijing(clock::Time::FromSys(v.ts.WallNow()));
  return {c.year, c.month, c.day};
}

QDate qdate(const records::CivilDate& d) { return QDate(d.y, d.m, d.d); }

// Returns nullopt for a missing editor, an invalid date or a year outside 1970 to 3000, so callers
// can fall back to the stored range strings.
std::optional<records::CivilDate> pickDate(QDateEdit* e) {
  if (!e) return std::nullopt;
  QDate d = e->date();
  if (!d.isValid() || d.year() < 1970 || d.year() > 3000) return std::nullopt;
  return records::CivilDate{d.year(), d.month(), d.day()};
}

}  // namespace

// Returns the combo's index only when it is also a valid index into v_.data rows, and -1
// otherwise, including for a null combo.
int RecordsFeature::comboRow(QComboBox* c) const {
  if (!c) return -1;
  int i = c->currentIndex();
  return i >= 0 && i < v_.data->RowCount() ? i : -1;
}

// The box is shown modally on the UI thread. Error maps to Critical, Warning maps to Warning, and
// anything else maps to Information. The box is captured by value, so the worker's result may go
// away before the box is shown.
void RecordsFeature::reportBox(const records::ReportBox& b) {
  v_.post([this, b] {
    if (v_.mw.isNull()) return;
    QMessageBox::Icon icon = b.icon == records::BoxIcon::Error     ? QMessageBox::Critical
                             : b.icon == records::BoxIcon::Warning ? QMessageBox::Warning
                                                                   : QMessageBox::Information;
    QMessageBox box(icon, q(b.title), q(b.text), QMessageBox::Ok, v_.mw);
    box.exec();
  });
}

// Binds the tables to their models and connects every records handler by button text. It then sets
// the report range to this month and finally wires the statistics section.
void RecordsFeature::wire() {
  // Exact duplicate simulated records left by an older version go before anything reads them.
  if (v_.Store()) sim->dedupeSimBetRecords(v_.ctx);
  // Moving the table's current row refreshes the detail text.
  if (v_.betRecords.table) {
    setPageTableRows(v_.betRecords.table, simRecordModel);
    if (auto* sel = v_.betRecords.table->selectionModel()) {
      QObject::connect(sel, &QItemSelectionModel::currentRowChanged, v_.betRecords.table,
                       [this](const QModelIndex&, const QModelIndex&) { updateSimRecordDetail(); });
    }
  }
  if (v_.betRecords.accountCombo) {
    QObject::connect(v_.betRecords.accountCombo, &QComboBox::currentIndexChanged, v_.betRecords.accountCombo, [this](int) {
      // A reload refills the combo; only a shown page loads.
      if (v_.pages[9] && v_.pages[9]->isVisible()) querySimBetRecords();
    });
    // pages[9] is the bet-records page; its refresh button reloads the records for the selected
    // account.
    onClick(findButton(v_.pages[9], "刷新"), [this] { querySimBetRecords(); });
  }
  if (v_.reports.recentIssueTV) setPageTableRows(v_.reports.recentIssueTV, recentIssueMd);
  // Previous stops at page 0.
  onClick(v_.reports.recentIssuePrevBtn.data(), [this] {
    if (recentIssuePage <= 0) return;
    --recentIssuePage;
    refreshRecentIssueSummaryForSettledAccount();
  });
  // Next moves on only when the current page is full; a page with fewer than kRecentIssuesPerPage
  // rows is taken as the last one.
  onClick(v_.reports.recentIssueNextBtn.data(), [this] {
    if (recentIssueMd->RowCount() < records::kRecentIssuesPerPage) return;
    ++recentIssuePage;
    refreshRecentIssueSummaryForSettledAccount();
  });
  QWidget* recentBox = v_.reports.recentIssueTV ? v_.reports.recentIssueTV->parentWidget() : nullptr;
  // The search is limited to the recent-issue box, so the settled page's own query button is not
  // picked up here.
  onClick(findButton(recentBox, "刷新"), [this] { refreshRecentIssueSummaryForSettledAccount(); });

  QWidget* report = v_.pages[3];
  onClick(findButton(report, "查询"), [this] { queryHistoryReport(); });
  onClick(findButton(report, "本星期"), [this] {
    auto r = records::rangeThisWeek(todayBeijing(v_));
    setReportDateRange(r.first, r.second);
  });
  onClick(findButton(report, "上星期"), [this] {
    auto r = records::rangeLastWeek(todayBeijing(v_));
    setReportDateRange(r.first, r.second);
  });
  onClick(findButton(report, "本月"), [this] {
    auto r = records::rangeThisMonth(todayBeijing(v_));
    setReportDateRange(r.first, r.second);
  });
  onClick(findButton(report, "上月"), [this] {
    auto r = records::rangeLastMonth(todayBeijing(v_));
    setReportDateRange(r.first, r.second);
  });
  // Each date edit recomputes the range strings. The outputs are discarded because the call is
  // made for its side effect: when both editors hold valid dates, it stores them in
  // reportRangeStartStr and reportRangeEndStr.
  for (QDateEdit* d : {v_.reports.startDate.data(), v_.reports.endDate.data()}) {
    if (!d) continue;
    QObject::connect(d, &QDateEdit::dateChanged, d, [this](QDate) {
      std::string s, e;
      historyReportDateStrings(s, e);
    });
  }
  // Starts with this month. Setting the editors also fires the dateChanged handlers above.
  auto month = records::rangeThisMonth(todayBeijing(v_));
  setReportDateRange(month.first, month.second);

  QWidget* settledPage = v_.pages[4];
  onClick(findButton(settledPage, "查询"), [this] { querySettledToday(); });
  // Buttons inside the recent-issue box are skipped, so the settled pager binds only the page's
  // own buttons.
  onClick(findButton(settledPage, "首页", recentBox), [this] {
    settled.home();
    runSettledQueryFromUI();
  });
  onClick(findButton(settledPage, "上一页", recentBox), [this] {
    settled.prev();
    runSettledQueryFromUI();
  });
  // The query runs only when next() returns true. The same rule applies to last().
  onClick(findButton(settledPage, "下一页", recentBox), [this] {
    if (settled.next()) runSettledQueryFromUI();
  });
  onClick(findButton(settledPage, "最后一页", recentBox), [this] {
    if (settled.last()) runSettledQueryFromUI();
  });

  QWidget* unsettledPage = v_.pages[5];
  // A new unsettled query always restarts from the first page.
  onClick(findButton(unsettledPage, "查询"), [this] {
    unsettled.home();
    runUnsettledQueryFromUI();
  });
  onClick(findButton(unsettledPage, "首页"), [this] {
    unsettled.home();
    runUnsettledQueryFromUI();
  });
  onClick(findButton(unsettledPage, "上一页"), [this] {
    unsettled.prev();
    runUnsettledQueryFromUI();
  });
  onClick(findButton(unsettledPage, "下一页"), [this] {
    if (unsettled.next()) runUnsettledQueryFromUI();
  });
  onClick(findButton(unsettledPage, "最后一页"), [this] {
    if (unsettled.last()) runUnsettledQueryFromUI();
  });
  wireRecordsStats(v_, *this);
}

void RecordsFeature::onPageShown(int index) {
  // The bet records always load when shown. The report pages query only when their combo already
  // has a valid selection, so merely opening a page never raises the "select an account" box from
  // reportAccount.
  switch (index) {
    case 9:
      if (v_.betRecords.table) v_.betRecords.table->viewport()->update();
      querySimBetRecords();
      break;
    case 3:
      if (comboRow(v_.reports.historyAccountCombo) >= 0) queryHistoryReport();
      break;
    case 4:
      if (comboRow(v_.reports.settledAccountCombo) >= 0) querySettledToday();
      break;
    case 5:
      if (comboRow(v_.reports.unsettledAccountCombo) >= 0) {
        unsettled.home();
        runUnsettledQueryFromUI();
      }
      break;
    default: break;
  }
}

// ---- Bet records ----

void RecordsFeature::querySimBetRecords() {
  // Each call takes a new sequence number under the mutex, and a result is applied only while its
  // number is still the latest. For example, if queries 5 and 6 start and 5 finishes last, 5 is
  // dropped at the sequence checks.
  if (!v_.Store() || !v_.betRecords.accountCombo || !simRecordModel) return;
  std::uint64_t seq;
  {
    std::lock_guard lk(simRecordQueryMu);
    seq = ++simRecordQuerySeq;
  }
  int row = comboRow(v_.betRecords.accountCombo);
  // With no account selected, the table and labels are cleared right away on the UI thread.
  // betRecordLoads is still incremented, so it advances once for every call.
  if (row < 0) {
    simRecordModel->BeginRowsReset();
    simRecordModel->Rows.clear();
    simRecordModel->EndRowsReset();
    if (v_.betRecords.statsRealLabel) v_.betRecords.statsRealLabel->setText(QStringLiteral("真实统计：-"));
    if (v_.betRecords.statsSimLabel) v_.betRecords.statsSimLabel->setText(QStringLiteral("模拟统计：-"));
    updateSimRecordDetail();
    ++betRecordLoads;
    return;
  }
  // The account, lottery type and label are copied here on the UI thread, so the task never reads
  // v_.data.
  const auto acc = v_.data->Rows[static_cast<std::size_t>(row)];
  const std::string lt = v_.rawLotteryTypeAt(row);
  const std::string label = account::LotteryTypeLabel(lt);
  v_.goTask([this, acc, lt, label, seq](std::stop_token st) {
    const auto start = v_.ts.SteadyNow();
    TaskContext tc(v_.ctx, st);
    const Context& ctx = tc.ctx;
    // Backfill is scheduled and settlement runs before the load, so the loaded page reflects what
    // was just settled. The settle result is ignored.
    backfill->scheduleSimRecordsBackgroundSync(acc.ID, lt);
    (void)sim->settleSimBetRecords(ctx, acc.ID, lt);
    auto page = betRecords->load(ctx, acc.ID, acc.BetMode, lt, label);
    for (const auto& l : page.logs) v_.logLine(l);
    v_.logSlow("投注记录查询", start, std::chrono::milliseconds(1500));
    // A failed load still counts as finished, but it leaves the table untouched.
    if (!page.ok) {
      ++betRecordLoads;
      return;
    }
    {
      std::lock_guard lk(simRecordQueryMu);
      if (seq != simRecordQuerySeq) return;
    }
    v_.post([this, seq, id = acc.ID, page = std::move(page)]() mutable {
      {
        std::lock_guard lk(simRecordQueryMu);
        if (seq != simRecordQuerySeq) return;
      }
      if (v_.betRecords.statsSimLabel) v_.betRecords.statsSimLabel->setText(q(page.simLine));
      if (v_.betRecords.statsRealLabel) v_.betRecords.statsRealLabel->setText(q(page.realLine));
      const int total = static_cast<int>(page.rows.size());
      v_.logf("投注记录: account={} total={} real={} sim={}", id, total, page.realRows, total - page.realRows);
      simRecordModel->BeginRowsReset();
      simRecordModel->Rows = std::move(page.rows);
      simRecordModel->EndRowsReset();
      // Selecting the first row makes the detail pane show it.
      if (v_.betRecords.table && total > 0) v_.betRecords.table->selectRow(0);
      updateSimRecordDetail();
      ++betRecordLoads;
    });
  });
}

void RecordsFeature::updateSimRecordDetail() {
  if (!v_.betRecords.detailEdit || !simRecordModel || !v_.betRecords.table) return;
  // Uses the table's current row; with no valid row, the detail pane is cleared.
  int row = v_.betRecords.table->currentIndex().row();
  if (row < 0 || row >= simRecordModel->RowCount()) {
    v_.betRecords.detailEdit->clear();
    return;
  }
  v_.betRecords.detailEdit->setPlainText(q(records::simRecordDetailText(simRecordModel->Rows[row])));
}

// ---- Recent issues ----

void RecordsFeature::refreshRecentIssueSummaryForSettledAccount() {
  // Works on the account selected in the settled page's combo. The page number is captured now, so
  // later clicks do not affect this load.
  int row = comboRow(v_.reports.settledAccountCombo);
  auto* s = v_.Store();
  if (row < 0 || !s || !recentIssueMd) return;
  const std::int64_t id = v_.data->Rows[static_cast<std::size_t>(row)].ID;
  // Non-positive ids are skipped.
  if (id <= 0) return;
  // The row's lottery type is upper-cased and trimmed. When it is empty, the task falls back to
  // the stored account's type.
  const std::string lt = ToUpperASCII(TrimSpace(v_.rawLotteryTypeAt(row)));
  const int page = recentIssuePage;
  v_.goTask([this, s, id, lt, page](std::stop_token st) {
    TaskContext tc(v_.ctx, st);
    // The account is re-read from the repository to get its current environment and bet mode. A
    // failed read ends the task silently.
    auto acc = s->Accounts.GetByID(tc.ctx, id);
    if (!acc.ok()) return;
    std::string type = lt.empty() ? ToUpperASCII(TrimSpace(acc.value.LotteryType)) : lt;
    const bool simulated = model::betEnvIsSim(acc.value.BetEnv);
    const std::string label = account::BetModeLabel(TrimSpace(acc.value.BetMode));
    auto res = records::loadRecentIssueRowsWithSource(s->DB, tc.ctx, id, type, simulated, label, page);
    for (const auto& l : res.logs) v_.logLine(l);
    v_.post([this, page, simulated, rows = std::move(res.rows)]() mutable {
      recentIssueMd->BeginRowsReset();
      recentIssueMd->Rows = std::move(rows);
      recentIssueMd->EndRowsReset();
      if (v_.reports.recentIssueTV) v_.reports.recentIssueTV->viewport()->update();
      if (v_.reports.recentIssueLabel)
        v_.reports.recentIssueLabel->setText(q(records::recentIssueLabelText(recentIssueMd->Rows, page, simulated)));
      if (v_.reports.recentIssuePageLabel)
        v_.reports.recentIssuePageLabel->setText(q(records::recentIssuePageText(recentIssueMd->Rows, page)));
      // Previous is enabled only past page 0, and Next only when the page is full, matching the
      // button handlers' rule.
      if (v_.reports.recentIssuePrevBtn) v_.reports.recentIssuePrevBtn->setEnabled(page > 0);
      if (v_.reports.recentIssueNextBtn) {
        v_.reports.recentIssueNextBtn->setEnabled(recentIssueMd->RowCount() == records::kRecentIssuesPerPage);
      }
      ++recentIssueLoads;
    });
  });
}

// ---- Report date range ----

void RecordsFeature::setReportDateRange(const records::CivilDate& start, const records::CivilDate& end) {
  // Besides setting both editors, the range is kept as text so historyReportDateStrings has a
  // fallback when the editors are missing or invalid.
  if (v_.reports.startDate) v_.reports.startDate->setDate(qdate(start));
  if (v_.reports.endDate) v_.reports.endDate->setDate(qdate(end));
  reportRangeStartStr = records::dateText(start);
  reportRangeEndStr = records::dateText(end);
}

bool RecordsFeature::historyReportDateStrings(std::string& start, std::string& end) {
  // When both editors exist and hold valid dates, they win and also refresh the stored strings.
  // Otherwise the stored strings are used. The result is false only when neither source is
  // available.
  if (v_.reports.startDate && v_.reports.endDate) {
    auto s = pickDate(v_.reports.startDate), e = pickDate(v_.reports.endDate);
    if (s && e) {
      reportRangeStartStr = records::dateText(*s);
      reportRangeEndStr = records::dateText(*e);
      start = reportRangeStartStr;
      end = reportRangeEndStr;
      return true;
    }
  }
  if (reportRangeStartStr.empty() || reportRangeEndStr.empty()) return false;
  start = reportRangeStartStr;
  end = reportRangeEndStr;
  return true;
}

// ---- Report pages ----

namespace {

// The check every report page makes before its query; the account id, or nothing after a box.
std::optional<std::int64_t> reportAccount(mainView& v, QComboBox* combo) {
  // Returns nullopt without a box when the combo or the window is missing.
  if (!combo || v.mw.isNull()) return std::nullopt;
  if (v.data->RowCount() == 0) {
    QMessageBox::information(v.mw, QStringLiteral("提示"), QStringLiteral("请先在「账号管理」中添加账号。"));
    return std::nullopt;
  }
  int row = combo->currentIndex();
  if (row < 0 || row >= v.data->RowCount()) {
    QMessageBox::information(v.mw, QStringLiteral("提示"), QStringLiteral("请在「账号选择」中选择一个账号。"));
    return std::nullopt;
  }
  return v.data->Rows[static_cast<std::size_t>(row)].ID;
}

}  // namespace

void RecordsFeature::queryHistoryReport() {
  // Requires an account and a non-blank date range, and shows a box otherwise.
  auto id = reportAccount(v_, v_.reports.historyAccountCombo);
  if (!id) return;
  std::string start, end;
  if (!historyReportDateStrings(start, end) || TrimSpace(start).empty() || TrimSpace(end).empty()) {
    QMessageBox::information(v_.mw, QStringLiteral("提示"), QStringLiteral("请选择有效的日期范围。"));
    return;
  }
  // The lottery is passed as the combo index, or 0 when there is no combo.
  const int lottery = v_.reports.historyLotteryCombo ? v_.reports.historyLotteryCombo->currentIndex() : 0;
  // An end date later than Beijing today is clamped to today, for example a range ending tomorrow.
  // When that happens, the editors are reset to the clamped range and the change is logged.
  auto c = records::clampHistoryReportDatesToToday(start, end, todayBeijing(v_));
  if (c.changed) {
    auto s = records::parseDateText(c.start), e = records::parseDateText(c.end);
    if (s && e) setReportDateRange(*s, *e);
    v_.logf("报表日期已按北京时间「今天」截断为：{} 至 {}（结束日不可晚于当日）", c.start, c.end);
  }
  // The task uses the clamped dates, not the raw editor values.
  v_.goTask([this, id = *id, s = c.start, e = c.end, lottery](std::stop_token st) {
    if (v_.mw.isNull()) return;
    TaskContext tc(v_.ctx, st);
    auto out = reports->runHistoryReportQuery(tc.ctx, id, s, e, lottery);
    if (out.box) {
      reportBox(*out.box);
      // reportAnswers is incremented on both outcomes, a box or rows, so it counts every answered
      // query.
      ++reportAnswers;
      return;
    }
    v_.post([this, rows = std::move(out.rows)]() mutable {
      if (auto* m = v_.reports.historyModel) {
        m->BeginRowsReset();
        m->Rows = std::move(rows);
        m->EndRowsReset();
      }
      v_.scheduleLayoutDebounced(false);
      if (v_.reports.historyTV) v_.reports.historyTV->viewport()->update();
      ++reportAnswers;
    });
  });
}

void RecordsFeature::querySettledToday() {
  // Returns the settled pager to its first page, runs the query, and refreshes the recent-issue
  // summary for the same account.
  settled.home();
  runSettledQueryFromUI();
  refreshRecentIssueSummaryForSettledAccount();
}

void RecordsFeature::runSettledQueryFromUI() {
  auto id = reportAccount(v_, v_.reports.settledAccountCombo);
  if (!id) return;
  // The start index is read on the UI thread before the task starts, so pager moves after the
  // click do not change this query.
  const std::int64_t start = settled.startIndex;
  v_.goTask([this, id = *id, start](std::stop_token st) {
    if (v_.mw.isNull()) return;
    TaskContext tc(v_.ctx, st);
    auto out = reports->runSettledBetQuery(tc.ctx, id, start);
    if (out.box) {
      reportBox(*out.box);
      ++reportAnswers;
      return;
    }
    v_.post([this, res = std::move(out.result)]() mutable {
      std::int64_t onPage = 0;
      // takeAnswer updates the pager from the result and sets onPage to the row count shown, which
      // the page label then uses. It may also return a line for the log.
      if (auto line = settled.takeAnswer(res, onPage)) v_.logLine(*line);
      if (auto* m = v_.reports.settledModel) {
        m->BeginRowsReset();
        m->Rows = std::move(res.Rows);
        m->EndRowsReset();
      }
      v_.scheduleLayoutDebounced(false);
      if (v_.reports.settledPageLbl) v_.reports.settledPageLbl->setText(q(settled.pageLabel(onPage)));
      if (v_.reports.settledTV) v_.reports.settledTV->viewport()->update();
      ++reportAnswers;
    });
  });
}

void RecordsFeature::runUnsettledQueryFromUI() {
  auto id = reportAccount(v_, v_.reports.unsettledAccountCombo);
  if (!id) return;
  // The start index is captured before the task starts, as in the settled query.
  const std::int64_t start = unsettled.startIndex;
  v_.goTask([this, id = *id, start](std::stop_token st) {
    if (v_.mw.isNull()) return;
    TaskContext tc(v_.ctx, st);
    auto out = reports->runUnsettledBetQuery(tc.ctx, id, start);
    if (out.box) {
      reportBox(*out.box);
      ++reportAnswers;
      return;
    }
    v_.post([this, res = std::move(out.result)]() mutable {
      // The server's total count is kept on the unsettled pager.
      unsettled.totalCount = res.TotalCount;
      if (auto* m = v_.reports.unsettledModel) {
        m->BeginRowsReset();
        m->Rows = std::move(res.Rows);
        m->EndRowsReset();
      }
      v_.scheduleLayoutDebounced(false);
      if (v_.reports.unsettledTV) v_.reports.unsettledTV->viewport()->update();
      ++reportAnswers;
    });
  });
}

}  // namespace vo28::ui::mainwindow
