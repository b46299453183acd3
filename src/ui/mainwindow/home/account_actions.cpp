// The account page: the buttons beside the account table (add, delete, connect or
// disconnect, start or pause, end, edit one field) and the table's clicks.
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>

#include "api/secret_mask.h"
#include "api/site_request.h"
#include "core/format.h"
#include "db/db.h"
#include "repo/protected.h"
#include "ui/account/dialogs.h"
#include "ui/editdialogs/edit_dialogs.h"
#include "ui/account/vocabulary.h"
#include "ui/editdialogs/edit_dialogs.h"
#include "ui/mainwindow/home/home_draw_bar.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/table_column.h"

namespace vo28::ui::mainwindow {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
// Owned copy of the trimmed text; dialog results are compared with stored values through it.
std::string trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

struct FieldEntry {
  const char* label;
  const char* key;
};
// Labels shown by editAccountFieldForCurrentRow, mapped to the keys that editAccountField branches
// on; each key listed here has a branch there.
constexpr FieldEntry kFieldMenu[] = {
    {"账号", "username"},       {"密码", "password"},       {"URL", "url"},
    {"类型", "type"},           {"盘口", "pan"},            {"投注方式", "bet_mode"},
    {"投注环境", "bet_env"},    {"代理(线路)", "proxy"},    {"浏览器Cookie(过CDN校验)", "browser_session"},
    {"止盈止损(真实)", "risk_real"}, {"止盈止损(模拟)", "risk_sim"},
};

// A proxy text for a log line: the password inside it masked.
std::string maskProxyPassword(std::string_view proxy) {
  std::string p(proxy);
  size_t start = p.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  // The last '@' is used, so an '@' inside the password stays within the masked part: "u:p@w@h"
  // masks "p@w".
  size_t at = p.rfind('@');
  if (at == std::string::npos || at < start) return p;
  size_t colon = p.find(':', start);
  if (colon == std::string::npos || colon > at) return p;
  return p.substr(0, colon + 1) + api::MaskSecret(p.substr(colon + 1, at - colon - 1)) + p.substr(at);
}

// Passes the table's mouse presses and double-clicks to the view.
class TableClicks : public QObject {
 public:
  TableClicks(mainView* v, QObject* parent) : QObject(parent), v_(v) {}
  // Presses of every button are passed on, and onTableMouseDown drops those that are not left.
  // Only left double-clicks are passed.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress) {
      auto* m = static_cast<QMouseEvent*>(e);
      v_->onTableMouseDown(m->position().toPoint(), m->button());
    } else if (e->type() == QEvent::MouseButtonDblClick) {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() == Qt::LeftButton) v_->onTableDoubleClick(m->position().toPoint());
    }
    // Events are observed and not consumed, so the table still handles selection itself.
    return QObject::eventFilter(o, e);
  }

 private:
  mainView* v_;
};

// Finds a page button by its exact text, line break included. The first match wins, and a null
// result makes the caller skip it.
QPushButton* buttonOn(QWidget* page, const char* text) {
  for (auto* b : page->findChildren<QPushButton*>()) {
    if (b->text() == QString::fromUtf8(text)) return b;
  }
  return nullptr;
}

}  // namespace

// Connects the account page's buttons and table to their actions; nothing is wired when the page
// or the table view is absent.
void mainView::wireAccountPage() {
  QWidget* page = accountPage();
  if (!page || !tv) return;
  // fn is a member pointer called on this; a button whose text is not found is left unconnected.
  auto hook = [&](const char* text, void (mainView::*fn)()) {
    if (auto* b = buttonOn(page, text)) QObject::connect(b, &QPushButton::clicked, page, [this, fn] { (this->*fn)(); });
  };
  hook("添\n加", &mainView::addAccount);
  hook("删\n除", &mainView::deleteAccount);
  hook("编\n辑", &mainView::editAccountFieldForCurrentRow);
  if (home.accountConnToggleBtn) {
    QObject::connect(home.accountConnToggleBtn, &QPushButton::clicked, page, [this] { toggleAccountConnection(); });
  }
  if (home.accountBetToggleBtn) {
    QObject::connect(home.accountBetToggleBtn, &QPushButton::clicked, page, [this] { toggleAccountBetting(); });
  }
  if (home.accountBetEndBtn) QObject::connect(home.accountBetEndBtn, &QPushButton::clicked, page, [this] { endAccountBetting(); });
  if (auto* save = page->findChild<QPushButton*>(QStringLiteral("homeDrawSaveBtn"))) {
    QObject::connect(save, &QPushButton::clicked, page, [this] { saveBetBeforeCloseSeconds(*this); });
  }
  // The filter is parented on tv, so it lives as long as the table.
  tv->viewport()->installEventFilter(new TableClicks(this, tv));
  if (tv->selectionModel()) {
    // Moving the current row reloads the recent-draw panel.
    QObject::connect(tv->selectionModel(), &QItemSelectionModel::currentRowChanged, tv,
                     [this] { refreshHomeRecentDraws(*this); });
  }
  // Both toggle labels depend on which single row is checked, so each check change re-labels them;
  // the two calls after this set them for the rows already present.
  data->OnCheckedChanged = [this](int) {
    syncAccountBetToggleButton();
    syncAccountConnToggleButton();
  };
  syncAccountBetToggleButton();
  syncAccountConnToggleButton();
}

