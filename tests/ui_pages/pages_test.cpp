/*
 * Checks the main window's pages without a database. Each test builds a Window on an in-memory
 * SettingsStore that lists no accounts, so every page shows its defaults, and the view is torn
 * down when the test ends. The tests cover BGR colour packing, the buttons, labels, fields and
 * start values each page holds, and how the table models colour cells. They also check that an
 * account choice on the online-bet page clears its lottery type, and that every page fits in and
 * renders at 1280 × 800. Widgets are found by their exact text under a given page.
 */
#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>

#include "ui/mainwindow/shell/page_kit.h"
#include "ui_pages/pages_testing.h"

using namespace vo28;
using namespace vo28::testing;
using namespace vo28::ui::mainwindow;
namespace fs = std::filesystem;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Reads the titles from the model the view currently holds, so columns kept out of that model are
// not counted.
std::vector<std::string> headerTitles(QTableView* t) {
  std::vector<std::string> out;
  for (int i = 0; i < t->model()->columnCount(); ++i) {
    out.push_back(t->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  }
  return out;
}

// True only when page is a strict ancestor of w. A null on either side gives false, so a missing
// field fails the check instead of crashing.
bool inPage(QWidget* w, QWidget* page) { return w && page && page->isAncestorOf(w); }

}  // namespace

// The low byte is red. Example: 0x00BE5F00 gives red 0x00, green 0x5F = 95 and blue 0xBE = 190.
// Likewise rgbToBGR(150, 90, 0) packs 0x96 low and 0x5A next, giving 0x00005A96.
TEST(PagesTest, ColoursAreStoredBlueGreenRed) {
  EXPECT_EQ(bgrColor(0x00BE5F00), QColor(0, 95, 190));
  EXPECT_EQ(bgrColor(rgbToBGR(255, 0, 0)), QColor(255, 0, 0));
  EXPECT_EQ(rgbToBGR(238, 238, 238), 0x00EEEEEEu);
  EXPECT_EQ(rgbToBGR(150, 90, 0), 0x00005A96u);
}

