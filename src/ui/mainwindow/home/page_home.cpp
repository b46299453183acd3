// The home page: the market-hours switch, the draw bar and, side by side, the recent draws
// over the account management and the issue orders over the per-account statistics.
#include <QGroupBox>
#include <QSplitter>

#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

namespace {

// Reads the literal as UTF-8 so that the Chinese texts display correctly.
QString u(const char* s) { return QString::fromUtf8(s); }

// A group whose title is 9 pt bold while its content keeps the regular weight.
QGroupBox* boldGroup(const char* title, QWidget* parent, QVBoxLayout** out, int spacing) {
  auto* g = new QGroupBox(u(title), parent);
  // A font set on the group is inherited by its children, which is why the builders call
  // regularChildren once the content is added.
  setFontPt(g, 9, true);
  auto* l = new QVBoxLayout(g);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  *out = l;
  return g;
}

// Gives the children of a bold group their regular font back, except those sized on purpose.
void regularChildren(QWidget* g) {
  // Only direct children are reset, and only once they exist. Widgets whose font was set
  // explicitly (WA_SetFont, as setFontPt and setFont do) keep it; the rest get 9 pt regular.
  for (auto* c : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!c->testAttribute(Qt::WA_SetFont)) c->setFont(uiFont(9, false));
  }
}

QPushButton* fixedButton(const char* text, QWidget* parent, int w, int h, bool big) {
  // The texts carry "\n" to stack their characters on two lines, which the fixed heights of 36 and
  // 44 leave room for. Big buttons use 10 pt bold.
  auto* b = new QPushButton(u(text), parent);
  b->setFixedSize(w, h);
  if (big) setFontPt(b, 10, true);
  return b;
}

QLineEdit* fixedEdit(const char* text, QWidget* parent, int w, int h) {
  auto* e = new QLineEdit(u(text), parent);
  e->setFixedSize(w, h);
  e->setAlignment(Qt::AlignCenter);
  return e;
}

void buildCreditSchedule(mainView& v, QWidget* page, QVBoxLayout* pl) {
  // Only the check box and the hint label are kept in v.home; the explanatory note is local to
  // this function.
  auto* g = new QGroupBox(u("信用盘时间（06:00 封盘 → 07:00 开盘；19:00 封盘 → 19:30 开盘）"), page);
  auto* l = new QHBoxLayout(g);
  l->setContentsMargins(8, 8, 8, 8);
  l->setSpacing(12);
  v.home.creditScheduleCheck = new QCheckBox(u("封盘自动暂停，开盘后自动下注"), g);
  l->addWidget(v.home.creditScheduleCheck);
  v.home.creditSchedHintLbl = new QLabel(g);
  setFontPt(v.home.creditSchedHintLbl, 9, true);
  l->addWidget(v.home.creditSchedHintLbl);
  auto* note = new QLabel(
      u("（勾上后：到封盘时间自动暂停投注，到开盘时间自动继续下注；止盈/止损暂停、以及「定时关闭」暂停的账号，开盘都会自动恢复并重新计基准）"),
      g);
  setFontPt(note, 8);
  l->addWidget(note);
  l->addStretch(1);
  pl->addWidget(g);
}