// Returns the one checked row's index into data->Rows. Zero or several checks give distinct hints
// naming the action and return nothing.
std::optional<int> mainView::singleCheckedIndex(std::string_view action) {
  auto rows = data->CheckedRows();
  if (rows.size() == 1) return rows[0];
  if (rows.empty()) {
    msgBox(QMessageBox::Information, "提示", fmt::format("请先勾选一个账号再{}。", action));
  } else {
    msgBox(QMessageBox::Information, "提示", fmt::format("当前不支持批量{}，请只勾选一个账号。", action));
  }
  return std::nullopt;
}

// Like singleCheckedIndex, but when nothing is checked the table's current row is used if it lies
// within the data. Several checks still refuse.
std::optional<int> mainView::singleCheckedOrCurrentIndex(std::string_view action) {
  auto rows = data->CheckedRows();
  if (rows.size() == 1) return rows[0];
  if (rows.size() > 1) {
    msgBox(QMessageBox::Information, "提示", fmt::format("当前不支持批量{}，请只勾选一个账号。", action));
    return std::nullopt;
  }
  int cur = tv ? tv->currentIndex().row() : -1;
  if (cur >= 0 && cur < data->RowCount()) return cur;
  msgBox(QMessageBox::Information, "提示", fmt::format("请先勾选或选中一个账号再{}。", action));
  return std::nullopt;
}

void mainView::syncAccountBetToggleButton() {
  if (!home.accountBetToggleBtn) return;
  auto rows = data->CheckedRows();
  // Offers pause only when exactly one row is checked and its trimmed BetStatus is "running"; with
  // zero or several checked, it offers start.
  bool running = rows.size() == 1 && TrimSpace(data->Rows[rows[0]].BetStatus) == "running";
  home.accountBetToggleBtn->setText(running ? QStringLiteral("暂停\n投注") : QStringLiteral("开始\n投注"));
}

void mainView::syncAccountConnToggleButton() {
  if (!home.accountConnToggleBtn) return;
  auto rows = data->CheckedRows();
  bool connected = false;
  if (rows.size() == 1) {
    auto it = data->Status.find(data->Rows[rows[0]].ID);
    // Connection state comes from the Status map keyed by account ID; a missing entry counts as
    // not connected.
    connected = it != data->Status.end() && TrimSpace(it->second) == "已连接";
  }
  home.accountConnToggleBtn->setText(connected ? QStringLiteral("断\n开") : QStringLiteral("连\n接"));
}

void mainView::toggleAccountConnection() {
  auto i = singleCheckedIndex("连接/断开");
  if (!i) return;
  auto it = data->Status.find(data->Rows[*i].ID);
  // The same test as the button label, so a click does what the label says.
  if (it != data->Status.end() && TrimSpace(it->second) == "已连接") {
    disconnectAccountAtRow(*i);
  } else {
    if (accountsEngine) accountsEngine->resetConnectRetry(data->Rows[*i].ID);
    connectAccountAtRow(*i);
  }
  syncAccountConnToggleButton();
}

void mainView::toggleAccountBetting() {
  auto i = singleCheckedIndex("投注");
  if (!i) return;
  if (TrimSpace(data->Rows[*i].BetStatus) == "running") {
    pauseAccountBettingAtRowReason(*i, "手动点停止投注");
  } else {
    startAccountBettingAtRow(*i);
  }
  syncAccountBetToggleButton();
}

void mainView::endAccountBetting() {
  auto i = singleCheckedIndex("投注");
  if (!i) return;
  endAccountBettingAtRow(*i);
  syncAccountBetToggleButton();
}

