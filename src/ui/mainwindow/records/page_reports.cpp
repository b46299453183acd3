// The report pages: the history report, the settled bets of today with the recent-issue box,
// and the unsettled bets. They show and request; the queries belong to the records feature.
#include <QDateEdit>
#include <QGroupBox>

#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

namespace {

// Turns each UTF-8 caption literal into a QString.
QString u(const char* s) { return QString::fromUtf8(s); }

// Adds the account label and a fixed-list combo to a tool row and returns the combo, which each of
// the three pages stores in v.reports.
QComboBox* accountCombo(QHBoxLayout* tl, QWidget* row) {
  tl->addWidget(new QLabel(u("账号选择"), row));
  auto* c = sizedCombo(row, 260, 26);
  c->setEditable(false);
  tl->addWidget(c);
  return c;
}

// Adds one tool button per caption, in the given order; no button handles are returned to the
// caller.
void buttons(QHBoxLayout* tl, QWidget* row, std::initializer_list<const char*> texts) {
  for (const char* t : texts) tl->addWidget(toolButton(u(t), row));
}

// Fixes the shown format to a four-digit year, month and day joined by dashes.
QDateEdit* dateEdit(QWidget* row) {
  auto* d = new QDateEdit(row);
  d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  d->setMinimumSize(120, 26);
  return d;
}

// The settled and unsettled lists share their first columns.
std::vector<ColumnSpec> betListColumns(const char* third, const char* last, int lastWidth) {
  // Eight columns: the pages differ only in the third and last, settled passing 期数 and 结果 at width
  // 72, unsettled 类型 and 可赢金额 at 92; the last column sits at index 7.
  return {{"单号", 88, kCentre},    {"下注时间", 132, kCentre},   {third, 72, kCentre},
          {"下注内容@赔率", 200, kCentre}, {"盘口", 72, kCentre},       {"下注金额", 80, kCentre},
          {"退水(%)", 64, kCentre}, {last, lastWidth, kCentre}};
}

}  // namespace

void buildHistoryReportPage(mainView& v, QWidget* page) {
  auto* pl = qobject_cast<QVBoxLayout*>(page->layout());
  addTitleRow(pl, page, u("账户投注历史"));
  auto* tl = addToolRow(pl, page);
  // addToolRow returns only the layout; the row that parents the labels and combos is that
  // layout's parent widget.
  QWidget* row = tl->parentWidget();
  v.reports.historyAccountCombo = accountCombo(tl, row);
  tl->addWidget(new QLabel(u("彩种选择"), row));
  v.reports.historyLotteryCombo = sizedCombo(row, 200, 26);
  // Three choices, with 全部 (all) preselected at index 0.
  v.reports.historyLotteryCombo->addItems({u("全部"), u("JND28WEB（加拿大网盘）"), u("JND282（加拿大2.0）")});
  v.reports.historyLotteryCombo->setCurrentIndex(0);
  tl->addWidget(v.reports.historyLotteryCombo);
  tl->addWidget(new QLabel(u("日期范围"), row));
  // The start and end edits both begin at QDateEdit's default date until the report range is set
  // on them.
  v.reports.startDate = dateEdit(row);
  tl->addWidget(v.reports.startDate);
  tl->addWidget(new QLabel(u("至"), row));
  v.reports.endDate = dateEdit(row);
  tl->addWidget(v.reports.endDate);
  // One query button and four range presets: this week, last week, this month, last month.
  buttons(tl, row, {"查询", "本星期", "上星期", "本月", "上月"});
  tl->addStretch(1);

  // The history table shows six centred columns over v.reports.historyModel.
  v.reports.historyTV = makePageTable(v, page, v.reports.historyModel,
                             {{"日期", 100, kCentre},
                              {"笔数", 56, kCentre},
                              {"下注金额", 88, kCentre},
                              {"有效金额", 88, kCentre},
                              {"退水", 72, kCentre},
                              {"结果", 88, kCentre}},
                             TableOptions{});
  pl->addWidget(v.reports.historyTV, 1);
}

