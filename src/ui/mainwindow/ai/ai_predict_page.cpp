/*
 * Runs the AI page: a nine-column model of value statistics, the account and lottery-type combos,
 * the plan form and the auto-analysis loop that this page hosts. Combo changes call
 * mirrorSelection, which copies the account id into an atomic and the lottery type into a
 * mutex-guarded string that the loop reads through the Host overrides. refresh loads recent draws
 * for that account and type and replaces the model's rows with computed stats. The loop requests
 * refreshes through PostRefresh, which runs refresh on the UI thread only while the page is shown
 * and the same account is still selected.
 */
#include "ui/mainwindow/ai/ai_predict_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "accounts/site_client.h"
#include "ai/settings.h"
#include "plans/codes.h"
#include "core/format.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/rowsmodel/text_table_model.h"

namespace vo28::ui::mainwindow {

// Columns in order: category, name, code, count, rate, miss, enabled, min and max amount.
struct AIPredictPage::Model final : public ui::TextTableModel {
  Model() : TextTableModel(9) {}
  int RowCount() const override { return static_cast<int>(rows.size()); }
  std::string Value(int row, int col) const override {
    if (row < 0 || row >= RowCount()) return "";
    const auto& r = rows[static_cast<std::size_t>(row)];
    switch (col) {
      case 0: return r.Category;
      case 1: return r.Name;
      case 2: return r.Code;
      case 3: return std::to_string(r.Count);
      case 4: return r.Rate;
      case 5: return std::to_string(r.Miss);
      case 6: return r.Enabled;
      case 7: return r.MinAmount;
      case 8: return r.MaxAmount;
      default: return "";
    }
  }
  // The reset around the swap makes views re-read every row.
  void replace(std::vector<ai::aiValueStatRow> next) {
    BeginRowsReset();
    rows = std::move(next);
    EndRowsReset();
  }
  std::vector<ai::aiValueStatRow> rows;
};

// The loop gets this page as its host, plus the accounts repository, or null when no store is
// open.
AIPredictPage::AIPredictPage(mainView& v)
    : v_(v),
      model_(std::make_unique<Model>()),
      loop_(*this, v.Store() ? &v.Store()->Accounts : nullptr, v.ts) {}

// Stopping the loop first keeps it from calling into the page while the page's members are being
// destroyed.
AIPredictPage::~AIPredictPage() { loop_.Stop(); }

QAbstractItemModel* AIPredictPage::statsModel() { return model_.get(); }

std::vector<ai::aiValueStatRow> AIPredictPage::rows() const { return model_->rows; }

// The combo index is used directly as an index into v_.data->Rows, so the combo must list accounts
// in that same order. No combo, no data or no selection gives 0.
std::int64_t AIPredictPage::currentAccountID() {
  if (!v_.aiFields.accountCombo || !v_.data) return 0;
  int idx = v_.aiFields.accountCombo->currentIndex();
  if (idx < 0 || idx >= static_cast<int>(v_.data->Rows.size())) return 0;
  return v_.data->Rows[static_cast<std::size_t>(idx)].ID;
}

// Text containing JND28WEB in any letter case gives JND28WEB; any other text, or no combo, gives
// JND282.
std::string AIPredictPage::lotteryTypeFromCombo() {
  if (!v_.aiFields.typeCombo) return "JND282";
  return ToUpperASCII(v_.aiFields.typeCombo->currentText().toStdString()).find("JND28WEB") != std::string::npos
             ? "JND28WEB"
             : "JND282";
}

// The id goes into an atomic and the type into a string under mu_, since the loop reads them
// through SelectedAccountID and SelectedLotteryType.
void AIPredictPage::mirrorSelection() {
  selectedID_ = currentAccountID();
  std::lock_guard lk(mu_);
  lotteryType_ = lotteryTypeFromCombo();
}

// Returns a copy taken under the lock, so the caller never shares the string with a writer.
std::string AIPredictPage::SelectedLotteryType() {
  std::lock_guard lk(mu_);
  return lotteryType_;
}

// Each combo is the connection's context, so a handler ends with its combo. A type change does not
// reload the plan, because the plan is loaded per account id.
void AIPredictPage::bind() {
  if (v_.aiFields.accountCombo) {
    QObject::connect(v_.aiFields.accountCombo, &QComboBox::currentIndexChanged, v_.aiFields.accountCombo,
                     [this](int) {
                       mirrorSelection();
                       refresh();
                       loadPlan();
                     });
  }
  if (v_.aiFields.typeCombo) {
    QObject::connect(v_.aiFields.typeCombo, &QComboBox::currentIndexChanged, v_.aiFields.typeCombo, [this](int) {
      mirrorSelection();
      refresh();
    });
  }
}

void AIPredictPage::refresh() {
  if (!v_.aiFields.accountCombo || !v_.aiFields.typeCombo) return;
  mirrorSelection();
  // Counts every call that gets past the combo check, including those that only clear the table.
  refreshes_++;
  const std::int64_t id = currentAccountID();
  auto* store = v_.Store();
  // Without an account, a store or bet steps, the table is emptied rather than left stale.
  if (id <= 0 || !store || !v_.betSteps) {
    model_->replace({});
    return;
  }
  const std::string lt = lotteryTypeFromCombo();
  auto draws = v_.betSteps->loadRecentAIDrawsOrdered(v_.ctx, id, lt, ai::kAnalysisDraws);
  // A load error or fewer than 30 draws clears the table instead of showing stats from too few
  // draws.
  if (draws.err || static_cast<int>(draws.value.size()) < 30) {
    model_->replace({});
    return;
  }
  auto limits = ai::Settings(&store->AppSettings).loadAIValueBetConfigMap(v_.ctx, id);
  model_->replace(ai::computeValueStats(draws.value, limits));
}

void AIPredictPage::buildPlanSection(QWidget* host) {
  // An existing scroll view means the section is already built, so a second call does nothing. The
  // host must have a vertical layout.
  if (!host || form.w.Scroll) return;
  auto* hl = qobject_cast<QVBoxLayout*>(host->layout());
  if (!hl) return;
  auto* g = new QGroupBox(host);
  auto* gl = new QVBoxLayout(g);
  gl->setContentsMargins(10, 8, 10, 10);
  gl->setSpacing(10);
  auto* r = new QHBoxLayout();
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(16);
  gl->addLayout(r);
  form.w.UseMain = new QCheckBox(QString::fromUtf8("启用主势盘玩法池"), g);
  form.w.UseSingle13 = new QCheckBox(QString::fromUtf8("启用单球1-3玩法池"), g);
  auto* save = new QPushButton(QString::fromUtf8("保存AI下注配置"), g);
  save->setMinimumSize(140, 28);
  QObject::connect(save, &QPushButton::clicked, g, [this] { savePlan(); });
  r->addWidget(form.w.UseMain);
  r->addWidget(form.w.UseSingle13);
  r->addWidget(save);
  r->addStretch(1);
  // buildAIScroll fills the form's check-box lists, so it must run before those lists are copied
  // below.
  gl->addWidget(form.buildAIScroll(g), 1);
  hl->addWidget(g, 1);
  v_.aiFields.rbMainChecks = form.w.MainChecks;
  v_.aiFields.rbSpecChecks = form.w.SpecChecks;
  v_.aiFields.rbSingleChecks = form.w.SingleChecks;
}

void AIPredictPage::loadPlan() {
  // There is nothing to fill before buildPlanSection has run.
  if (!form.w.Scroll) return;
  const std::int64_t id = currentAccountID();
  auto* store = v_.Store();
  if (id > 0 && store) {
    form.applyAI(ai::Settings(&store->AppSettings).loadAIRandomPlanConfig(v_.ctx, id));
  } else {
    form.applyAI(ai::defaultAIRandomPlanConfig());
  }
}

void AIPredictPage::savePlan() {
  if (!v_.mw) return;
  const std::int64_t id = currentAccountID();
  // An id below 1 means no account is selected, so the user is told instead of anything being
  // saved.
  if (id < 1) {
    v_.msgBox(QMessageBox::Information, "提示", "请先选择账号。");
    return;
  }
  const auto plan = form.collectAI();
  // The plan is checked for readiness before anything is written.
  if (!plans::randomBetConfigReady(plan)) {
    v_.msgBox(QMessageBox::Information, "提示", "请至少启用「主势盘」或「单球1-3」之一，并勾选对应玩法。");
    return;
  }
  auto* store = v_.Store();
  // Without a store the save is reported as a failure with its own message.
  const Error err = store ? ai::Settings(&store->AppSettings).saveAIRandomPlanConfig(v_.ctx, id, plan)
                          : Error::New("数据库未打开");
  if (err) {
    v_.msgBox(QMessageBox::Critical, "保存失败", err.message());
    return;
  }
  v_.msgBox(QMessageBox::Information, "提示", "AI下注配置已保存。");
}

void AIPredictPage::startLoop() {
  // Mirroring first lets the loop's first pass see the current selection.
  mirrorSelection();
  loop_.Start();
}

void AIPredictPage::stopLoop() { loop_.Stop(); }

// The window's posts are dropped once it is gone, and its shutdown stops the loop first.
bool AIPredictPage::WindowAlive() { return true; }

// The checks run when the posted task executes, so a refresh for an account that is no longer
// selected, or for a hidden page, is dropped.
void AIPredictPage::PostRefresh(std::int64_t accountId) {
  v_.post([this, accountId] {
    if (visible_.load() && currentAccountID() == accountId) refresh();
  });
}

api::Client AIPredictPage::SiteClient(const model::Account& account) { return accounts::siteClient(account); }

}  // namespace vo28::ui::mainwindow
