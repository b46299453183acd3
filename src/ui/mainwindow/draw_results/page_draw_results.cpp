// The draw-results page: account, lottery type and date selectors over the draw table.
#include <QDateEdit>

#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

namespace {
// Turns a UTF-8 literal into a QString.
QString u(const char* s) { return QString::fromUtf8(s); }
}  // namespace

void buildDrawResultsPage(mainView& v, QWidget* page) {
  auto* pl = qobject_cast<QVBoxLayout*>(page->layout());
  addTitleRow(pl, page, u("开奖结果"));
  auto* tl = addToolRow(pl, page);
  QWidget* row = tl->parentWidget();
  tl->addWidget(new QLabel(u("账号选择"), row));
  v.drawResults.accountCombo = sizedCombo(row, 280, 26);
  tl->addWidget(v.drawResults.accountCombo);
  tl->addWidget(new QLabel(u("彩种选择"), row));
  v.drawResults.typeCombo = sizedCombo(row, 200, 26);
  v.drawResults.typeCombo->addItems({u("JND28WEB（加拿大网盘）"), u("JND282（加拿大2.0）")});
  // The second entry is selected at start.
  v.drawResults.typeCombo->setCurrentIndex(1);
  tl->addWidget(v.drawResults.typeCombo);
  tl->addWidget(new QLabel(u("日期"), row));
  v.drawResults.dateEdit = new QDateEdit(row);
  v.drawResults.dateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  v.drawResults.dateEdit->setMinimumSize(140, 26);
  tl->addWidget(v.drawResults.dateEdit);
  auto* query = toolButton(u("查询"), row);
  tl->addWidget(query);
  // The handlers capture the view by reference. Passing page as the context object ends these
  // connections when the page is destroyed.
  QObject::connect(query, &QPushButton::clicked, page, [&v] { queryLotteryResult(v); });
  // A new choice while the page is shown refreshes it (a refill of the account combo does not).
  QObject::connect(v.drawResults.accountCombo, &QComboBox::currentIndexChanged, page, [&v] { refreshLotteryIfPageVisible(v); });
  QObject::connect(v.drawResults.typeCombo, &QComboBox::currentIndexChanged, page, [&v] { refreshLotteryIfPageVisible(v); });
  // Any date change refreshes the page too, but only while it is visible.
  QObject::connect(v.drawResults.dateEdit, &QDateEdit::dateChanged, page, [&v] { refreshLotteryIfPageVisible(v); });
  tl->addStretch(1);

  TableOptions opt;
  opt.alternate = false;
  opt.styler = styleColumnRed(5);  // the sum, in every row
  // The table shows the shared HistoryModel with nine centred columns, in the order of the model's
  // columns.
  v.drawResults.table = makePageTable(v, page, v.drawResults.model,
                                     {{"期号", 72, kCentre},
                                      {"日期", 100, kCentre},
                                      {"百位", 46, kCentre},
                                      {"十位", 46, kCentre},
                                      {"个位", 46, kCentre},
                                      {"总和", 46, kCentre},
                                      {"大小", 46, kCentre},
                                      {"单双", 46, kCentre},
                                      {"极值", 56, kCentre}},
                                     opt);
  // Stretch factor 1 lets the table take the height left under the tool row.
  pl->addWidget(v.drawResults.table, 1);
}

}  // namespace vo28::ui::mainwindow
