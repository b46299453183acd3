// The bet-records page: an account's placed and simulated bets grouped by issue, the two
// totals lines and the detail of the current record.
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

namespace {
// Every caption below is a UTF-8 literal; QString::fromUtf8 decodes it so the Chinese text shows
// as characters.
QString u(const char* s) { return QString::fromUtf8(s); }
}  // namespace

void buildBetRecordsPage(mainView& v, QWidget* page) {
  // The page must already carry a QVBoxLayout; qobject_cast gives null for any other layout or for
  // none.
  auto* pl = qobject_cast<QVBoxLayout*>(page->layout());
  QHBoxLayout* rl = nullptr;
  // rowWidget hands back the row's horizontal layout through rl, so rl may only be used after this
  // call.
  auto* row = rowWidget(page, &rl, 8);
  rl->addWidget(titleLabel(u("投注记录"), row));
  rl->addWidget(new QLabel(u("账号"), row));
  // Kept in v.betRecords so the records feature can read and restore the chosen account.
  v.betRecords.accountCombo = sizedCombo(row, 280, 26);
  rl->addWidget(v.betRecords.accountCombo);
  rl->addWidget(toolButton(u("刷新"), row));
  rl->addStretch(1);
  pl->addWidget(row);

  QHBoxLayout* sl = nullptr;
  auto* stats = rowWidget(page, &sl, 10);
  v.betRecords.statsSimLabel = new QLabel(u("模拟统计：-"), stats);
  v.betRecords.statsRealLabel = new QLabel(u("真实统计：-"), stats);
  sl->addWidget(v.betRecords.statsSimLabel);
  sl->addWidget(v.betRecords.statsRealLabel);
  sl->addStretch(1);
  pl->addWidget(stats);

  TableOptions opt;
  opt.minWidth = 0;
  opt.minHeight = 0;
  opt.rowHeight = 26;
  opt.styler = styleWinRow(10);  // the hit outcome
  // Built without a model; its eleven headers match the eleven columns SimRecordModel declares.
  v.betRecords.table = makePageTable(v, page, nullptr,
                                {{"时间", 118},
                                 {"期数", 90},
                                 {"彩种", 96},
                                 {"来源", 150},
                                 {"方式", 90},
                                 {"环境", 84},
                                 {"跟投内容  格式(位置-内容=金额)", 560},
                                 {"跟投总金额", 92},
                                 {"盈亏(不计返水)", 104},
                                 {"状态", 88},
                                 {"投注成功", 78}},
                                opt);
  setFontPt(v.betRecords.table, 10);
  // Stretch factor 1 gives the table all spare height, since the detail box below is fixed at 84
  // pixels.
  pl->addWidget(v.betRecords.table, 1);

  auto* detail = new QPlainTextEdit(page);
  detail->setReadOnly(true);
  setFontPt(detail, 10);
  detail->setFixedHeight(84);
  detail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  v.betRecords.detailEdit = detail;
  pl->addWidget(detail);
}

}  // namespace vo28::ui::mainwindow
