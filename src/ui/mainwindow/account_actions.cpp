// The account page: selection rules and the captions of the toggle buttons.
#include "core/format.h"
#include "ui/mainwindow/main_view.h"

namespace vo28::ui::mainwindow {

void mainView::syncAccountBetToggleButton() {
  if (!accountBetToggleBtn) return;
  auto rows = data->CheckedRows();
  bool running = rows.size() == 1 && TrimSpace(data->Rows[rows[0]].BetStatus) == "running";
  accountBetToggleBtn->setText(running ? QStringLiteral("暂停\n投注") : QStringLiteral("开始\n投注"));
}

void mainView::syncAccountConnToggleButton() {
  if (!accountConnToggleBtn) return;
  auto rows = data->CheckedRows();
  bool connected = false;
  if (rows.size() == 1) {
    auto it = data->Status.find(data->Rows[rows[0]].ID);
    connected = it != data->Status.end() && TrimSpace(it->second) == "已连接";
  }
  accountConnToggleBtn->setText(connected ? QStringLiteral("断\n开") : QStringLiteral("连\n接"));
}

}  // namespace vo28::ui::mainwindow
