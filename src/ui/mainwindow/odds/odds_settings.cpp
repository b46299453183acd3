// The odds settings page at work: what the local odds store holds for the chosen account and
// lottery, both planes side by side, refreshed from the store, and the sync of both planes
// from the site. The page only shows; the sync runs in the background and hands its two
// results back to the UI thread.
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyle>

#include <fmt/format.h>

#include "betting/steps.h"
#include "core/format.h"
#include "ui/mainwindow/odds/odds_page.h"
#include "ui/mainwindow/shell/main_view.h"

namespace vo28::ui::mainwindow {

namespace pbp = siterows::placebetparams;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString u(const char* s) { return QString::fromUtf8(s); }

// The row picked in the page's account combo, or -1 when the combo is gone, nothing is picked
// (index -1) or the index lies past the account table, as can happen just after the table shrinks
// on a reload.
int oddsRow(const mainView& v) {
  if (!v.odds.accountCombo) return -1;
  int i = v.odds.accountCombo->currentIndex();
  return i >= 0 && i < v.data->RowCount() ? i : -1;
}

// Index 1 of the lottery combo reads as JND28WEB. Index 0, no selection (the combo starts at -1)
// or a missing combo all read as JND282, so the store is always asked for one of the two codes.
std::string oddsLottery(const mainView& v) {
  return v.odds.lotteryCombo && v.odds.lotteryCombo->currentIndex() == 1 ? "JND28WEB" : "JND282";
}

// An empty error prints as <nil>, so both error fields of the sync log line always carry a value.
std::string errText(const Error& e) { return e ? e.message() : std::string("<nil>"); }

}  // namespace

void refreshOddsSettingsPage(mainView& v) {
  const int row = oddsRow(v);
  // With no account, both tables are emptied and both hints hidden, so rows of an earlier account
  // never stay on screen under the new message.
  if (row < 0) {
    if (v.odds.countLabel) v.odds.countLabel->setText(u("请先在「账号管理」添加并选择账号。"));
    if (v.odds.mainHint) v.odds.mainHint->setVisible(false);
    if (v.odds.singleHint) v.odds.singleHint->setVisible(false);
    v.odds.mainModel->SetRows({});
    v.odds.singleModel->SetRows({});
    return;
  }
  const std::int64_t id = v.data->Rows[static_cast<std::size_t>(row)].ID;
  const std::string type = oddsLottery(v);
  std::optional<betting::OddsMap> mainMap, singleMap;
  // Without the bet steps both maps stay empty optionals; the tables are then built from nothing,
  // both counts are 0 and both hints show.
  if (v.betSteps) {
    const Context bg = Context::Background(v.ts);
    mainMap = v.betSteps->loadLocalOddsMap(bg, id, type, betting::kPlaneMain);
    singleMap = v.betSteps->loadLocalOddsMap(bg, id, type, betting::kPlaneSingle13);
  }
  v.odds.mainModel->SetRows(pbp::buildOddsViewRowsFromMap(mainMap));
  v.odds.singleModel->SetRows(pbp::buildOddsViewRowsFromMap(singleMap));
  const int nMain = v.odds.mainModel->RowCount(), nSingle = v.odds.singleModel->RowCount();
  if (v.odds.countLabel) {
    v.odds.countLabel->setText(
        q(fmt::format("主势盘 {} 条\u3000单球1-3 {} 条 · {} · ID {}", nMain, nSingle, type, id)));
  }
  // A hint shows only for a plane that has no rows, so a plane can be empty beside a filled one.
  if (v.odds.mainHint) v.odds.mainHint->setVisible(nMain == 0);
  if (v.odds.singleHint) v.odds.singleHint->setVisible(nSingle == 0);
  if (v.odds.mainTV) v.odds.mainTV->viewport()->update();
  if (v.odds.singleTV) v.odds.singleTV->viewport()->update();
  // Widths are redone after the rows change, because the new row count can bring up the vertical
  // scroll bar, which the layout takes off the client width.
  layoutOddsSettingsTableColumns(v);
}

