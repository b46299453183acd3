// The online-bet page: lottery type and account, the odds query, and the odds grids of the
// main plane (sums; two-sided, combination, colour and triple bets) or of the single balls.
#include <QMouseEvent>

#include "ui/mainwindow/online_bet/online_bet_page.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Left presses on a grid's cells, handed to the view with the point in viewport coordinates.
class GridPressFilter : public QObject {
 public:
  GridPressFilter(mainView& v, int grid, QObject* parent) : QObject(parent), v_(v), grid_(grid) {}

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress) {
      auto* me = static_cast<QMouseEvent*>(e);
      if (me->button() == Qt::LeftButton) onSettingsGridMouseDown(v_, grid_, me->position().toPoint());
    }
    return QObject::eventFilter(o, e);
  }

 private:
  mainView& v_;
  int grid_;
};

void watchPresses(mainView& v, QTableView* t, int grid) {
  t->viewport()->installEventFilter(new GridPressFilter(v, grid, t));
}

std::vector<ColumnSpec> fourGroups(const char* first) {
  std::vector<ColumnSpec> c;
  for (int i = 0; i < 4; ++i) {
    c.push_back({first, 80, kCentre});
    c.push_back({"赔率", 72, kCentre});
    c.push_back({"金额", 72, kCentre});
  }
  return c;
}

}  // namespace

void buildOnlineBetPage(mainView& v, QWidget* page) {
  auto* pl = qobject_cast<QVBoxLayout*>(page->layout());

  QHBoxLayout* tl = nullptr;
  auto* tools = rowWidget(page, &tl, 8);
  tl->addWidget(titleLabel(u("在线投注"), tools));
  auto* type = new QComboBox(tools);
  type->setMinimumSize(140, 26);
  // Index 0 is JND28WEB, index 1 JND282.
  type->addItems({u("加拿大网盘"), u("加拿大2.0")});
  type->setCurrentIndex(-1);
  v.onlineBet.typeCombo = type;
  tl->addWidget(type);
  tl->addWidget(new QLabel(u("账号选择"), tools));
  auto* account = new QComboBox(tools);
  account->setMinimumSize(280, 26);
  v.onlineBet.accountCombo = account;
  tl->addWidget(account);
  const std::pair<const char*, std::function<void()>> buttons[] = {
      {"主势盘", [&v] { setSettingsBetMode(v, "main"); }},
      {"单球1-3", [&v] { setSettingsBetMode(v, "single13"); }},
      {"查询赔率", [&v] { queryPlaceBetLoadData(v); }},
      {"保存赔率", [&v] { saveLocalOddsSettings(v); }},
      {"读取赔率", [&v] { loadLocalOddsSettings(v); }},
      {"确认投注", [&v] { confirmOnlineBet(v); }},
  };
  for (const auto& [text, act] : buttons) {
    auto* b = toolButton(u(text), tools);
    QObject::connect(b, &QPushButton::clicked, b, act);
    tl->addWidget(b);
  }
  tl->addWidget(new QLabel(u("可手动切换类型后查询"), tools));
  tl->addStretch(1);
  pl->addWidget(tools);

  // A newly chosen account brings its own lottery type back to the type combo; while the
  // combo is being refilled nothing happens.
  QObject::connect(account, &QComboBox::currentIndexChanged, account, [&v](int) { onSettingsAccountChanged(v); });
  QObject::connect(type, &QComboBox::currentIndexChanged, type, [&v](int i) { onSettingsOnlineBetTypeComboChanged(v, i); });

  TableOptions opt;
  opt.minWidth = 200;
  opt.minHeight = 180;
  pl->addWidget(new QLabel(u("和值区"), page));
  v.onlineBet.hzTV = makePageTable(v, page, v.onlineBet.hzModel, fourGroups("和值"), opt);
  pl->addWidget(v.onlineBet.hzTV);
  pl->addWidget(new QLabel(u("两面/组合/色波/豹子"), page));
  opt.minHeight = 130;
  v.onlineBet.specialTV = makePageTable(v, page, v.onlineBet.specialModel, fourGroups("项目"), opt);
  pl->addWidget(v.onlineBet.specialTV, 1);
  opt.minHeight = 220;
  v.onlineBet.singleTV = makePageTable(v, page, v.onlineBet.singleModel,
                                     {{"第一列", 120, kCentre},
                                      {"赔率", 90, kCentre},
                                      {"金额", 90, kCentre},
                                      {"第二列", 120, kCentre},
                                      {"赔率", 90, kCentre},
                                      {"金额", 90, kCentre},
                                      {"第三列", 120, kCentre},
                                      {"赔率", 90, kCentre},
                                      {"金额", 90, kCentre}},
                                     opt);
  v.onlineBet.singleTV->setVisible(false);  // the page starts on the main plane
  pl->addWidget(v.onlineBet.singleTV, 1);

  watchPresses(v, v.onlineBet.hzTV, 0);
  watchPresses(v, v.onlineBet.specialTV, 1);
  watchPresses(v, v.onlineBet.singleTV, 2);
  // The grids show their labels and blank cells before the first query.
  makePlaceBetGridRows(v);
  refreshSingleBetRows(v);
}

}  // namespace vo28::ui::mainwindow