// The draw bar holds the operator's clock. In one line its texts and the bet-timing controls
// need more than the window's width on a 1366-pixel screen and the labels would be cut, so the
// bar breaks after the controls: the issue, the countdowns and the controls on the first line,
// the previous issue, the issue's state and the draw notice on the second.
void buildDrawBar(mainView& v, QWidget* page, QVBoxLayout* pl) {
  auto* bar = new QWidget(page);
  setBackground(bar, rgbToBGR(238, 238, 238));
  auto* lines = new QVBoxLayout(bar);
  lines->setContentsMargins(10, 5, 10, 5);
  lines->setSpacing(4);
  QHBoxLayout* l = nullptr;
  QHBoxLayout* l2 = nullptr;
  // Two row widgets stacked in the bar: the issue, the countdowns and the timing controls go on
  // the first, and the previous issue, the state and the notice on the second.
  auto* first = rowWidget(bar, &l, 14);
  auto* second = rowWidget(bar, &l2, 14);
  lines->addWidget(first);
  lines->addWidget(second);
  const QFont barFont = uiFont(9, true);
  auto status = [&](const char* text) {
    // ElideLabel shortens a long text instead of widening the bar; every status label is bold
    // green.
    auto* lbl = new ElideLabel(u(text), bar);
    lbl->setFont(barFont);
    setTextColor(lbl, kGreen);
    return lbl;
  };
  auto red = [&](const char* text, QWidget* parent) {
    auto* lbl = new QLabel(u(text), parent);
    lbl->setFont(barFont);
    setTextColor(lbl, kRed);
    return lbl;
  };
  v.home.drawIssueLbl = status("开盘期号:—");
  v.home.drawCloseCountLbl = status("距离封盘:00:00");
  v.home.drawOpenCountLbl = status("距离开奖:00:00");
  l->addWidget(v.home.drawIssueLbl);
  l->addWidget(v.home.drawCloseCountLbl);
  l->addWidget(v.home.drawOpenCountLbl);

  QHBoxLayout* tl = nullptr;
  // The timing controls sit in their own row widget, nested in the first line.
  auto* timing = rowWidget(bar, &tl, 6);
  auto sep = [&] {
    auto* s = vSeparator(timing);
    // The separators are 1 to 2 pixels wide and 20 to 24 pixels tall.
    s->setMinimumSize(1, 20);
    s->setMaximumSize(2, 24);
    return s;
  };
  tl->addWidget(red("距离封盘", timing), 1);
  tl->addWidget(sep(), 1);
  // The initial "5" matches the value loadBetBeforeCloseSecondsFromDB shows when nothing is
  // stored.
  auto* sec = new QLineEdit(u("5"), timing);
  sec->setFont(barFont);
  setTextColor(sec, rgbToBGR(0, 0, 0));
  sec->setAlignment(Qt::AlignCenter);
  sec->setMinimumSize(44, 22);
  sec->setMaximumSize(56, 22);
  auto sp = sec->sizePolicy();
  // When the edit is hidden, the layout keeps its space so the neighbouring controls do not shift.
  sp.setRetainSizeWhenHidden(true);
  sec->setSizePolicy(sp);
  v.home.drawSecEdit = sec;
  tl->addWidget(sec, 1);
  tl->addWidget(sep(), 1);
  tl->addWidget(red("秒投注", timing), 1);
  tl->addWidget(red("下单时机", timing), 1);
  auto* trigger = new QComboBox(timing);
  trigger->setFont(barFont);
  // The item index is the trigger mode: window, realtime, delay.
  trigger->addItems({u("封盘前投注（距封盘 N 秒）"), u("实时注单（检测到就下）"), u("延迟投注（检测到后 N 秒）")});
  trigger->setCurrentIndex(0);
  v.home.drawTriggerCombo = trigger;
  tl->addWidget(trigger);
  auto* save = new QPushButton(u("保存"), timing);
  // No pointer to this button is kept in v.home, only its object name.
  save->setObjectName(QStringLiteral("homeDrawSaveBtn"));
  tl->addWidget(save);
  // A stretch of 120 against the controls' factor of 1 sends nearly all spare width to the end of
  // the timing row.
  tl->addStretch(120);
  l->addWidget(timing);

  v.home.drawPrevLbl = status("上期 —");
  v.home.drawPhaseLbl = status("本期状态: —");
  // Starts empty; it holds the draw notice once the bar is updated.
  v.home.drawRightLbl = status("");
  l2->addWidget(v.home.drawPrevLbl);
  l2->addWidget(v.home.drawPhaseLbl);
  l2->addWidget(v.home.drawRightLbl);
  l2->addStretch(1);
  pl->addWidget(bar);
}