void mainView::addAccount() {
  // The add dialog yields an error, a cancel (ok false) or an account, and only an account is
  // inserted. The table then reloads through the debounced request rather than in place.
  auto r = account::RunAddDialog(mw);
  if (r.err) return msgBox(QMessageBox::Critical, "错误", r.err.message());
  if (!r.ok) return;
  auto* d = Data();
  if (!d) return msgBox(QMessageBox::Critical, "错误", "数据库未就绪");
  auto id = d->Accounts.Insert(ctx, r.account);
  if (!id.ok()) {
    msgBox(QMessageBox::Critical, "错误", id.err.message());
    logf("新增账号失败: {}", id.err.message());
    return;
  }
  logf("新增账号成功: username={} url={}", r.account.Username, r.account.URL);
  requestReloadAccountsDebounced();
}

void mainView::deleteAccount() {
  auto i = singleCheckedIndex("删除");
  if (!i) return;
  auto* d = Data();
  if (!d) return msgBox(QMessageBox::Critical, "错误", "数据库未就绪");
  // A copy, since the reload replaces data->Rows. Polling, the bet runner and the betting plan are
  // stopped before the row is deleted.
  const auto row = data->Rows[*i];
  stopPolling(row.ID);
  stopBetRunnerAndBaselines(row.ID);
  resetAccountBettingPlan(row.ID, "删除账号");
  auto res = d->DB->Exec(ctx, "DELETE FROM accounts WHERE id = ?", {row.ID});
  if (!res.ok()) {
    msgBox(QMessageBox::Critical, "错误", res.err.message());
    logf("删除账号失败: id={} err={}", row.ID, res.err.message());
    return;
  }
  logf("删除账号: id={} username={}", row.ID, row.Username);
  // A failed delete returns before this point, so its Status entry stays, while polling and
  // betting remain stopped.
  data->Status.erase(row.ID);
  requestReloadAccountsDebounced();
}

void mainView::editAccountFieldForCurrentRow() {
  auto i = singleCheckedOrCurrentIndex("编辑");
  if (!i) return;
  std::vector<std::string> labels;
  std::map<std::string, std::string> keys;
  // The labels feed the dialog, and the label-to-key map turns the choice into a key; "url" is the
  // preselected value. A cancel or an empty value ends the edit.
  for (const auto& f : kFieldMenu) {
    labels.emplace_back(f.label);
    keys[f.label] = f.key;
  }
  auto choice = runChoiceDialog(mw, QString::fromUtf8("编辑账号字段"), labels, keys, "url");
  if (choice.err) return msgBox(QMessageBox::Critical, "错误", choice.err.message());
  if (!choice.saved || choice.value.empty()) return;
  editAccountField(*i, choice.value);
}