void buildSettledPage(mainView& v, QWidget* page) {
  auto* pl = qobject_cast<QVBoxLayout*>(page->layout());
  addTitleRow(pl, page, u("今日已结"));
  auto* tl = addToolRow(pl, page);
  QWidget* row = tl->parentWidget();
  v.reports.settledAccountCombo = accountCombo(tl, row);
  buttons(tl, row, {"查询", "首页", "上一页", "下一页", "最后一页"});
  v.reports.settledPageLbl = new QLabel(u("共 0 笔"), row);
  setFontPt(v.reports.settledPageLbl, 9, true);
  tl->addWidget(v.reports.settledPageLbl);
  tl->addStretch(1);

  TableOptions opt;
  opt.styler = stylePositiveRow(7);  // the result
  // The result column is index 7 in the shared list, the column the row styler reads.
  v.reports.settledTV = makePageTable(v, page, v.reports.settledModel, betListColumns("期数", "结果", 72), opt);
  pl->addWidget(v.reports.settledTV, 1);

  // This box holds the recent-issue summary beneath the settled list, paged 30 issues at a time
  // per its caption.
  auto* box = new QGroupBox(u("投注记录（每页 30 期 · 可翻页看当天全部）"), page);
  auto* bl = new QVBoxLayout(box);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->setSpacing(4);
  QHBoxLayout* rl = nullptr;
  auto* paging = rowWidget(box, &rl, 8);
  v.reports.recentIssueLabel = new QLabel(u("第 1 页"), paging);
  setFontPt(v.reports.recentIssueLabel, 9, true);
  rl->addWidget(v.reports.recentIssueLabel);
  // Captures paging and rl by reference, so it is called only within this function; the returned
  // button lets the previous and next buttons be kept.
  auto pageButton = [&](const char* text) {
    auto* b = new QPushButton(u(text), paging);
    b->setMinimumSize(64, 24);
    rl->addWidget(b);
    return b;
  };
  v.reports.recentIssuePrevBtn = pageButton("上一页");
  v.reports.recentIssueNextBtn = pageButton("下一页");
  v.reports.recentIssuePageLabel = new QLabel(u("已显示 0 期"), paging);
  setFontPt(v.reports.recentIssuePageLabel, 8);
  rl->addWidget(v.reports.recentIssuePageLabel);
  pageButton("刷新");
  rl->addStretch(1);
  bl->addWidget(paging);

  TableOptions recent;
  recent.minWidth = 0;
  recent.rowHeight = 26;
  recent.layoutOnResize = false;
  // Twenty-three headers; money columns are right-aligned, the rest centred.
  v.reports.recentIssueTV = makePageTable(v, box, nullptr,
                                  {{"期数", 92, kCentre},     {"开奖", 84, kCentre},     {"总和", 52, kCentre},
                                   {"大小单双", 76, kCentre}, {"来源", 84, kCentre},     {"方式", 84, kCentre},
                                   {"环境", 56, kCentre},     {"下注金额", 84, kRight},  {"注单数", 62, kCentre},
                                   {"第一球", 72, kRight},    {"第二球", 72, kRight},    {"第三球", 72, kRight},
                                   {"主势盘", 72, kRight},    {"命中", 54, kCentre},     {"未中", 54, kCentre},
                                   {"待开奖", 62, kCentre},   {"中奖金额", 84, kRight},  {"亏损金额", 84, kRight},
                                   {"输赢", 84, kRight},      {"平均赔率", 76, kCentre}, {"首注时间", 128, kCentre},
                                   {"末注时间", 128, kCentre}, {"中挂", 100, kCentre}},
                                  recent);
  setFontPt(v.reports.recentIssueTV, 10);
  // Within the box the table takes the spare height; the box itself is added with stretch 0, so
  // the settled table above, at stretch 1, gets the page's spare height.
  bl->addWidget(v.reports.recentIssueTV, 2);
  pl->addWidget(box, 0);
}

void buildUnsettledPage(mainView& v, QWidget* page) {
  auto* pl = qobject_cast<QVBoxLayout*>(page->layout());
  addTitleRow(pl, page, u("未结明细"));
  auto* tl = addToolRow(pl, page);
  QWidget* row = tl->parentWidget();
  v.reports.unsettledAccountCombo = accountCombo(tl, row);
  buttons(tl, row, {"查询", "首页", "上一页", "下一页", "最后一页"});
  tl->addStretch(1);
  // Same shared columns, with 类型 third and a wider 可赢金额 last at 92.
  v.reports.unsettledTV = makePageTable(v, page, v.reports.unsettledModel, betListColumns("类型", "可赢金额", 92), TableOptions{});
  pl->addWidget(v.reports.unsettledTV, 1);
}

}  // namespace vo28::ui::mainwindow
