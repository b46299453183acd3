// The odds-settings page: the local odds an account keeps for its lottery, per plane, with
// the site sync and the local refresh.
#include <QGroupBox>

#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// A 9-point, dark grey caption for the header's field names.
QLabel* greyLabel(const char* text, QWidget* parent) {
  auto* l = new QLabel(u(text), parent);
  setFontPt(l, 9);
  setTextColor(l, rgbToBGR(80, 80, 80));
  return l;
}

// One plane's group: a hint label, hidden at first, above a three-column table (code, name, odds)
// bound to the given model. The new label and table are written into the page fields passed by
// reference, which is how the refresh and the column layout reach them later.
void oddsGroup(mainView& v, QWidget* page, QVBoxLayout* pl, const char* title, const char* hint,
               QPointer<QLabel>& hintField, QPointer<QTableView>& tableField, QAbstractItemModel* model) {
  auto* g = new QGroupBox(u(title), page);
  setFontPt(g, 9, true);
  g->setMinimumSize(400, 120);
  auto* gl = new QVBoxLayout(g);
  gl->setContentsMargins(2, 6, 2, 2);
  gl->setSpacing(2);
  auto* h = new QLabel(u(hint), g);
  setFontPt(h, 8);
  setTextColor(h, rgbToBGR(150, 90, 0));
  // The hint starts hidden; refreshOddsSettingsPage shows it only when its plane has no rows.
  h->setVisible(false);
  hintField = h;
  gl->addWidget(h);
  TableOptions opt;
  opt.minWidth = 0;
  opt.minHeight = 160;
  opt.rowHeight = 0;
  auto* t = makePageTable(v, g, model, {{"代码", 90}, {"名称", 100}, {"赔率", 70}}, opt);
  setFontPt(t, 9);
  tableField = t;
  gl->addWidget(t, 1);
  // Both groups get stretch 1, so they share the spare height equally.
  pl->addWidget(g, 1);
}

}  // namespace

void buildOddsSettingsPage(mainView& v, QWidget* page) {
  // The page must already carry a QVBoxLayout. The header, the status row and the two plane groups
  // are stacked into it in that order.
  auto* pl = qobject_cast<QVBoxLayout*>(page->layout());

  QHBoxLayout* hl = nullptr;
  auto* header = rowWidget(page, &hl, 12);
  hl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setBackground(header, rgbToBGR(255, 255, 255));
  auto* title = new QLabel(u("赔率设置"), header);
  setFontPt(title, 12, true);
  setTextColor(title, rgbToBGR(32, 32, 32));
  hl->addWidget(title);
  auto* sep = vSeparator(header);
  sep->setFixedWidth(1);
  sep->setMinimumHeight(16);
  sep->setMaximumHeight(22);
  hl->addWidget(sep);
  hl->addWidget(greyLabel("彩种", header));
  v.odds.lotteryCombo = sizedCombo(header, 118, 28);
  setFontPt(v.odds.lotteryCombo, 9);
  v.odds.lotteryCombo->addItem(u("加拿大2.0"), QStringLiteral("JND282"));
  v.odds.lotteryCombo->addItem(u("加拿大网盘"), QStringLiteral("JND28WEB"));
  // No lottery is chosen at first, so the page reads as JND282 until an account is chosen and its
  // lottery type sets the combo.
  v.odds.lotteryCombo->setCurrentIndex(-1);
  hl->addWidget(v.odds.lotteryCombo);
  hl->addWidget(greyLabel("账号", header));
  v.odds.accountCombo = sizedCombo(header, 220, 28);
  v.odds.accountCombo->setMaximumSize(400, 28);
  setFontPt(v.odds.accountCombo, 9);
  hl->addWidget(v.odds.accountCombo);
  hl->addStretch(1);
  auto* sync = new QPushButton(u("从网站同步"), header);
  sync->setMinimumSize(108, 32);
  setFontPt(sync, 9, true);
  auto* local = new QPushButton(u("从本地刷新"), header);
  local->setMinimumSize(100, 32);
  setFontPt(local, 9);
  hl->addWidget(sync);
  hl->addWidget(local);
  pl->addWidget(header);

  QHBoxLayout* sl = nullptr;
  // A light grey status row under the header, holding the count label that refreshOddsSettingsPage
  // rewrites.
  auto* status = rowWidget(page, &sl, 8, QMargins(5, 6, 5, 6));
  sl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setBackground(status, rgbToBGR(245, 245, 246));
  // The opening text stays until the first refresh replaces it with the counts or with the hint to
  // add and choose an account.
  v.odds.countLabel = new QLabel(u("选择账号后显示本地条目统计。"), status);
  setFontPt(v.odds.countLabel, 8);
  setTextColor(v.odds.countLabel, rgbToBGR(90, 90, 90));
  sl->addWidget(v.odds.countLabel);
  pl->addWidget(status);

  oddsGroup(v, page, pl, " 主势盘 main ", "暂无主势盘本地数据。可点「从网站同步」或在「在线投注」拉取后保存到本地。",
            v.odds.mainHint, v.odds.mainTV, v.odds.mainModel);
  oddsGroup(v, page, pl, " 单球1-3 single13 ", "暂无单球1-3本地数据。可点「从网站同步」或在「在线投注」该盘面下保存。",
            v.odds.singleHint, v.odds.singleTV, v.odds.singleModel);

  // A chosen account brings its lottery along; the program's own moves of the combos (the
  // refill after an account reload) do nothing here.
  QObject::connect(v.odds.accountCombo, &QComboBox::currentIndexChanged, page, [&v](int) {
    // Raising the flag around the lottery match makes the lottery combo's own change signal return
    // at once, so the page is refreshed only once, after both combos agree.
    if (v.odds.suppressChange) return;
    v.odds.suppressChange = true;
    matchOddsSettingsLotteryToAccount(v);
    v.odds.suppressChange = false;
    refreshOddsSettingsPage(v);
  });
  QObject::connect(v.odds.lotteryCombo, &QComboBox::currentIndexChanged, page, [&v](int) {
    // A lottery the operator picks refreshes the page at once. While the account handler is moving
    // the combo, this handler does nothing and the account handler does the refresh.
    if (v.odds.suppressChange) return;
    refreshOddsSettingsPage(v);
  });
  // Both buttons capture the view by reference, so the view must outlive the page that owns these
  // connections.
  QObject::connect(sync, &QPushButton::clicked, page, [&v] { runOddsSettingsWebSync(v); });
  QObject::connect(local, &QPushButton::clicked, page, [&v] { refreshOddsSettingsPage(v); });
}

}  // namespace vo28::ui::mainwindow