// Edits one field of row i by key. Each branch shows its own dialog, writes only the affected
// columns and requests a debounced reload. The bet_env and risk branches also patch the in-memory
// row so the table updates before the reload. An unknown key does nothing.
void mainView::editAccountField(int i, const std::string& key) {
  if (i < 0 || i >= data->RowCount()) return;
  auto* d = Data();
  if (!d) return msgBox(QMessageBox::Critical, "错误", "数据库未就绪");
  const auto row = data->Rows[i];
  auto fail = [this](const Error& e) { msgBox(QMessageBox::Critical, "错误", e.message()); };
  // One column of the row's account. Only the edited column is written, so a value the table
  // could not show (a secret that failed to read) is never overwritten by the edit of another.
  auto setColumn = [&](const char* column, const std::string& value) {
    return d->DB->Exec(ctx, fmt::format("UPDATE accounts SET {} = ? WHERE id = ?", column), {value, row.ID}).err;
  };

  if (key == "username" || key == "password") {
    const bool pw = key == "password";
    auto r = pw ? account::RunTextDialog(mw, "修改密码", "密码", row.Password, true)
                : account::RunTextDialog(mw, "修改账号", "账号", row.Username, false);
    if (r.err) return fail(r.err);
    // Compared with the trimmed stored value, so re-entering the same text writes nothing.
    if (!r.ok || r.value == trimmed(pw ? row.Password : row.Username)) return;
    Error err;
    if (pw) {
      // The password is stored only in the form repo::protectValue returns; if that fails, its
      // error is shown and nothing is written.
      auto p = repo::protectValue(r.value);
      err = p.ok() ? setColumn("password", p.value) : p.err;
    } else {
      err = setColumn("username", r.value);
    }
    if (err) return fail(err);
    return requestReloadAccountsDebounced();
  }
  if (key == "url") {
    auto r = account::RunURLDialog(mw, row.URL);
    if (r.err) return fail(r.err);
    if (!r.ok || r.value == trimmed(row.URL)) return;
    // Checked after the dialog and before writing; an invalid URL only gets a hint.
    QUrl parsed(qs(r.value), QUrl::StrictMode);
    if (!parsed.isValid()) return msgBox(QMessageBox::Information, "提示", "URL格式不正确。");
    if (auto err = setColumn("url", r.value)) return fail(err);
    auto line = account::PlatformLineLabel(r.value);
    if (!line.empty()) {
      logf("URL 更新成功: id={} username={} 线路={} url={}", row.ID, row.Username, line, r.value);
    } else {
      logf("URL 更新成功: id={} username={} url={}", row.ID, row.Username, r.value);
    }
    return requestReloadAccountsDebounced();
  }
  if (key == "type") {
    // Compared with the raw stored lottery type rather than the displayed text, so choosing the
    // current type writes nothing.
    const std::string cur = rawLotteryTypeAt(i);
    auto r = account::RunLotteryTypeDialog(mw, cur);
    if (r.err) return fail(r.err);
    if (!r.ok || r.value == cur) return;
    if (auto err = setColumn("lottery_type", r.value)) {
      logf("类型更新失败: id={} err={}", row.ID, err.message());
      return fail(err);
    }
    logf("类型更新成功: id={} username={} type={}", row.ID, row.Username, r.value);
    return requestReloadAccountsDebounced();
  }
  if (key == "pan") {
    auto r = account::RunPanDialog(mw, row.Pan);
    if (r.err) return fail(r.err);
    if (!r.ok || r.value == row.Pan) return;
    if (auto err = setColumn("pan", r.value)) {
      logf("盘口更新失败: id={} err={}", row.ID, err.message());
      return fail(err);
    }
    logf("盘口更新成功: id={} username={} pan={}", row.ID, row.Username, r.value);
    return requestReloadAccountsDebounced();
  }
  if (key == "bet_mode") return editBetModeForRow(i);
  if (key == "bet_env") {
    std::string cur = trimmed(row.BetEnv);
    // An empty env is treated as "real" for the dialog's starting choice and for the unchanged
    // test.
    if (cur.empty()) cur = "real";
    logf("投注环境编辑: id={} username={} current={}({})", row.ID, row.Username, cur, account::BetEnvLabel(cur));
    auto r = account::RunBetEnvDialog(mw, cur);
    if (r.err) return fail(r.err);
    if (!r.ok || r.value == cur) return;
    if (auto err = setColumn("bet_env", r.value)) {
      logf("投注环境更新失败: id={} err={}", row.ID, err.message());
      return fail(err);
    }
    // The in-memory row is patched and published so the table shows the new env at once; the
    // reload follows.
    data->Rows[i].BetEnv = r.value;
    data->PublishRowChanged(i);
    logf("投注环境更新成功: id={} username={} env={}", row.ID, row.Username, r.value);
    return requestReloadAccountsDebounced();
  }
  if (key == "proxy" || key == "browser_session") {
    // The dialog starts from the stored values; an account that cannot be read shows why
    // instead of a blank dialog whose save would overwrite them.
    auto acc = d->Accounts.GetByID(ctx, row.ID);
    if (!acc.ok()) return fail(acc.err);
    if (key == "proxy") {
      auto r = account::RunProxyDialog(mw, acc.value.Proxy);
      if (r.err) return fail(r.err);
      if (!r.ok) return;
      // The proxy is written even when unchanged, and the log line masks its password through
      // maskProxyPassword.
      if (auto err = d->Accounts.UpdateProxy(ctx, row.ID, r.value)) {
        logf("代理更新失败: id={} err={}", row.ID, err.message());
        return fail(err);
      }
      logf("代理更新成功: id={} username={} proxy={}（重新连接后生效）", row.ID, row.Username,
           Quote(maskProxyPassword(r.value)));
      return requestReloadAccountsDebounced();
    }
    auto r = account::RunBrowserSessionDialog(mw, acc.value.BrowserCookie, acc.value.BrowserUA);
    if (r.err) return fail(r.err);
    if (!r.ok) return;
    std::string ua = r.ua;
    // When the UA field is left empty, the user-agent header is taken from the pasted cookie text;
    // the cookie itself is normalised before it is stored.
    if (ua.empty()) ua = trimmed(api::extractCurlHeader(r.cookie, "user-agent"));
    const std::string cookie = api::normalizeCookieHeader(r.cookie);
    if (auto err = d->Accounts.UpdateBrowserSession(ctx, row.ID, cookie, ua)) {
      logf("浏览器登录状态保存失败: id={} err={}", row.ID, err.message());
      return fail(err);
    }
    logf("浏览器登录状态已保存: id={} cookie_len={} ua_len={}（重新连接后生效）", row.ID, cookie.size(), ua.size());
    return requestReloadAccountsDebounced();
  }
  if (key == "risk_real" || key == "risk_sim") {
    const bool real = key == "risk_real";
    const std::string kind = real ? "真实" : "模拟";
    const std::string oldProfit = real ? row.StopProfitReal : row.StopProfitSim;
    const std::string oldLoss = real ? row.StopLossReal : row.StopLossSim;
    auto r = account::runRiskPairDialog(mw, kind + "止盈止损", oldProfit, oldLoss);
    // A cancel and a dialog error both end here with only a log line and no message box.
    if (r.err || !r.ok) {
      logf("{}止盈止损取消/异常: id={} ok={} err={}", kind, row.ID, r.ok, r.err.message());
      return;
    }
    logf("{}止盈止损提交: id={} old(盈={} 损={}) new(盈={} 损={})", kind, row.ID, oldProfit, oldLoss, r.profit, r.loss);
    // The account is read again so the pair for the other environment is passed back as stored.
    // For a real edit the call gets (new loss, new profit, stored sim loss, stored sim profit),
    // with loss before profit.
    auto acc = d->Accounts.GetByID(ctx, row.ID);
    if (!acc.ok()) {
      logf("{}止盈止损读取账号失败: id={} err={}", kind, row.ID, acc.err.message());
      return;
    }
    const auto& a = acc.value;
    Error err = real ? d->Accounts.UpdateRiskLimits(ctx, row.ID, r.loss, r.profit, a.StopLossSim, a.StopProfitSim)
                     : d->Accounts.UpdateRiskLimits(ctx, row.ID, a.StopLossReal, a.StopProfitReal, r.loss, r.profit);
    if (err) {
      msgBox(QMessageBox::Critical, "错误", err.message());
      logf("{}止盈止损写入失败: id={} err={}", kind, row.ID, err.message());
      return;
    }
    auto& rr = data->Rows[i];
    (real ? rr.StopProfitReal : rr.StopProfitSim) = r.profit;
    (real ? rr.StopLossReal : rr.StopLossSim) = r.loss;
    data->PublishRowChanged(i);
    // The read-back is only logged; a mismatch does not change the outcome.
    if (auto back = d->Accounts.GetByID(ctx, row.ID); back.ok()) {
      logf("{}止盈止损回读: id={} 盈={} 损={}", kind, row.ID, real ? back.value.StopProfitReal : back.value.StopProfitSim,
           real ? back.value.StopLossReal : back.value.StopLossSim);
    }
    requestReloadAccountsDebounced();
    logf("{}止盈止损保存完成: id={} 盈={} 损={}", kind, row.ID, r.profit, r.loss);
    msgBox(QMessageBox::Information, "提示", kind + "止盈止损已保存。");
  }
}

