/*
 * Builds the random-bet page and keeps its form in step with the selected account. A change of
 * combo selection calls reload, which applies the account's stored plan, or the default plan, to
 * the form. save checks the form's plan and writes it to the account. resetMartingale clears the
 * stored martingale state of three modes. After each of these the level label is redrawn through
 * refreshLevelLabel. refresh refills the combo with suppressAccount passed in, so onAccountChanged
 * skips while the flag is set, and then reloads once.
 */
#include "ui/mainwindow/random_bet/page_random_bet.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "plans/codes.h"
#include "plans/plan_store.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// The form's two callbacks capture this, and the page is held by a shared_ptr in mainView.
RandomBetPage::RandomBetPage(mainView& v) : form([&v](const std::string& s) { v.logLine(s); }), v_(v) {
  form.onResetMartingale = [this] { resetMartingale(); };
  form.onLevelInputsChanged = [this] { onLevelInputsChanged(); };
}

void RandomBetPage::build(QWidget* page) {
  auto* pl = qobject_cast<QVBoxLayout*>(page->layout());
  if (!pl) return;
  pl->addWidget(titleLabel(u("随机投注 · 按账号配置"), page));

  auto* g = new QGroupBox(u("当前账号"), page);
  auto* gl = new QVBoxLayout(g);
  gl->setContentsMargins(8, 6, 8, 6);
  gl->setSpacing(6);
  auto* r = new QHBoxLayout();
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(10);
  gl->addLayout(r);
  auto* name = new QLabel(u("账号"), g);
  name->setMinimumWidth(36);
  r->addWidget(name);
  auto* combo = new QComboBox(g);
  combo->setMinimumSize(280, 26);
  // The connection's context is the group box, so it ends when the box is destroyed.
  QObject::connect(combo, &QComboBox::currentIndexChanged, g, [this] { onAccountChanged(); });
  r->addWidget(combo);
  auto* save = new QPushButton(u("保存到账号"), g);
  save->setMinimumSize(100, 28);
  QObject::connect(save, &QPushButton::clicked, g, [this] { this->save(); });
  r->addWidget(save);
  auto* hint = new QLabel(u("改完记得保存；参数存在当前账号上，连接账号后自动生效"), g);
  setFontPt(hint, 8);
  r->addWidget(hint);
  r->addStretch(1);
  pl->addWidget(g);

  // The check boxes exist only after buildScroll, so they are copied into mainView::randomBet
  // afterwards. Every method returns early until AccountCombo is set here.
  pl->addWidget(form.buildScroll(page), 1);
  form.w.AccountCombo = combo;
  v_.randomBet.accountCombo = combo;
  v_.randomBet.mainChecks = form.w.MainChecks;
  v_.randomBet.specChecks = form.w.SpecChecks;
  v_.randomBet.singleChecks = form.w.SingleChecks;
}

// The combo's index is used directly as an index into v_.data->Rows, so the two orders must match.
// A combo index of -1 or out of range gives 0.
std::int64_t RandomBetPage::selectedAccountID() const {
  if (!form.w.AccountCombo || !v_.data) return 0;
  const int i = form.w.AccountCombo->currentIndex();
  if (i < 0 || i >= v_.data->RowCount()) return 0;
  return v_.data->Rows[static_cast<std::size_t>(i)].ID;
}

void RandomBetPage::refresh() {
  if (!form.w.AccountCombo) return;
  v_.syncAccountComboBox(form.w.AccountCombo, std::nullopt, &v_.randomBet.suppressAccount);
  reload();
}

void RandomBetPage::onAccountChanged() {
  if (v_.randomBet.suppressAccount) return;
  reload();
}

// With id 0, reload applies the defaults and clears the label. With no store it applies the
// defaults and leaves the label alone. When the read fails it reports and logs the error and
// leaves the form unchanged.
void RandomBetPage::reload() {
  if (!form.w.AccountCombo) return;
  const std::int64_t id = selectedAccountID();
  if (id == 0) {
    form.apply(model::DefaultRandomPlanConfig(plans::randomBetAllMainCodes(), plans::single13CodeOrder()));
    refreshLevelLabel(0);
    return;
  }
  auto* store = v_.Store();
  if (!store) {
    form.apply(model::DefaultRandomPlanConfig(plans::randomBetAllMainCodes(), plans::single13CodeOrder()));
    return;
  }
  auto acc = store->Accounts.GetByID(Context::Background(v_.ts), id);
  if (!acc.ok()) {
    if (v_.mw) v_.msgBox(QMessageBox::Critical, "错误", acc.err.message());
    v_.logf("随机投注: 读取账号失败 id={} err={}", id, acc.err.message());
    return;
  }
  form.apply(model::ParseRandomPlanConfig(acc.value.RandomBetConfig, plans::randomBetAllMainCodes(),
                                          plans::single13CodeOrder()));
  refreshLevelLabel(id);
}