// Every page's key widgets, found by their texts on the page that should hold them.
TEST(PagesTest, EveryPageHoldsItsWidgets) {
  Window w(std::make_shared<SettingsStore>());
  auto& v = w.v;
  struct Case {
    int page;
    std::vector<const char*> buttons, labels;
  };
  // Page index, then the button texts and label texts expected on it. Page 10 is not listed. A
  // "\n" in a text matches a button whose caption is split over two lines.
  const Case cases[] = {
      {0,
       {"添\n加", "删\n除", "连\n接", "开始\n投注", "结束\n投注", "编\n辑", "保存定时", "保存", "重置模拟", "取消重置",
        "封盘自动暂停，开盘后自动下注", "定时开启", "定时关闭"},
       {"开盘期号:—", "距离封盘:00:00", "距离开奖:00:00", "上期 —", "本期状态: —", "距离封盘", "秒投注", "下单时机",
        "未启用", "日切", "北京时间 · 重置=从现在重新累计", "（填 HH:MM，例 15:00）"}},
      {1, {"主势盘", "单球1-3", "查询赔率", "保存赔率", "读取赔率", "确认投注"}, {"在线投注", "账号选择", "和值区", "两面/组合/色波/豹子", "可手动切换类型后查询"}},
      {2, {"查询"}, {"开奖结果", "账号选择", "彩种选择", "日期"}},
      {3, {"查询", "本星期", "上星期", "本月", "上月"}, {"账户投注历史", "日期范围", "至"}},
      {4, {"查询", "首页", "上一页", "下一页", "最后一页", "刷新"}, {"今日已结", "共 0 笔", "第 1 页", "已显示 0 期"}},
      {5, {"查询", "首页", "上一页", "下一页", "最后一页"}, {"未结明细"}},
      {6,
       {"保存数据目录", "保存风控配置", "保存 TG / 岚峪 配置", "获取模型", "测试连接", "保存AI配置", "保存",
        "按可用额度等比缩放下注（不勾选=超限跳过本期）", "自动切换（不询问）"},
       {"系统配置（数据库）", "数据目录", "单期总金额上限", "超限额处理", "TG API KEY", "岚峪游戏编码", "AI APIKEY", "AI 模型",
        "模拟亏损转真实", "元时", "填 0 = 关闭；默认弹窗确认后再切"}},
      {7, {"查询", "重置", "批量跟投", "批量反投", "批量比例", "批量开启", "批量关闭", "已选列表"}, {"TG User", "姓名", "UserName", "UserID", "已选 0 / 总数 0"}},
      {12, {"查询", "重置", "批量跟投", "批量反投", "批量比例", "批量开启", "批量关闭", "已选列表"}, {"岚峪用户", "昵称", "账号", "UserID", "已选 0 / 总数 0"}},
      {8, {}, {"AI预测", "账号", "彩种"}},
      {9, {"刷新"}, {"投注记录", "账号", "模拟统计：-", "真实统计：-"}},
      {11, {"从网站同步", "从本地刷新"}, {"赔率设置", "彩种", "账号", "选择账号后显示本地条目统计。"}},
  };
  // Each text is searched only under its own page, so a widget on the wrong page fails. The page
  // number and text go into the failure message.
  for (const auto& c : cases) {
    QWidget* page = v.pages[c.page];
    ASSERT_NE(page, nullptr);
    for (const char* b : c.buttons) EXPECT_NE(findByText<QAbstractButton>(page, u(b)), nullptr) << c.page << " " << b;
    for (const char* l : c.labels) EXPECT_NE(findByText<QLabel>(page, u(l)), nullptr) << c.page << " " << l;
  }

  // The fields land on their pages.
  EXPECT_TRUE(inPage(v.home.drawSecEdit, v.pages[0]));
  EXPECT_EQ(v.home.drawSecEdit->text(), "5");
  EXPECT_EQ(v.home.drawTriggerCombo->count(), 3);
  EXPECT_EQ(v.home.drawTriggerCombo->currentText(), u("封盘前投注（距封盘 N 秒）"));
  EXPECT_EQ(v.home.accountBetToggleBtn->size(), QSize(110, 44));
  EXPECT_EQ(v.home.accountConnToggleBtn->size(), QSize(96, 44));
  EXPECT_TRUE(v.home.accountBetEndBtn->font().bold());
  EXPECT_FALSE(v.home.accountBetEndBtn->toolTip().isEmpty());
  EXPECT_EQ(v.home.autoStartEdit->text(), "22:20");
  EXPECT_EQ(v.home.statsDayCutEdit->text(), "07:00");
  EXPECT_EQ(v.home.currentIssueUnsettledGB->title(), u("上部分：当前未结算"));
  EXPECT_TRUE(inPage(v.tv, v.pages[0]));
  EXPECT_EQ(headerTitles(v.tv).size(), 14u);
  EXPECT_EQ(headerTitles(v.home.recentDrawsTV),
            (std::vector<std::string>{"期号", "", "百位", "十位", "个位", "总和", "大小", "单双", "极值"}));
  // Column 1 has an empty title and is kept 1 pixel wide.
  EXPECT_EQ(v.home.recentDrawsTV->columnWidth(1), 1);
  EXPECT_LE(v.home.accountBetStatsTV->maximumHeight(), 110);

  EXPECT_TRUE(inPage(v.onlineBet.singleTV, v.pages[1]));
  EXPECT_TRUE(v.onlineBet.singleTV->isHidden());
  EXPECT_FALSE(v.onlineBet.hzTV->isHidden());
  EXPECT_EQ(v.onlineBet.typeCombo->count(), 2);
  EXPECT_EQ(v.onlineBet.typeCombo->currentIndex(), -1);
  EXPECT_EQ(headerTitles(v.onlineBet.singleTV).size(), 9u);
  EXPECT_EQ(v.onlineBet.betMode, "main");

  EXPECT_EQ(v.drawResults.typeCombo->currentText(), u("JND282（加拿大2.0）"));
  EXPECT_EQ(v.drawResults.dateEdit->displayFormat(), "yyyy-MM-dd");
  EXPECT_EQ(headerTitles(v.drawResults.table).size(), 9u);  // the model's two extra columns stay out
  EXPECT_EQ(v.reports.historyLotteryCombo->currentText(), u("全部"));
  EXPECT_EQ(headerTitles(v.reports.settledTV).back(), "结果");
  EXPECT_EQ(headerTitles(v.reports.unsettledTV).back(), "可赢金额");
  EXPECT_EQ(headerTitles(v.reports.recentIssueTV).size(), 23u);
  EXPECT_TRUE(inPage(v.reports.recentIssueTV, v.pages[4]));

  EXPECT_EQ(v.systemConfig.tgAPIKeyEdit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(v.systemConfig.mvAPIKeyEdit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(v.systemConfig.aiAPIKeyEdit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(v.systemConfig.tgBotIDEdit->text(), "1");
  EXPECT_EQ(v.systemConfig.mvGameCodeEdit->text(), "vo28");
  EXPECT_EQ(v.systemConfig.betMaxTotalEdit->text(), "0");
  EXPECT_TRUE(v.systemConfig.betScaleToLimitCheck->isChecked());
  EXPECT_EQ(v.systemConfig.aiModelCombo->count(), 0);
  EXPECT_EQ(v.systemConfig.simToRealEdit->size(), QSize(90, 26));

  EXPECT_TRUE(inPage(v.tgUserFields.idFilterEdit, v.pages[7]));
  EXPECT_TRUE(inPage(v.mvUserFields.userIDFilterEdit, v.pages[12]));
  EXPECT_EQ(headerTitles(v.mvUserFields.table)[3], "TG账号");
  EXPECT_EQ(v.aiFields.typeCombo->currentText(), u("JND282（加拿大2.0）"));
  EXPECT_TRUE(inPage(v.aiFields.planSectionHost, v.pages[8]));
  EXPECT_TRUE(v.betRecords.detailEdit->isReadOnly());
  EXPECT_EQ(v.betRecords.detailEdit->height(), 84);
  EXPECT_EQ(headerTitles(v.betRecords.table).size(), 11u);
  EXPECT_EQ(v.odds.lotteryCombo->currentIndex(), -1);
  EXPECT_EQ(v.odds.lotteryCombo->itemData(0).toString(), "JND282");
  EXPECT_TRUE(v.odds.mainHint->isHidden());
  EXPECT_TRUE(inPage(v.odds.singleTV, v.pages[11]));
}

// The draw tables paint the sum red in every row; the settled table colours positive results;
// the bet-record and previous-issue tables colour wins.
TEST(PagesTest, CellColours) {
  // Rows are set between BeginRowsReset and EndRowsReset so the views see them. Colours are read
  // as ForegroundRole from each view's model.
  Window w(std::make_shared<SettingsStore>());
  auto& v = w.v;
  siterows::lotteryresult::Row r;
  r.Issue = "3300001";
  r.Sum = "3";
  v.drawResults.model->BeginRowsReset();
  v.drawResults.model->Rows = {r, r};
  v.drawResults.model->EndRowsReset();
  auto colour = [](QTableView* t, int row, int col) {
    return t->model()->data(t->model()->index(row, col), Qt::ForegroundRole);
  };
  // Both rows have red in column 5 and no colour in column 4, so the colour follows the column,
  // not the row.
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(colour(v.drawResults.table, row, 5).value<QBrush>().color(), QColor(255, 0, 0));
    EXPECT_FALSE(colour(v.drawResults.table, row, 4).isValid());
  }
  EXPECT_EQ(v.drawResults.table->model()->data(v.drawResults.table->model()->index(0, 0)).toString(), "3300001");
  EXPECT_EQ(v.drawResults.table->model()->data(v.drawResults.table->model()->index(0, 0), Qt::TextAlignmentRole)
                .value<Qt::Alignment>(),
            Qt::Alignment(Qt::AlignCenter));

  struct ResultCase {
    const char* result;
    bool red;
  };
  // A sign, a thousands comma or a currency prefix still counts as positive. Zero, negative and
  // empty results get no colour. Only column 0 is checked.
  const ResultCase results[] = {{"+12.5", true}, {"1,200", true}, {"¥3", true}, {"0", false}, {"-5", false}, {"", false}};
  std::vector<siterows::betchecked::Row> rows;
  for (const auto& c : results) {
    siterows::betchecked::Row row;
    row.Result = c.result;
    rows.push_back(row);
  }
  v.reports.settledModel->BeginRowsReset();
  v.reports.settledModel->Rows = rows;
  v.reports.settledModel->EndRowsReset();
  for (int i = 0; i < static_cast<int>(std::size(results)); ++i) {
    EXPECT_EQ(colour(v.reports.settledTV, i, 0).isValid(), results[i].red) << results[i].result;
  }

  // A model handed in later by the owner of the rows: win rows only.
  QStandardItemModel records(0, 11);
  for (const char* outcome : {"中", "部分中", "挂", "待开奖"}) {
    QList<QStandardItem*> items;
    for (int c = 0; c < 11; ++c) items.push_back(new QStandardItem(c == 10 ? u(outcome) : QString()));
    records.appendRow(items);
  }
  setPageTableRows(v.betRecords.table, &records);
  EXPECT_TRUE(colour(v.betRecords.table, 0, 3).isValid());
  EXPECT_TRUE(colour(v.betRecords.table, 1, 3).isValid());
  EXPECT_FALSE(colour(v.betRecords.table, 2, 3).isValid());
  EXPECT_FALSE(colour(v.betRecords.table, 3, 3).isValid());
  EXPECT_EQ(headerTitles(v.betRecords.table)[10], "投注成功");  // the page's titles, not the model's
  // With nullptr the table keeps an empty model that still has 11 columns, so its header stays.
  setPageTableRows(v.betRecords.table, nullptr);
  EXPECT_EQ(v.betRecords.table->model()->rowCount(), 0);
  EXPECT_EQ(v.betRecords.table->model()->columnCount(), 11);
}

// While suppressAccountSelectionChanged is set, changing the account leaves lotteryType alone.
// Once it is cleared, a change empties it.
TEST(PagesTest, OnlineBetAccountChoiceDropsThePageLotteryType) {
  Window w(std::make_shared<SettingsStore>());
  auto& v = w.v;
  v.onlineBet.accountCombo->addItems({"a  [u]", "b  [u]"});
  v.onlineBet.lotteryType = "JND28WEB";
  v.onlineBet.suppressAccountSelectionChanged = true;
  v.onlineBet.accountCombo->setCurrentIndex(1);
  EXPECT_EQ(v.onlineBet.lotteryType, "JND28WEB");
  v.onlineBet.suppressAccountSelectionChanged = false;
  v.onlineBet.accountCombo->setCurrentIndex(0);
  EXPECT_EQ(v.onlineBet.lotteryType, "");
}

// Every page shown in a 1280 × 800 window, saved as a PNG for a look, and the pages fit:
// none asks for more room than such a window leaves below the navigation bar.
TEST(PagesTest, RendersEveryPageAndEachFits) {
  Window w(std::make_shared<SettingsStore>());
  auto& v = w.v;
  const char* bin = std::getenv("VO28_BINARY_DIR");
  fs::path out = fs::path(bin ? bin : ".") / "page-renders";
  fs::create_directories(out);
  for (int i = 0; i < kPageCount; ++i) {
    v.switchPage(i);
    v.mw->resize(1280, 800);
    pump(10);
    v.applyLayoutNow(false);
    pump(10);
    QWidget* page = v.pages[i];
    // The y of the first navigation button's bottom edge in window coordinates, measured after the
    // layout is applied.
    const int navBottom = v.navBtns[0]->mapTo(v.mw, QPoint(0, v.navBtns[0]->height())).y();
    // Room left for a page: 10 pixels off each side, and below the navigation bar 8 plus 10 pixels
    // off. For example, a navBottom of 60 leaves 1260 × 722.
    const QSize room(1280 - 2 * 10, 800 - navBottom - 8 - 10);
    // The minimum size hint is what the page needs. The layout may already have squeezed the
    // page's current size to fit.
    EXPECT_LE(page->minimumSizeHint().height(), room.height()) << "page " << i;
    EXPECT_LE(page->minimumSizeHint().width(), room.width()) << "page " << i;
    auto file = out / ("ui-page-" + std::to_string(i) + ".png");
    ASSERT_TRUE(v.mw->grab().save(QString::fromStdString(file.string()), "PNG")) << file;
  }
}