void mainView::editBetModeForRow(int i) {
  if (i < 0 || i >= data->RowCount()) return;
  auto* d = Data();
  if (!d) return msgBox(QMessageBox::Critical, "错误", "数据库未就绪");
  const auto row = data->Rows[i];
  std::string cur = trimmed(row.BetMode);
  // An empty mode is treated as "random_bet" for the dialog's starting choice and for the
  // unchanged test.
  if (cur.empty()) cur = "random_bet";
  logf("投注方式编辑: id={} username={} current={}({})", row.ID, row.Username, cur, account::BetModeLabel(cur));
  auto r = account::RunBetModeDialog(mw, cur);
  if (r.err) return msgBox(QMessageBox::Critical, "错误", r.err.message());
  logf("投注方式编辑返回: id={} ok={} selected={}({})", row.ID, r.ok, r.value, account::BetModeLabel(r.value));
  if (!r.ok || r.value == cur) {
    logf("投注方式未变更: id={}", row.ID);
    return;
  }
  // Only bet_mode is written, directly through the database.
  if (auto err = d->DB->Exec(ctx, "UPDATE accounts SET bet_mode = ? WHERE id = ?", {r.value, row.ID}).err) {
    msgBox(QMessageBox::Critical, "错误", err.message());
    logf("投注方式更新失败: id={} err={}", row.ID, err.message());
    return;
  }
  data->Rows[i].BetMode = r.value;
  data->PublishRowChanged(i);
  logf("投注方式更新成功: id={} username={} mode={}", row.ID, row.Username, r.value);
  // Reads the account back and compares its trimmed mode with the chosen one. A match shows
  // success, a difference shows both values, and a failed read asks the user to refresh.
  auto back = d->Accounts.GetByID(ctx, row.ID);
  if (!back.ok()) {
    logf("投注方式回读失败: id={} err={}", row.ID, back.err.message());
    msgBox(QMessageBox::Warning, "提示", "投注方式已提交，但回读校验失败，请点刷新确认。");
  } else {
    std::string stored = trimmed(back.value.BetMode);
    logf("投注方式回读确认: id={} bet_mode={}", row.ID, stored);
    if (stored == r.value) {
      msgBox(QMessageBox::Information, "成功", "投注方式切换成功：" + account::BetModeLabel(r.value));
    } else {
      msgBox(QMessageBox::Warning, "警告", fmt::format("已提交但回读不一致：预期={} 实际={}", r.value, stored));
    }
  }
  requestReloadAccountsDebounced();
}