QWidget* buildLeftColumn(mainView& v, QWidget* parent) {
  auto* split = new QSplitter(Qt::Vertical, parent);
  // A vertical splitter with draws above accounts. Neither pane can be collapsed to zero.
  split->setChildrenCollapsible(false);

  QVBoxLayout* dl = nullptr;
  auto* draws = boldGroup("开奖显示（最近30期）", split, &dl, 6);
  TableOptions drawOpt;
  drawOpt.minWidth = 0;
  drawOpt.minHeight = 100;
  drawOpt.alternate = false;
  // Column 5 is 总和, the sum.
  drawOpt.styler = styleColumnRed(5);  // the sum
  // The second column has no header and is 1 pixel wide.
  v.home.recentDrawsTV = makePageTable(v, draws, v.home.recentDrawsModel,
                                      {{"期号", 66, kCentre},
                                       {"", 1, kCentre},
                                       {"百位", 42, kCentre},
                                       {"十位", 42, kCentre},
                                       {"个位", 42, kCentre},
                                       {"总和", 42, kCentre},
                                       {"大小", 42, kCentre},
                                       {"单双", 42, kCentre},
                                       {"极值", 50, kCentre}},
                                      drawOpt);
  dl->addWidget(v.home.recentDrawsTV, 1);
  regularChildren(draws);
  split->addWidget(draws);

  QVBoxLayout* al = nullptr;
  auto* accounts = boldGroup("账号管理", split, &al, 6);
  QHBoxLayout* bl = nullptr;
  auto* buttons = rowWidget(accounts, &bl, 8);
  // The add, delete and edit buttons are not kept in v.home.
  bl->addWidget(fixedButton("添\n加", buttons, 72, 36, false));
  bl->addWidget(fixedButton("删\n除", buttons, 72, 36, false));
  v.home.accountConnToggleBtn = fixedButton("连\n接", buttons, 96, 44, true);
  v.home.accountBetToggleBtn = fixedButton("开始\n投注", buttons, 110, 44, true);
  v.home.accountBetEndBtn = fixedButton("结束\n投注", buttons, 96, 44, true);
  v.home.accountBetEndBtn->setToolTip(u("停止投注并把倍投档位清零，下次开始从第一档重新来（暂停投注则保留档位）"));
  bl->addWidget(v.home.accountConnToggleBtn);
  bl->addWidget(v.home.accountBetToggleBtn);
  bl->addWidget(v.home.accountBetEndBtn);
  bl->addWidget(fixedButton("编\n辑", buttons, 72, 36, false));
  bl->addStretch(1);
  al->addWidget(buttons);

  QHBoxLayout* sl = nullptr;
  auto* sched = rowWidget(accounts, &sl, 8);
  v.home.autoStartCheck = new QCheckBox(u("定时开启"), sched);
  setFontPt(v.home.autoStartCheck, 9, true);
  // Both edits start at "22:20"; the hint beside them asks for HH:MM.
  v.home.autoStartEdit = fixedEdit("22:20", sched, 74, 26);
  v.home.autoStopCheck = new QCheckBox(u("定时关闭"), sched);
  setFontPt(v.home.autoStopCheck, 9, true);
  v.home.autoStopEdit = fixedEdit("22:20", sched, 74, 26);
  auto* fmtHint = new QLabel(u("（填 HH:MM，例 15:00）"), sched);
  setFontPt(fmtHint, 8);
  auto* saveSched = new QPushButton(u("保存定时"), sched);
  saveSched->setMinimumSize(84, 26);
  v.home.autoSchedHintLbl = new QLabel(u("未启用"), sched);
  setFontPt(v.home.autoSchedHintLbl, 9, true);
  for (QWidget* w : std::initializer_list<QWidget*>{v.home.autoStartCheck, v.home.autoStartEdit, v.home.autoStopCheck,
                                                   v.home.autoStopEdit, fmtHint, saveSched, v.home.autoSchedHintLbl}) {
    sl->addWidget(w);
  }
  sl->addStretch(1);
  al->addWidget(sched);

  TableOptions accOpt;
  accOpt.minWidth = 0;
  accOpt.minHeight = 100;
  accOpt.rowHeight = 0;
  // v.tv is the window-wide account table over the window's model v.data, with 14 columns. Other
  // code reads its current row to choose the account for the draws and orders.
  v.tv = makePageTable(v, accounts, v.data,
                       {{"☐", 36},
                        {"账号", 110},
                        {"密码", 80},
                        {"URL", 160},
                        {"类型", 78},
                        {"盘口", 60},
                        {"投注方式", 78},
                        {"投注环境", 78},
                        {"投注状态", 72},
                        {"真实止盈/止损", 110},
                        {"模拟止盈/止损", 110},
                        {"额度", 70},
                        {"未结金额", 70},
                        {"状态", 72}},
                       accOpt);
  al->addWidget(v.tv, 1);
  regularChildren(accounts);
  split->addWidget(accounts);
  // A ratio of 2 to 1 gives the recent draws twice the account area's share of the spare height.
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 1);
  return split;
}