// Each step (an account chosen, checkForSave, marshalling, the store write) stops at its first
// failure with a message box. Only a successful save redraws the label and logs.
void RandomBetPage::save() {
  if (!v_.mw || !form.w.AccountCombo) return;
  const std::int64_t id = selectedAccountID();
  if (id == 0) {
    v_.msgBox(QMessageBox::Information, "提示", "请先选择账号。");
    return;
  }
  auto plan = form.collect();
  if (auto refusal = form.checkForSave(plan)) {
    // Any refusal icon other than Warning or Critical shows as Information.
    const auto icon = refusal->icon == RandomBetRefusal::Warning    ? QMessageBox::Warning
                      : refusal->icon == RandomBetRefusal::Critical ? QMessageBox::Critical
                                                                    : QMessageBox::Information;
    v_.msgBox(icon, refusal->title, refusal->text);
    return;
  }
  auto text = model::MarshalRandomPlanConfig(plan);
  if (!text.ok()) {
    v_.msgBox(QMessageBox::Critical, "错误", text.err.message());
    return;
  }
  auto* store = v_.Store();
  Error err = store ? store->Accounts.UpdateRandomBetConfig(Context::Background(v_.ts), id, text.value)
                    : Error::New("数据库未打开");
  if (err) {
    v_.msgBox(QMessageBox::Critical, "保存失败", err.message());
    return;
  }
  refreshLevelLabel(id);
  v_.msgBox(QMessageBox::Information, "提示", "已保存到该账号。");
  v_.logf("随机投注: 已写入账号 id={}", id);
}

// Writes an empty MartingaleState for each of the three modes. Without a store nothing is written,
// but the label, the log line and the message still follow.
void RandomBetPage::resetMartingale() {
  const std::int64_t id = selectedAccountID();
  if (id == 0) return;
  if (auto* store = v_.Store()) {
    const Context bg = Context::Background(v_.ts);
    for (std::string_view mode : {model::kBetModeMartingale, model::kBetModeOpenMap, model::kBetModeLHMap}) {
      plans::saveMartingaleState(bg, store->AppSettings, id, mode, plans::MartingaleState{});
    }
  }
  refreshLevelLabel(id);
  v_.logf("自动投注: 倍投已复位（账号 #{} 档位回到第一档，固定号码已清空）", id);
  if (v_.mw) v_.msgBox(QMessageBox::Information, "提示", "倍投已复位：档位回到第一档，固定号码已清空。");
}

// The state is read for the form's current mode. Without a store the default state is used, and an
// empty pick edit counts as 0.
void RandomBetPage::refreshLevelLabel(std::int64_t accountID) {
  auto* label = form.w.MartingaleLevelLabel.data();
  if (!label) return;
  if (accountID <= 0) {
    label->clear();
    return;
  }
  plans::MartingaleState state;
  if (auto* store = v_.Store()) {
    state = plans::loadMartingaleState(Context::Background(v_.ts), store->AppSettings, accountID, form.currentMode());
  }
  const auto [ladder, borrowed] = form.levelLadder();
  const long long pick = leInt(form.w.MartingalePickEdit, 0);
  label->setText(QString::fromStdString(martingaleLevelText(state, ladder, borrowed, pick,
                                                            collectSingleBallChecks(form.visibleBallChecks()))));
}

void RandomBetPage::onLevelInputsChanged() {
  if (!form.w.MartingaleLevelLabel) return;
  refreshLevelLabel(selectedAccountID());
}

// Each call replaces any earlier page held by the view.
void buildRandomBetPage(mainView& v, QWidget* page) {
  v.randomBetPage = std::make_shared<RandomBetPage>(v);
  v.randomBetPage->build(page);
}

// Does nothing before the page is built.
void mainView::refreshRandomBetPage() {
  if (randomBetPage) randomBetPage->refresh();
}

}  // namespace vo28::ui::mainwindow
