// The online-bet page at work: lottery type and plane, the odds query, saving and loading the
// local odds, amounts typed into the grids, and the manual bet with its preview. The page
// state belongs to the UI thread; the query and the submission run as background tasks that
// get their values from the UI thread and hand their results back to it.
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "accounts/site_client.h"
#include "api/current_install.h"
#include "api/keycodes.h"
#include "api/member_queries.h"
#include "betting/runner.h"
#include "betting/steps.h"
#include "core/format.h"
#include "model/issue.h"
#include "siterows/placebetparams_grid.h"
#include "ui/account/vocabulary.h"
#include "ui/mainwindow/online_bet/online_bet_page.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"

namespace vo28::ui::mainwindow {

namespace pbp = siterows::placebetparams;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString u(const char* s) { return QString::fromUtf8(s); }

// The prefix handed to the logged confirm-bet step, marking these sends as manual bets.
constexpr std::string_view kPrefix = "在线投注";

// The trimmed text stored under a code, or an empty string when the code is absent. It is a
// template so it serves both the page's amount map and the copy the submission task holds.
template <class M>
std::string trimmedAt(const M& m, const std::string& code) {
  auto it = m.find(code);
  return it == m.end() ? std::string() : std::string(TrimSpace(it->second));
}
// The trimmed odds text of a code's odds row, or an empty string when the code has no row.
std::string oddsAt(const std::unordered_map<std::string, api::PlaceBetOddsRow>& m, const std::string& code) {
  auto it = m.find(code);
  return it == m.end() ? std::string() : std::string(TrimSpace(it->second.Odds));
}

// A closure run on the UI thread whose answer a background task waits for. The wait ends
// with the answer, when the closure is dropped (the window is gone), when the task is asked
// to stop, or after `limit`; only the first gives a value.
template <class T>
struct UICall {
  std::mutex mu;
  std::condition_variable cv;
  // Set only inside the posted closure, under mu, after fn has returned.
  std::optional<T> value;
  // Set only by UICallEnd's destructor, which runs when the posted closure is destroyed, whether
  // or not it ran.
  bool finished = false;
};
template <class T>
struct UICallEnd {
  std::shared_ptr<UICall<T>> c;
  // Every copy of the closure shares this end, so it runs once, when the last copy is destroyed.
  // If the closure ran, the value is already stored by then; the waiter is woken either way.
  ~UICallEnd() {
    std::lock_guard lk(c->mu);
    c->finished = true;
    c->cv.notify_all();
  }
};
enum class UIWait { Answered, Gone, TimedOut };

template <class T>
std::pair<UIWait, std::optional<T>> callOnUI(mainView& v, const std::stop_token& stop, std::function<T()> fn,
                                             std::chrono::milliseconds limit) {
  // The state is shared by the waiter and the closure, so it outlives a waiter that gave up on a
  // timeout or a stop while the closure is still queued.
  auto c = std::make_shared<UICall<T>>();
  {
    // Made in place: a temporary's end would report the call finished at once.
    auto end = std::shared_ptr<UICallEnd<T>>(new UICallEnd<T>{c});
    v.post([end, fn = std::move(fn)] {
      T r = fn();
      std::lock_guard lk(end->c->mu);
      end->c->value = std::move(r);
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lk(c->mu);
  // The wait wakes every 50 ms to check the stop request and the deadline, since neither of them
  // notifies the condition variable. With a 30 s limit and a blocked UI, the call returns TimedOut
  // after roughly 30 s plus at most one 50 ms slice.
  while (!c->finished) {
    if (stop.stop_requested()) return {UIWait::Gone, std::nullopt};
    if (std::chrono::steady_clock::now() >= deadline) return {UIWait::TimedOut, std::nullopt};
    c->cv.wait_for(lk, std::chrono::milliseconds(50));
  }
  // Finished without a value means the closure was destroyed without running, so it reports Gone.
  if (c->value) return {UIWait::Answered, std::move(c->value)};
  return {UIWait::Gone, std::nullopt};
}

// A message box of a user action, from any task (shown on the UI thread).
void postBox(mainView& v, const std::string& title, const std::string& text, QMessageBox::Icon icon) {
  // The box runs its own modal loop on the UI thread, so a task that calls this returns at once
  // and does not wait for the operator.
  mainView* view = &v;
  v.post([view, title, text, icon] {
    QMessageBox box(icon, q(title), q(text), QMessageBox::Ok, view->mw);
    box.exec();
  });
}

// It returns void, so checks can end their function with return info(...).
void info(mainView& v, const char* text) { QMessageBox::information(v.mw, u("提示"), u(text)); }

// The same bounds rule as on the odds page: -1 for a missing combo, no selection or an index past
// the account table.
int selectedRow(const mainView& v, QComboBox* combo) {
  if (!combo) return -1;
  int i = combo->currentIndex();
  return i >= 0 && i < v.data->RowCount() ? i : -1;
}

// The amount dialog: the trimmed amount on "确定" (blank clears), nothing on "取消".
std::optional<std::string> runAmountDialog(QWidget* owner, const std::string& name, const std::string& current) {
  QDialog dlg(owner);
  dlg.setWindowTitle(u("输入金额"));
  dlg.setMinimumSize(320, 160);
  auto* l = new QVBoxLayout(&dlg);
  l->setContentsMargins(12, 12, 12, 12);
  l->setSpacing(8);
  l->addWidget(new QLabel(u("项目: ") + q(name), &dlg));
  auto* edit = new QLineEdit(q(current), &dlg);
  l->addWidget(edit);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* ok = new QPushButton(u("确定"), &dlg);
  ok->setDefault(true);
  auto* cancel = new QPushButton(u("取消"), &dlg);
  row->addWidget(ok);
  row->addWidget(cancel);
  l->addLayout(row);
  std::string result;
  // A text that fails checkAmountText keeps the dialog open behind a hint; only a checked text
  // closes it with Accepted.
  QObject::connect(ok, &QPushButton::clicked, &dlg, [&] {
    auto checked = pbp::checkAmountText(edit->text().toStdString());
    if (!checked) {
      QMessageBox::information(&dlg, u("提示"), u("金额必须是数字（可为空表示清空）。"));
      return;
    }
    // The checked text is the value returned. An empty one means clear, which the caller turns
    // into erasing the code.
    result = *checked;
    dlg.accept();
  });
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return result;
}

// The preview of a manual bet; true only when the operator pressed "再次确认并投注".
bool runConfirmBetPreviewDialog(QWidget* owner, const std::string& username, const std::string& issue,
                                const std::string& lotteryType, const std::string& pan,
                                const std::vector<api::ConfirmBetItem>& items) {
  QDialog dlg(owner);
  dlg.setWindowTitle(u("确认投注"));
  dlg.setMinimumSize(640, 520);
  auto* l = new QVBoxLayout(&dlg);
  l->setContentsMargins(12, 12, 12, 12);
  l->setSpacing(8);
  auto* head = new QLabel(u("请再次确认以下注单信息："), &dlg);
  setFontPt(head, 9, true);
  l->addWidget(head);
  // A blank issue shows as -, because the issue query before the preview can fail and leave it
  // empty.
  const std::string iss(TrimSpace(issue));
  l->addWidget(new QLabel(q("期号: " + (iss.empty() ? std::string("-") : iss)), &dlg));
  l->addWidget(new QLabel(q("账号: " + std::string(TrimSpace(username))), &dlg));
  l->addWidget(new QLabel(
      q("类型: " + account::LotteryTypeLabel(lotteryType) + " (" + std::string(TrimSpace(lotteryType)) + ")"), &dlg));
  l->addWidget(new QLabel(q("盘口: " + std::string(TrimSpace(pan))), &dlg));
  l->addWidget(new QLabel(q(pbp::previewSummary(items)), &dlg));
  l->addWidget(new QLabel(u("注单:"), &dlg));
  auto* text = new QPlainTextEdit(&dlg);
  text->setReadOnly(true);
  text->setMinimumSize(560, 260);
  text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The lines are joined with CR LF; the text box breaks lines at LF.
  QString lines = q(pbp::previewItemLines(items));
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text->setPlainText(lines);
  l->addWidget(text, 1);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* ok = new QPushButton(u("再次确认并投注"), &dlg);
  ok->setDefault(true);
  auto* cancel = new QPushButton(u("取消"), &dlg);
  row->addWidget(ok);
  row->addWidget(cancel);
  l->addLayout(row);
  QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
  return dlg.exec() == QDialog::Accepted;
}

void setWidths(QTableView* t, const std::vector<int>& w) {
  for (std::size_t i = 0; i < w.size(); ++i) t->setColumnWidth(static_cast<int>(i), w[i]);
}

}  // namespace

// ---- lottery type and plane ----

void syncSettingsOnlineBetTypeCombo(mainView& v) {
  if (!v.onlineBet.typeCombo) return;
  // A type chosen on the page wins; only when none is chosen does the selected account's stored
  // code decide.
  std::string type = v.onlineBet.lotteryType;
  if (type.empty()) {
    // The stored code of the selected account, never its table label.
    int row = selectedRow(v, v.onlineBet.accountCombo);
    if (row >= 0) type = v.rawLotteryTypeAt(row);
  }
  // In this combo index 0 is JND28WEB. Every other type, the empty one included, selects index 1.
  const int want = type == "JND28WEB" ? 0 : 1;
  // The flag keeps onSettingsOnlineBetTypeComboChanged from turning this move into a chosen type.
  v.onlineBet.suppressTypeCombo = true;
  if (v.onlineBet.typeCombo->currentIndex() != want) v.onlineBet.typeCombo->setCurrentIndex(want);
  v.onlineBet.suppressTypeCombo = false;
}

void onSettingsOnlineBetTypeComboChanged(mainView& v, int index) {
  if (v.onlineBet.suppressTypeCombo) return;
  // Any index other than 0 selects JND282.
  setSettingsLotteryType(v, index == 0 ? "JND28WEB" : "JND282");
}

void onSettingsAccountChanged(mainView& v) {
  if (v.onlineBet.suppressAccountSelectionChanged) return;
  // A new account drops the chosen type, so the combo falls back to that account's stored lottery
  // type.
  v.onlineBet.lotteryType.clear();
  syncSettingsOnlineBetTypeCombo(v);
}

void setSettingsLotteryType(mainView& v, const std::string& type) {
  // Input is trimmed and upper-cased, so " jnd282 " is taken as JND282. Any other value is ignored
  // and leaves the current type and combo as they are.
  std::string t = ToUpperASCII(TrimSpace(type));
  if (t != "JND28WEB" && t != "JND282") return;
  v.onlineBet.lotteryType = t;
  v.logf("在线投注切换类型: {}", t);
  syncSettingsOnlineBetTypeCombo(v);
}

void setSettingsBetMode(mainView& v, const std::string& mode) {
  std::string m(TrimSpace(mode));
  if (m != "main" && m != "single13") return;
  // Only main and single13 are kept. The single plane shows its own table in place of the sum and
  // special tables.
  v.onlineBet.betMode = m;
  const bool single = m == "single13";
  if (v.onlineBet.hzTV) v.onlineBet.hzTV->setVisible(!single);
  if (v.onlineBet.specialTV) v.onlineBet.specialTV->setVisible(!single);
  if (v.onlineBet.singleTV) v.onlineBet.singleTV->setVisible(single);
  // Showing and hiding tables changes their sizes, so a layout pass is scheduled to redo the
  // column widths.
  v.scheduleLayoutDebounced(false);
}

// ---- grids ----

void makePlaceBetGridRows(mainView& v) {
  // The lookups read the page's maps when the rows are built, so each rebuild shows the latest
  // odds and amounts.
  auto odds = [&v](const std::string& c) { return oddsAt(v.onlineBet.oddsByCode, c); };
  auto amount = [&v](const std::string& c) { return trimmedAt(v.onlineBet.amounts, c); };
  v.onlineBet.hzModel->SetRows(pbp::makeGridRows(pbp::Grid::Sum, odds, amount));
  v.onlineBet.specialModel->SetRows(pbp::makeGridRows(pbp::Grid::Special, odds, amount));
  if (v.onlineBet.hzTV) v.onlineBet.hzTV->viewport()->update();
  if (v.onlineBet.specialTV) v.onlineBet.specialTV->viewport()->update();
}

void refreshSingleBetRows(mainView& v) {
  auto odds = [&v](const std::string& c) { return oddsAt(v.onlineBet.oddsByCode, c); };
  auto amount = [&v](const std::string& c) { return trimmedAt(v.onlineBet.amounts, c); };
  v.onlineBet.singleModel->SetRows(pbp::makeGridRows(pbp::Grid::Single, odds, amount));
  if (v.onlineBet.singleTV) v.onlineBet.singleTV->viewport()->update();
}

void layoutOnlineBetTableColumns(mainView& v) {
  for (QTableView* t : {v.onlineBet.hzTV.data(), v.onlineBet.specialTV.data(), v.onlineBet.singleTV.data()}) {
    if (!t || !t->model()) continue;
    // Widths come from the column count and the viewport width; when the helper returns none, the
    // table keeps its widths.
    if (auto w = pbp::onlineBetColumnWidths(t->model()->columnCount(), t->viewport()->width())) setWidths(t, *w);
  }
}

void onSettingsGridMouseDown(mainView& v, int grid, QPoint pos) {
  // Grid 0 is the sum table, 1 the special table and any other value the single table.
  QTableView* t = grid == 0   ? v.onlineBet.hzTV.data()
                  : grid == 1 ? v.onlineBet.specialTV.data()
                              : v.onlineBet.singleTV.data();
  if (!t) return;
  const auto g = grid == 0 ? pbp::Grid::Sum : grid == 1 ? pbp::Grid::Special : pbp::Grid::Single;
  // A click below the last row, or on a cell that holds no amount code, opens no dialog.
  const int row = t->rowAt(pos.y());
  if (row < 0) return;
  const std::string code = pbp::amountCodeAt(g, row, t->columnAt(pos.x()));
  if (code.empty()) return;
  // The dialog shows the code's display name and its current amount. A blank answer erases the
  // code, any other answer replaces the amount, and a cancel changes nothing.
  auto entered = runAmountDialog(v.mw, api::PlaceBetKeyCodeCN(code), trimmedAt(v.onlineBet.amounts, code));
  if (!entered) return;
  if (entered->empty()) {
    v.onlineBet.amounts.erase(code);
  } else {
    v.onlineBet.amounts[code] = *entered;
  }
  // Only the grid that was clicked is rebuilt.
  if (g == pbp::Grid::Single) {
    refreshSingleBetRows(v);
  } else {
    makePlaceBetGridRows(v);
  }
}

void clearOnlineBetAmounts(mainView& v) {
  v.onlineBet.amounts.clear();
  makePlaceBetGridRows(v);
  refreshSingleBetRows(v);
}

void showOnlineBetPage(mainView& v) {
  v.scheduleLayoutDebounced(false);
  syncSettingsOnlineBetTypeCombo(v);
  for (QTableView* t : {v.onlineBet.hzTV.data(), v.onlineBet.specialTV.data(), v.onlineBet.singleTV.data()}) {
    if (t) t->viewport()->update();
  }
  // Without the repositories (a bare window) there is nothing to query with.
  if (v.Store() && selectedRow(v, v.onlineBet.accountCombo) >= 0) queryPlaceBetLoadData(v);
}

// ---- odds query, save and load ----

void queryPlaceBetLoadData(mainView& v) {
  // These checks run on the UI thread before any task starts, each with its own hint: first no
  // accounts at all, then no account selected.
  if (v.data->RowCount() == 0) return info(v, "请先在「账号管理」中添加账号。");
  const int row = selectedRow(v, v.onlineBet.accountCombo);
  if (row < 0) return info(v, "请在「账号选择」中选择一个账号。");
  const std::int64_t id = v.data->Rows[static_cast<std::size_t>(row)].ID;
  // The chosen type and the plane are captured now; an empty plane means main.
  const std::string chosen = v.onlineBet.lotteryType;
  const std::string plane = v.onlineBet.betMode.empty() ? "main" : v.onlineBet.betMode;
  v.goTask([&v, id, chosen, plane](std::stop_token stop) {
    auto [c, cancel] = WithCancel(Context::Background(v.ts));
    std::stop_callback onStop(stop, cancel);
    auto* s = v.Store();
    if (!s || !v.betSteps) return postBox(v, "错误", "DB未初始化", QMessageBox::Critical);
    auto acc = s->Accounts.GetByID(c, id);
    if (!acc.ok()) return postBox(v, "错误", acc.err.message(), QMessageBox::Critical);
    // The type falls back from the chosen one to the account's stored one, then to JND282, and is
    // upper-cased last.
    std::string type = chosen;
    if (type.empty()) type = std::string(TrimSpace(acc.value.LotteryType));
    if (type.empty()) type = "JND282";
    type = ToUpperASCII(type);
    auto r = v.betSteps->placeBetLoadDataOneMode(c, id, type, plane);
    if (r.err) {
      v.logf("Loaddata: {}", r.err.message());
      const std::string msg = r.err.message();
      // A message that mentions 连接账号 is shown as a plain hint; every other failure is shown as a
      // critical error.
      postBox(v, msg.find("连接账号") != std::string::npos ? "提示" : "请求失败", msg,
              msg.find("连接账号") != std::string::npos ? QMessageBox::Information : QMessageBox::Critical);
      // A store failure still brings the odds the site answered.
      if (r.value.empty()) return;
    }
    // Reached with no odds only when the request gave no error. The hint is shown, and the grid is
    // still refilled, so the earlier odds are cleared.
    if (r.value.empty()) {
      postBox(v, "提示", "接口已返回，但未解析到赔率数据。请把调试日志里的 Loaddata 返回贴给我，我继续适配。",
              QMessageBox::Information);
    }
    // The odds replace the page's map on the UI thread, together with the account, type and plane
    // they were read for; saveLocalOddsSettings stores them under those values.
    v.post([&v, odds = std::move(r.value), id, type, plane] {
      v.onlineBet.oddsByCode.clear();
      for (const auto& [code, row] : odds) v.onlineBet.oddsByCode[code] = row;
      v.onlineBet.oddsAccountID = id;
      v.onlineBet.oddsLotteryType = type;
      v.onlineBet.oddsPlane = plane;
      // The grid refreshed follows the plane shown now, which may differ from the plane queried if
      // the operator switched while the task ran.
      if (v.onlineBet.betMode == "single13") {
        refreshSingleBetRows(v);
      } else {
        makePlaceBetGridRows(v);
      }
    });
  });
}

void saveLocalOddsSettings(mainView& v) {
  if (v.onlineBet.oddsByCode.empty()) return info(v, "请先查询赔率后再保存。");
  if (selectedRow(v, v.onlineBet.accountCombo) < 0) return info(v, "请先选择账号。");
  // The odds go back under the account, lottery type and plane they were read for.
  int row = -1;
  // The loop keeps the last row with the odds' account ID. If that account is gone from the table
  // since the query, saving stops with the choose-account hint even though another account is
  // selected.
  for (int i = 0; i < v.data->RowCount(); ++i) {
    if (v.data->Rows[static_cast<std::size_t>(i)].ID == v.onlineBet.oddsAccountID) row = i;
  }
  if (row < 0) return info(v, "请先选择账号。");
  const auto& r = v.data->Rows[static_cast<std::size_t>(row)];
  if (!v.betSteps) {
    QMessageBox::critical(v.mw, u("错误"), u("DB未初始化"));
    return;
  }
  betting::OddsMap odds(v.onlineBet.oddsByCode.begin(), v.onlineBet.oddsByCode.end());
  auto key = v.betSteps->saveLocalOddsMap(Context::Background(v.ts), r.ID, v.onlineBet.oddsLotteryType,
                                          v.onlineBet.oddsPlane, ToUpperASCII(TrimSpace(r.Pan)), odds);
  if (!key.ok()) {
    QMessageBox::critical(v.mw, u("错误"), q(key.err.message()));
    return;
  }
  std::size_t count = 0;
  // The count skips codes whose odds text is blank; for example, 30 codes with 2 blank report 28.
  for (const auto& [code, o] : odds) count += TrimSpace(o.Odds).empty() ? 0 : 1;
  v.logf("赔率设置: 已保存到本地 key={} count={}", key.value, count);
  QMessageBox::information(v.mw, u("提示"), q(fmt::format("赔率已保存到本地（{}项）。", count)));
}

void loadLocalOddsSettings(mainView& v) {
  const int row = selectedRow(v, v.onlineBet.accountCombo);
  if (row < 0) return info(v, "请先选择账号。");
  const auto& r = v.data->Rows[static_cast<std::size_t>(row)];
  // Unlike the query, this has no JND282 fallback: the type is the chosen one, else the account's
  // stored code.
  std::string type = v.onlineBet.lotteryType.empty() ? v.rawLotteryTypeAt(row) : v.onlineBet.lotteryType;
  const std::string plane = v.onlineBet.betMode.empty() ? "main" : v.onlineBet.betMode;
  // The key is built from the account ID, type, plane and upper-cased pan. A blank stored value
  // under it means no odds were saved for that combination.
  const std::string key = betting::oddsSettingStorageKey(r.ID, type, plane, ToUpperASCII(TrimSpace(r.Pan)));
  auto* s = v.Store();
  if (!s) {
    QMessageBox::critical(v.mw, u("错误"), u("DB未初始化"));
    return;
  }
  auto stored = s->AppSettings.Get(Context::Background(v.ts), key);
  if (!stored.ok()) {
    QMessageBox::critical(v.mw, u("错误"), q(stored.err.message()));
    return;
  }
  if (TrimSpace(stored.value).empty()) return info(v, "本地没有该账号/玩法的赔率记录。");
  std::string parseErr;
  try {
    // The JSON is checked first only to give the damage box a readable reason. The odds come from
    // parsePersistedOdds; if it gives none after this check passed, the box shows with an empty
    // reason.
    auto doc = nlohmann::json::parse(stored.value);
    if (!doc.is_object()) parseErr = "不是 JSON 对象";
  } catch (const nlohmann::json::exception& e) {
    parseErr = e.what();
  }
  auto odds = parseErr.empty() ? betting::parsePersistedOdds(stored.value) : std::nullopt;
  if (!odds) {
    QMessageBox::critical(v.mw, u("错误"), q("本地赔率数据损坏：" + parseErr));
    return;
  }
  v.onlineBet.oddsByCode.clear();
  for (const auto& [code, o] : *odds) v.onlineBet.oddsByCode[code] = o;
  // The loaded odds take on the selected account, type and plane, so a later save writes them back
  // under the same values.
  v.onlineBet.oddsAccountID = r.ID;
  v.onlineBet.oddsLotteryType = ToUpperASCII(TrimSpace(type));
  v.onlineBet.oddsPlane = plane;
  if (plane == "single13") {
    refreshSingleBetRows(v);
  } else {
    makePlaceBetGridRows(v);
  }
  v.logf("赔率设置: 已从本地读取 key={} count={}", key, odds->size());
}

// ---- submission ----

void confirmOnlineBet(mainView& v) {
  if (!v.onlineBet.accountCombo || !v.mw) return;
  if (v.onlineBet.oddsByCode.empty()) return info(v, "请先查询赔率后再投注。");
  const int row = selectedRow(v, v.onlineBet.accountCombo);
  if (row < 0) return info(v, "请先选择账号。");
  // Only one manual submission runs at a time. The flag goes true here and back to false when the
  // task ends, or at once if goTask does not start the task.
  bool idle = false;
  if (!v.onlineBet.inFlight.compare_exchange_strong(idle, true)) return info(v, "上一笔正在提交，请稍候。");
  const std::int64_t id = v.data->Rows[static_cast<std::size_t>(row)].ID;
  if (!v.goTask([&v, id](std::stop_token stop) { runConfirmOnlineBet(v, id, stop); })) v.onlineBet.inFlight = false;
}

void runConfirmOnlineBet(mainView& v, std::int64_t id, std::stop_token stop) {
  // Clears the in-flight flag on every way out of the task, returns and caught exceptions alike.
  struct InFlight {
    std::atomic<bool>& f;
    ~InFlight() { f = false; }
  } inFlight{v.onlineBet.inFlight};
  try {
    // 1. The page state as the operator left it.
    struct PageCopy {
      std::unordered_map<std::string, std::string> amounts;
      std::unordered_map<std::string, api::PlaceBetOddsRow> odds;
      std::string plane, lotteryType;
    };
    // The page's maps belong to the UI thread, so they are copied there. If the UI does not answer
    // within 30 s, or the task is stopped, nothing is sent and no box is shown.
    auto [copied, page] = callOnUI<PageCopy>(
        v, stop,
        [&v] {
          return PageCopy{v.onlineBet.amounts, v.onlineBet.oddsByCode, v.onlineBet.betMode, v.onlineBet.lotteryType};
        },
        std::chrono::seconds(30));
    if (copied != UIWait::Answered) return;

    // 2. The account and its site.
    auto* s = v.Store();
    if (!s || !v.betSteps || !v.betEngine) return postBox(v, "错误", "DB未初始化", QMessageBox::Critical);
    // The window's shutdown ends the requests before the send; a send under way runs to its
    // own answer (the confirm-bet step).
    auto [bg, cancel] = WithCancel(Context::Background(v.ts));
    std::stop_callback onStop(stop, cancel);
    auto got = s->Accounts.GetByID(bg, id);
    if (!got.ok()) return postBox(v, "错误", got.err.message(), QMessageBox::Critical);
    const model::Account acc = got.value;
    auto base = accounts::siteBase(acc.URL);
    if (!base) return postBox(v, "错误", "URL 格式不正确。", QMessageBox::Critical);
    const std::string cookie = api::CookieHeader(acc.Token, acc.CFBM);
    // An account with no token or cookie cannot bet, so the operator is asked to connect it first.
    if (TrimSpace(cookie).empty()) {
      return postBox(v, "提示", "请先连接账号后再投注（需要 Cookie）。", QMessageBox::Information);
    }
    // The type falls back as in the query: chosen, then stored, then JND282, then upper-cased.
    std::string type = page->lotteryType;
    if (type.empty()) type = std::string(TrimSpace(acc.LotteryType));
    if (type.empty()) type = "JND282";
    type = ToUpperASCII(type);
    std::string pan = ToUpperASCII(TrimSpace(acc.Pan));
    // An account without a pan bets on pan A.
    if (pan.empty()) pan = "A";
    const std::string username(TrimSpace(acc.Username));

    // 3. The items of the plane shown.
    // Structured bindings are named in the captures explicitly (clang refuses them in [&]).
    auto built = pbp::buildOnlineBetItems(
        page->plane, [&amounts = page->amounts](const std::string& c) { return trimmedAt(amounts, c); },
        [&odds = page->odds](const std::string& c) { return oddsAt(odds, c); });
    // A non-numeric or non-positive amount rejects the whole submission; the other items are not
    // sent on their own.
    if (built.status == pbp::OnlineBetItems::Status::BadAmount) {
      return postBox(v, "提示", "金额必须是大于 0 的数字。", QMessageBox::Information);
    }
    if (built.status == pbp::OnlineBetItems::Status::NoItems) {
      return postBox(v, "提示", "请先在金额列输入至少一项金额。", QMessageBox::Information);
    }
    auto items = std::move(built.items);

    // 4. The issue the preview names.
    api::Client client = accounts::siteClient(acc);
    const api::RequestOptions opts{cookie, std::string(api::defaultUserAgent),
                                   api::PlaceBetIndexPageURL(*base, type, pan), *base};
    // The issue open now and its close, reckoned from when the question left: the order must
    // leave before it, since the site books it into whichever issue is open when it arrives.
    struct OpenIssue {
      std::string issue;
      SteadyTime closeAt{};
    };
    // A failed request or an answer that cannot be parsed gives an empty issue and a default close
    // time. For example, asked at T with a usable countdown of 40 s, the close is T+40 s, even
    // when the answer took 2 s to come.
    auto currentIssue = [&client, bg = bg, &base, &type, &opts, &ts = v.ts]() -> OpenIssue {
      const auto askedAt = ts.SteadyNow();
      auto ci = api::GetCurrentInstall(client, bg, *base, type, opts);
      if (!ci.ok()) return {};
      auto parsed = api::ParseCurrentInstallJSON(ci.value.body);
      if (!parsed.ok()) return {};
      return {std::string(TrimSpace(parsed.value.Installments)),
              askedAt + std::chrono::seconds(betting::UsableCountdown(parsed.value.CloseTimeStamp))};
    };
    // The issue shown in the preview. When it is empty the preview shows -, and the issue check
    // after confirmation refuses the send.
    const std::string issue = currentIssue().issue;

    // 5. The operator confirms.
    auto [answered, confirmed] = callOnUI<bool>(
        v, stop,
        [&v, username, issue, type, pan, items] {
          return runConfirmBetPreviewDialog(v.mw, username, issue, type, pan, items);
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(v.onlineBet.previewWait));
    // The preview waits at most previewWait. A UI that never runs the dialog gives TimedOut, which
    // is logged apart from a cancel.
    if (answered == UIWait::TimedOut) {
      v.logf("在线投注: 等待二次确认超时（UI 无响应），本次放弃提交 username={}", username);
      return;
    }
    // A closed window, a stopped task and a cancelled preview all count as cancelled, and nothing
    // is sent.
    if (answered != UIWait::Answered || !*confirmed) {
      v.logf("Confirmbet 已取消: username={}", username);
      return;
    }
    // The amounts are cleared as soon as the bet is confirmed, before the limit, game type and
    // issue checks, so a later refusal also leaves the grids empty.
    v.post([&v] { clearOnlineBetAmounts(v); });

    // 6. The per-issue limit, never scaled here.
    auto check = v.betSteps->checkBetTotalLimit(bg, acc, type, issue, betting::sumBetItems(items));
    // The limit check gets the sum of the items as they are; a refusal stops the send and shows
    // the check's own message.
    if (!check.ok) {
      v.logf("在线投注: 账号={}(#{}) 已取消本次投注：{}", username, id, check.message);
      return postBox(v, "投注取消", check.message, QMessageBox::Warning);
    }

    // 7. The site's game type.
    const std::string gt = v.betSteps->resolveBetGT(bg, &client, *base, type, acc, pan, opts);
    // An empty game type means the bet page could not be read, so nothing is sent.
    if (gt.empty()) {
      v.logf("在线投注: 账号={}(#{}) 无法确定站点 gt（下注页不可用），已取消本次投注；请重新连接账号", username, id);
      return postBox(v, "投注失败",
                     "无法确定站点投注类型（下注页不可用，通常是登录已失效）。\n请先在账号页重新连接账号，再试一次。",
                     QMessageBox::Warning);
    }

    // 8. Only for the issue the operator saw.
    const OpenIssue open = currentIssue();
    const std::string& now = open.issue;
    // If either issue is empty, the match cannot be shown, so the send is refused just as it is
    // for a changed issue.
    if (issue.empty() || now.empty() || !model::sameIssue(issue, now)) {
      const std::string why =
          issue.empty() || now.empty()
              ? std::string("无法确认当前期号，本次未投注，请重新提交。")
              : fmt::format("期号已变化（确认时第{}期，当前第{}期），本次未投注，请重新提交。", issue, now);
      v.logf("在线投注: 账号={}(#{}) {}", username, id, why);
      return postBox(v, "投注取消", why, QMessageBox::Warning);
    }

    // 9. One send through the shared confirm-bet step; each submission is its own record.
    betting::ConfirmBetInput in;
    in.Account = acc;
    in.Request.LotteryType = type;
    // One new bet number serves as both BetNum and Part, so each manual submission is recorded on
    // its own.
    in.Request.BetNum = v.betEngine->Confirm().NewBetNum();
    in.Request.Prompt = false;
    in.Request.GT = gt;
    in.Request.BetData = items;
    in.Options = opts;
    in.Issue = issue;
    in.Plane = std::string(betting::kManualBetPlane);
    in.Part = in.Request.BetNum;
    // The close time from the second issue query, against which the step decides whether the send
    // is too late.
    in.CloseAt = open.closeAt;
    // Trailing slashes are trimmed only for the log line; the send gets the base unchanged.
    std::string b = *base;
    while (!b.empty() && b.back() == '/') b.pop_back();
    v.logf("在线投注: Confirmbet {}/PlaceBet/Confirmbet?lotteryType={} items={}", b, type, items.size());
    auto out = v.betEngine->Confirm().confirmBetLogged(bg, client, *base, kPrefix, in);

    // 10. The outcome, as the send record holds it: a bet the site took is a success whatever
    //     the HTTP status of its answer; a bet that may have been taken is never shown as a
    //     failure, which would invite a second submission.
    switch (out.Outcome) {
      // Only Placed is reported as a success.
      case betting::SendOutcome::Placed: return postBox(v, "提示", "投注成功", QMessageBox::Information);
      // Unknown and AlreadySent share a warning with the step's error text, not a failure box.
      case betting::SendOutcome::Unknown:
      case betting::SendOutcome::AlreadySent:
        return postBox(v, "投注结果未知", out.Err.message(), QMessageBox::Warning);
      case betting::SendOutcome::NotSent:
        // Too late for its issue: the same refusal as the site's for a closed issue.
        if (out.MissedClose) return postBox(v, "投注失败", out.Err.message(), QMessageBox::Warning);
        return postBox(v, "投注失败", out.Err.message(), QMessageBox::Critical);
      // A refusal by the site is a warning, with the site's own message.
      case betting::SendOutcome::Refused: {
        std::string msg(TrimSpace(out.Result.Message));
        // A refusal without a message falls back to the HTTP status when that status is not 200.
        // With status 200 and no message, the box is empty.
        if (msg.empty() && out.Response && out.Response->status != 200) {
          msg = fmt::format("HTTP {}", out.Response->status);
        }
        return postBox(v, "投注失败", msg, QMessageBox::Warning);
      }
      // Every other outcome is shown as a critical failure with the step's error text.
      default: return postBox(v, "投注失败", out.Err.message(), QMessageBox::Critical);
    }
  } catch (const std::exception& e) {
    // Exceptions are logged and go no further than this task. No box is shown, and the InFlight
    // guard still clears the flag.
    v.logf("在线投注: 提交协程 panic 已恢复 id={} err={}", id, e.what());
  } catch (...) {
    v.logf("在线投注: 提交协程 panic 已恢复 id={} err={}", id, "unknown");
  }
}

}  // namespace vo28::ui::mainwindow