QWidget* buildRightColumn(mainView& v, QWidget* parent) {
  auto* split = new QSplitter(Qt::Vertical, parent);
  split->setChildrenCollapsible(false);

  QVBoxLayout* ol = nullptr;
  auto* orders = boldGroup("当前未结注单（全部账号）", split, &ol, 8);
  QVBoxLayout* cl = nullptr;
  auto* current = new QGroupBox(u("上部分：当前未结算"), orders);
  cl = new QVBoxLayout(current);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(4);
  TableOptions curOpt;
  curOpt.minWidth = 0;
  curOpt.minHeight = 80;
  curOpt.rowHeight = 0;
  // Created without a model. startCurrentIssueOrdersLoop attaches the current-issue model later
  // through setPageTableRows.
  v.home.currentIssueOrdersTV = makePageTable(v, current, nullptr,
                                         {{"账号", 90},
                                          {"期号", 96},
                                          {"来源", 56},
                                          {"玩法", 66},
                                          {"注单", 110},
                                          {"金额", 64},
                                          {"环境", 52}},
                                         curOpt);
  cl->addWidget(v.home.currentIssueOrdersTV, 1);
  // The group is kept so the refresh can retitle it with the base issue and the unsettled count.
  v.home.currentIssueUnsettledGB = current;
  ol->addWidget(current, 1);

  auto* previous = new QGroupBox(u("下部分：上一局下注明细"), orders);
  auto* pvl = new QVBoxLayout(previous);
  pvl->setContentsMargins(0, 0, 0, 0);
  pvl->setSpacing(4);
  TableOptions prevOpt = curOpt;
  prevOpt.minHeight = 120;
  // Column 7 is 中挂, the hit status.
  prevOpt.styler = styleWinRow(7);  // the hit status
  v.home.previousIssueOrdersTV = makePageTable(v, previous, nullptr,
                                          {{"账号", 80},
                                           {"期号", 92},
                                           {"来源", 56},
                                           {"玩法", 60},
                                           {"注单", 100},
                                           {"金额", 58},
                                           {"输赢", 66},
                                           {"中挂", 50},
                                           {"环境", 52}},
                                          prevOpt);
  pvl->addWidget(v.home.previousIssueOrdersTV, 1);
  ol->addWidget(previous, 1);
  regularChildren(orders);
  split->addWidget(orders);

  QVBoxLayout* stl = nullptr;
  auto* stats = boldGroup("数据统计（本地汇总 · 每账号）", split, &stl, 6);
  // The statistics group stays between 158 and 190 pixels tall, and its table at most 110.
  stats->setMinimumHeight(158);
  stats->setMaximumHeight(190);
  QHBoxLayout* rl = nullptr;
  auto* row = rowWidget(stats, &rl, 6);
  auto* cut = new QLabel(u("日切"), row);
  setFontPt(cut, 9, true);
  rl->addWidget(cut);
  v.home.statsDayCutEdit = fixedEdit("07:00", row, 60, 24);
  rl->addWidget(v.home.statsDayCutEdit);
  auto* save = new QPushButton(u("保存"), row);
  save->setObjectName(QStringLiteral("statsDayCutSaveBtn"));
  save->setMinimumSize(52, 24);
  auto* reset = new QPushButton(u("重置模拟"), row);
  reset->setMinimumSize(78, 24);
  auto* unreset = new QPushButton(u("取消重置"), row);
  unreset->setMinimumSize(78, 24);
  rl->addWidget(save);
  rl->addWidget(reset);
  rl->addWidget(unreset);
  auto* note = new QLabel(u("北京时间 · 重置=从现在重新累计"), row);
  setFontPt(note, 8);
  rl->addWidget(note);
  rl->addStretch(1);
  stl->addWidget(row);
  TableOptions statOpt;
  statOpt.minWidth = 0;
  statOpt.minHeight = 60;
  statOpt.rowHeight = 0;
  v.home.accountBetStatsTV = makePageTable(v, stats, nullptr,
                                      {{"账号", 180},
                                       {"投注方式", 96},
                                       {"真实输赢(当日)", 150},
                                       {"真实流水", 130},
                                       {"模拟输赢", 130},
                                       {"模拟流水", 130},
                                       {"本局下注", 130},
                                       {"上局输赢", 130}},
                                      statOpt);
  v.home.accountBetStatsTV->setMaximumHeight(110);
  stl->addWidget(v.home.accountBetStatsTV, 1);
  regularChildren(stats);
  split->addWidget(stats);
  // A stretch of 4 to 0 gives all spare height to the orders, so the statistics stay near their
  // fixed size.
  split->setStretchFactor(0, 4);
  split->setStretchFactor(1, 0);
  return split;
}

}  // namespace

void buildHomePage(mainView& v, QWidget* page) {
  // The page must already have a QVBoxLayout. The credit schedule, the draw bar and then the
  // splitter are stacked on it in that order.
  auto* pl = qobject_cast<QVBoxLayout*>(page->layout());
  buildCreditSchedule(v, page, pl);
  buildDrawBar(v, page, pl);
  auto* split = new QSplitter(Qt::Horizontal, page);
  split->setChildrenCollapsible(false);
  split->addWidget(buildLeftColumn(v, split));
  split->addWidget(buildRightColumn(v, split));
  // The right column gets four times the left column's share of the spare width.
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 4);
  pl->addWidget(split, 2);
}

}  // namespace vo28::ui::mainwindow