void layoutOddsSettingsTableColumns(mainView& v) {
  for (QTableView* t : {v.odds.mainTV.data(), v.odds.singleTV.data()}) {
    // A missing table, a table without a model and a table with fewer than three columns keep
    // their widths; so does a table for which the widths helper returns none.
    if (!t || !t->model() || t->model()->columnCount() < 3) continue;
    // The client width without the vertical scroll bar, also when the rows just set will
    // bring it up only at the next layout of the view.
    int client = t->viewport()->width();
    auto* vbar = t->verticalScrollBar();
    const int rowsHeight = t->verticalHeader()->length();
    // The extent is taken off only while the bar is still hidden, its policy allows it and the
    // rows are taller than the viewport; a bar already shown is outside viewport()->width()
    // already, so it is never taken off twice.
    if (!vbar->isVisible() && t->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
        rowsHeight > t->viewport()->height()) {
      client -= t->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, vbar);
    }
    auto w = pbp::oddsSettingsColumnWidths(client);
    if (!w) continue;
    for (std::size_t i = 0; i < w->size(); ++i) t->setColumnWidth(static_cast<int>(i), (*w)[i]);
  }
}

void runOddsSettingsWebSync(mainView& v) {
  if (!v.mw) return;
  const int row = oddsRow(v);
  if (row < 0) {
    QMessageBox::information(v.mw, u("提示"), u("请选择账号。"));
    return;
  }
  const std::int64_t id = v.data->Rows[static_cast<std::size_t>(row)].ID;
  const std::string type = oddsLottery(v);
  // The account ID and type are read on the UI thread and captured by value, so changing the
  // combos while the task runs does not change what this run syncs.
  v.goTask([&v, id, type](std::stop_token stop) {
    auto [c, cancel] = WithCancel(Context::Background(v.ts));
    // Stopping the task cancels the context, which ends the site requests still running.
    std::stop_callback onStop(stop, cancel);
    // Both results start as failures, so without the bet steps the run reports that both planes
    // failed.
    Result<betting::OddsMap> main = Error::New("DB未初始化"), single = Error::New("DB未初始化");
    if (v.betSteps) {
      // The planes are fetched one after the other; a failure of the main plane does not keep the
      // single plane from being fetched.
      main = v.betSteps->placeBetLoadDataOneMode(c, id, type, betting::kPlaneMain);
      single = v.betSteps->placeBetLoadDataOneMode(c, id, type, betting::kPlaneSingle13);
    }
    const int nMain = main.err ? 0 : static_cast<int>(main.value.size());
    const int nSingle = single.err ? 0 : static_cast<int>(single.value.size());
    const std::string e1 = errText(main.err), e2 = errText(single.err);
    // Only when both planes fail is the box critical. For example, 12 main items with a failing
    // single plane give the success line, then the main count of 12, then the single plane's
    // error.
    const bool bothFailed = main.err && single.err;
    std::string text;
    if (bothFailed) {
      text = fmt::format("主势盘: {}\n单球1-3: {}", e1, e2);
    } else {
      text = "已从网站拉取并保存到本地。";
      auto plane = [&](const char* label, const Error& err, int n) {
        if (err) {
          text += fmt::format("\n{} 失败: {}", label, err.message());
        } else if (n > 0) {
          text += fmt::format("\n{}：{} 项。", label, n);
        } else {
          text += fmt::format("\n{}：无有效项，本地旧数据已保留。", label);
        }
      };
      plane("主势盘", main.err, nMain);
      plane("单球1-3", single.err, nSingle);
    }
    v.logf("赔率页同步: lot={} main_n={} single_n={} err1={} err2={}", type, nMain, nSingle, e1, e2);
    // The page is read again from the store on the UI thread before the box opens, so the tables
    // show the store as the sync left it.
    v.post([&v, bothFailed, text] {
      refreshOddsSettingsPage(v);
      if (bothFailed) {
        QMessageBox::critical(v.mw, u("同步失败"), q(text));
      } else {
        QMessageBox::information(v.mw, u("同步结果"), q(text));
      }
    });
  });
}

}  // namespace vo28::ui::mainwindow
