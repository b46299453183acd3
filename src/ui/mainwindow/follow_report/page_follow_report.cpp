// The follow report page (跟反报表); see follow_report_page.h.
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "follow/pair_rows.h"
#include "follow/source_log.h"
#include "ui/mainwindow/follow_report/follow_report_page.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"
#include "ui/rowsmodel/text_table_model.h"

namespace vo28::ui::mainwindow {
namespace {

// Passes the explicit length, so the view need not be NUL-terminated.
QString u8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

class SummaryModel : public TextTableModel {
 public:
  // Eight columns, matching cases 0 to 7 of Value.
  SummaryModel() : TextTableModel(8) {}
  std::vector<follow::FollowSummaryRow> Rows;
  int RowCount() const override { return static_cast<int>(Rows.size()); }
  std::string Value(int row, int col) const override {
    // An out-of-range row yields empty text instead of indexing past Rows.
    if (row < 0 || row >= RowCount()) return "";
    const auto& r = Rows[static_cast<std::size_t>(row)];
    switch (col) {
      case 0: return r.Issue;
      case 1: return follow::followSourceLabel(r.Source);
      case 2: return std::to_string(r.Users);
      case 3:
        // Shows "-" when neither mode has users, otherwise both counts.
        return r.FollowUsers == 0 && r.ReverseUsers == 0 ? "-"
                                                         : fmt::format("跟投 {} / 反投 {}", r.FollowUsers, r.ReverseUsers);
      case 4: return std::to_string(r.Orders);
      case 5: return follow::formatFollowAmount(r.Amount);
      case 6: return std::to_string(r.LocalOrders);
      case 7: return follow::formatFollowAmount(r.LocalAmount);
      default: return "";
    }
  }
};

class PairModel : public TextTableModel {
 public:
  PairModel() : TextTableModel(follow::kFollowPairColumns) {}
  std::vector<follow::FollowPairRow> Rows;
  int RowCount() const override { return static_cast<int>(Rows.size()); }
  std::string Value(int row, int col) const override {
    if (row < 0 || row >= RowCount()) return "";
    return follow::followPairCell(Rows[static_cast<std::size_t>(row)], col);
  }
};

}  // namespace

struct FollowReportPage::Models {
  SummaryModel summary;
  PairModel pairs;
  QPointer<QComboBox> source;
  QPointer<QLabel> hint;
  QPointer<QTableView> summaryTV, pairTV;
  QPointer<QWidget> page;
};

FollowReportPage::FollowReportPage(mainView& v) : v_(v), m_(std::make_unique<Models>()) {}
// Only requests the auto loop to stop; the loop task ends on its own.
FollowReportPage::~FollowReportPage() { stopAuto(); }

QAbstractItemModel* FollowReportPage::summaryModel() { return &m_->summary; }
QAbstractItemModel* FollowReportPage::pairModel() { return &m_->pairs; }
// Empty once the label has been destroyed.
std::string FollowReportPage::hint() const { return m_->hint ? m_->hint->text().toStdString() : ""; }

void FollowReportPage::build(QWidget* page) {
  m_->page = page;
  auto* pl = qobject_cast<QVBoxLayout*>(page->layout());
  pl->addWidget(titleLabel(QStringLiteral("跟反报表（每期原始注单 / 跟反结果对照）"), page));
  QHBoxLayout* tl = nullptr;
  auto* tools = rowWidget(page, &tl, 8);
  tl->addWidget(new QLabel(QStringLiteral("来源"), tools));
  auto* combo = new QComboBox(tools);
  combo->addItems({QStringLiteral("全部"), QStringLiteral("TG投注"), QStringLiteral("岚峪投注")});
  combo->setCurrentIndex(0);
  m_->source = combo;
  QObject::connect(combo, &QComboBox::currentIndexChanged, page, [this](int i) {
    // The index is mirrored into the atomic, so the background refresh reads it without touching
    // the combo.
    filter_ = i;
    refresh();
  });
  tl->addWidget(combo);
  auto* btn = new QPushButton(QStringLiteral("刷新"), tools);
  btn->setMinimumHeight(30);
  QObject::connect(btn, &QPushButton::clicked, page, [this] { refresh(); });
  tl->addWidget(btn);
  m_->hint = new QLabel(QStringLiteral("选中上面某一期：左边是该期网站（TG/岚峪）的原始注单，右边是我们跟/反后的下单结果"), tools);
  tl->addWidget(m_->hint);
  tl->addStretch(1);
  pl->addWidget(tools);

  TableOptions opt;
  opt.minWidth = 0;
  opt.minHeight = 0;
  opt.layoutOnResize = false;
  auto* g1 = new QGroupBox(QStringLiteral("每期汇总（原始注单 vs 跟反结果）"), page);
  auto* l1 = new QVBoxLayout(g1);
  l1->setContentsMargins(8, 8, 8, 8);
  l1->setSpacing(6);
  m_->summaryTV = makePageTable(v_, g1,
                                &m_->summary,
                                {{"期号", 100}, {"来源", 90}, {"参与人数", 80}, {"参与模式", 130}, {"注单数", 70},
                                 {"合计金额", 110}, {"跟反注数", 90}, {"跟反金额", 100}},
                                opt);
  l1->addWidget(m_->summaryTV);
  pl->addWidget(g1, 3);
  // Moving the current row in the summary reloads the pair table for that issue.
  QObject::connect(m_->summaryTV->selectionModel(), &QItemSelectionModel::currentRowChanged, page,
                   [this](const QModelIndex&, const QModelIndex&) { loadDetails(); });

  auto* g2 = new QGroupBox(QStringLiteral("原始注单 → 跟反结果（按玩法码对照）"), page);
  auto* l2 = new QVBoxLayout(g2);
  l2->setContentsMargins(8, 8, 8, 8);
  l2->setSpacing(6);
  m_->pairTV = makePageTable(v_, g2, &m_->pairs,
                             {{"期号", 92}, {"来源", 84}, {"姓名", 100}, {"用户名", 110}, {"UID", 96}, {"方式", 60},
                              {"比例", 60}, {"玩法", 118}, {"下注内容", 132}, {"金额", 76}, {"账号", 108},
                              {"下注内容(本站)", 140}, {"下注金额(本站)", 96}},
                             opt);
  l2->addWidget(m_->pairTV);
  pl->addWidget(g2, 5);
}

void FollowReportPage::refresh() {
  bootstrap::Deps* d = v_.Store();
  if (!d) return;
  const int idx = filter_.load();
  // Index 1 maps to "tg", index 2 to "mv", and any other index to the empty filter.
  const std::string filter = idx == 1 ? "tg" : idx == 2 ? "mv" : "";
  std::uint64_t seq = 0;
  {
    std::lock_guard lk(queryMu_);
    // Each refresh takes a new sequence number; only the holder of the newest may update the
    // tables.
    seq = ++querySeq_;
  }
  v_.goTask([this, d, filter, seq](std::stop_token) {
    auto rows = store_.Query(v_.ctx, *d->DB, filter, follow::kFollowSummaryLimit);
    if (!rows.ok()) {
      v_.logf("跟反报表: 查询汇总失败: {}", rows.err.message());
      return;
    }
    {
      std::lock_guard lk(queryMu_);
      // This is checked before posting and again on the UI thread, because another refresh may
      // start in between.
      if (seq != querySeq_) return;  // a newer refresh started
    }
    v_.post([this, seq, filter, rows = std::move(rows.value)]() mutable {
      {
        std::lock_guard lk(queryMu_);
        if (seq != querySeq_) return;
      }
      const std::string hint = follow::followSummaryHint(filter, rows);
      m_->summary.BeginRowsReset();
      m_->summary.Rows = std::move(rows);
      m_->summary.EndRowsReset();
      if (m_->hint) m_->hint->setText(u8(hint));
      ++refreshes_;
      // With rows, the details of the current (or first) issue are loaded; without rows, the pair
      // table is emptied.
      if (m_->summary.RowCount() > 0) {
        loadDetails();
      } else {
        m_->pairs.BeginRowsReset();
        m_->pairs.Rows.clear();
        m_->pairs.EndRowsReset();
      }
    });
  });
}

void FollowReportPage::loadDetails() {
  bootstrap::Deps* d = v_.Store();
  if (!d || !m_->summaryTV) return;
  QModelIndex cur = m_->summaryTV->currentIndex();
  int row = cur.isValid() ? cur.row() : -1;
  // With no current row, the first summary row is used.
  if (row < 0 && m_->summary.RowCount() > 0) row = 0;  // the newest issue until one is chosen
  if (row < 0 || row >= m_->summary.RowCount()) return;
  // The row is copied, because the summary can be reset before the task runs.
  const follow::FollowSummaryRow sum = m_->summary.Rows[static_cast<std::size_t>(row)];
  std::uint64_t seq = 0;
  {
    std::lock_guard lk(queryMu_);
    seq = ++detailSeq_;
  }
  // The two detail reads run off the UI thread; only the newest reaches the table.
  v_.goTask([this, d, sum, seq](std::stop_token) {
    auto details = follow::queryFollowDetails(v_.ctx, *d->DB, sum.Source, sum.Issue);
    // Only an error with no rows stops here. Rows that come with an error are still paired and
    // shown.
    if (details.err && details.value.empty()) {
      v_.logf("跟反报表: 查询明细失败: {}", details.err.message());
      return;
    }
    auto locals = follow::queryFollowLocalDetails(v_.ctx, *d->DB, sum.Source, sum.Issue);
    // A failed local read is logged, and pairing goes on with whatever rows it returned.
    if (locals.err) v_.logf("跟反报表: 查询本站注单失败: {}", locals.err.message());
    auto pairs = follow::buildFollowPairRows(sum.Source, details.value, locals.value);
    v_.post([this, seq, sum, pairs = std::move(pairs)]() mutable {
      {
        std::lock_guard lk(queryMu_);
        // A newer loadDetails makes this result stale.
        if (seq != detailSeq_) return;
      }
      m_->pairs.BeginRowsReset();
      m_->pairs.Rows = std::move(pairs);
      m_->pairs.EndRowsReset();
      if (m_->hint) m_->hint->setText(u8(follow::followDetailHint(sum)));
    });
  });
}

void FollowReportPage::startAuto() {
  std::lock_guard lk(autoMu_);
  // At most one loop runs; a second start while one is active does nothing.
  if (autoStop_) return;
  auto stop = std::make_shared<std::stop_source>();
  autoStop_ = stop;
  v_.goTask([this, stop](std::stop_token shutdown) {
    // Shutdown is forwarded to the page's own stop source, so one token ends the sleep either way.
    std::stop_callback onShutdown(shutdown, [stop] { stop->request_stop(); });
    if (visible_) refresh();
    auto next = v_.ts.SteadyNow();
    for (;;) {
      next += std::chrono::seconds(3);
      // A late wake-up is not made up tick by tick. Example: next is t0+3 but the wake is at
      // t0+10. After the refresh, next becomes t0+6, which is before now, so it is clamped to
      // t0+10. That gives one immediate refresh instead of three queued ones.
      if (auto now = v_.ts.SteadyNow(); next < now) next = now;
      // The loop ends on a stop request or once the page is hidden.
      if (!v_.ts.SleepUntil(next, stop->get_token()) || !visible_) break;
      refresh();
    }
    std::lock_guard lk2(autoMu_);
    // The slot is cleared only if it still holds this loop's source. A stopAuto followed by
    // startAuto may have installed a newer one.
    if (autoStop_ == stop) autoStop_.reset();
  });
}

void FollowReportPage::stopAuto() {
  std::shared_ptr<std::stop_source> stop;
  {
    std::lock_guard lk(autoMu_);
    // The source is taken under the lock and stopped outside it.
    stop = std::move(autoStop_);
    autoStop_.reset();
  }
  if (stop) stop->request_stop();
}

bool FollowReportPage::autoRunning() {
  std::lock_guard lk(autoMu_);
  return autoStop_ != nullptr;
}

void FollowReportPage::scheduleRefresh() {
  if (!visible_) return;
  // Converts the time source's steady time into a steady_clock time point for
  // followReportRefreshDue.
  auto now = std::chrono::steady_clock::time_point(v_.ts.SteadyNow().time_since_epoch());
  {
    std::lock_guard lk(autoMu_);
    // lastAuto_ is read and updated under autoMu_, so concurrent callers do not both refresh
    // within the same window.
    if (!follow::followReportRefreshDue(lastAuto_, now)) return;
    lastAuto_ = now;
  }
  refresh();
}

void FollowHostAdapter::Log(const std::string& line) { v_.logLine(line); }
void FollowHostAdapter::ScheduleFollowReportRefresh() {
  // Does nothing while the report page has not been built.
  if (v_.followReport) v_.followReport->scheduleRefresh();
}

void buildFollowReportPage(mainView& v, QWidget* page) {
  // The page object is created once and reused if the page is built again.
  if (!v.followReport) v.followReport = std::make_unique<FollowReportPage>(v);
  v.followReport->build(page);
}

}  // namespace vo28::ui::mainwindow