namespace {

// "账号表命中调试: ..." with the columns in display order and the header items.
std::string tableHitDebug(const QTableView* t, const QPoint& p) {
  // The cols part sums widths from 0 in display order, mapping each visual index to its logical
  // index, and ignores scrolling. The header part uses sectionViewportPosition, which includes
  // scrolling. xAdj is x plus scroll: x 50 with scroll 100 gives 150.
  const QHeaderView* h = t->horizontalHeader();
  const auto* m = t->model();
  const int scroll = t->horizontalScrollBar() ? t->horizontalScrollBar()->value() : 0;
  std::string cols, header;
  int left = 0;
  for (int v = 0; v < m->columnCount(); ++v) {
    int l = h ? h->logicalIndex(v) : v;
    // An out-of-range logical index falls back to the visual index.
    if (l < 0 || l >= m->columnCount()) l = v;
    int w = t->columnWidth(l);
    if (!cols.empty()) cols += " | ";
    cols += fmt::format("v{}->l{}:{}[{},{}]", v, l, TrimSpace(m->headerData(l, Qt::Horizontal).toString().toStdString()),
                        left, left + w);
    left += w;
  }
  for (int c = 0; h && c < m->columnCount(); ++c) {
    int x = h->sectionViewportPosition(c);
    if (!header.empty()) header += " | ";
    header += fmt::format("h{}:{}[{},{}]", c, m->headerData(c, Qt::Horizontal).toString().toStdString(), x,
                          x + h->sectionSize(c));
  }
  return fmt::format("账号表命中调试: x={} y={} scrollX={} xAdj={} cols={} header={}", p.x(), p.y(), scroll,
                     p.x() + scroll, cols, header);
}

}  // namespace

void mainView::onTableMouseDown(const QPoint& pos, Qt::MouseButton button) {
  // Handles left presses only. The column comes from tableColumnAtRowXY rather than columnAt; a
  // miss gives -1, and the current index then goes to column 0 of that row.
  if (button != Qt::LeftButton || !tv || !tv->model()) return;
  int row = tv->rowAt(pos.y());
  if (row < 0 || row >= data->RowCount()) return;
  int col = tableColumnAtRowXY(tv, row, pos.x());
  // The hit-debug line is written for every left press inside the rows when the model has columns.
  if (tv->model()->columnCount() > 0) logLine(tableHitDebug(tv, pos));
  if (col >= 0) {
    logf("账号表点击: row={} col={} title={} x={} y={}", row, col,
         TrimSpace(tv->model()->headerData(col, Qt::Horizontal).toString().toStdString()), pos.x(), pos.y());
  } else {
    logf("账号表点击: row={} col={} x={} y={}(未命中列)", row, col, pos.x(), pos.y());
  }
  tv->setCurrentIndex(tv->model()->index(row, col >= 0 ? col : 0));
}

void mainView::onTableDoubleClick(const QPoint& pos) {
  if (!tv || !tv->model()) return;
  int row = tv->rowAt(pos.y());
  if (row < 0 || row >= data->RowCount()) return;
  // Only a double-click whose column, as tableColumnAtRowXY reports it, is 6 opens the bet-mode
  // editor; anywhere else nothing happens here.
  if (tableColumnAtRowXY(tv, row, pos.x()) == 6) editBetModeForRow(row);
}

}  // namespace vo28::ui::mainwindow
