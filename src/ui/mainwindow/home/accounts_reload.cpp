#include "ui/mainwindow/records/records_feature.h"
#include "ui/mainwindow/home/accounts_reload.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <QUrl>

#include "accounts/site_client.h"
#include "api/http_client.h"
#include "api/placebet.h"
#include "api/site_request.h"
#include "api/transport.h"
#include "clock/clock.h"
#include "core/format.h"
#include "ui/account/vocabulary.h"
#include "ui/mainwindow/home/home_draw_bar.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/ui_helpers.h"

namespace vo28::ui::mainwindow {

account::Row rowFromAccount(const AccountRecord& a, const std::string& pause_reason) {
  account::Row r;
  r.ID = a.ID;
  r.Username = a.Username;
  r.Password = a.Password;
  r.URL = a.URL;
  r.LotteryType = account::LotteryTypeLabel(a.LotteryType);
  r.Pan = a.Pan;
  r.BetMode = a.BetMode;
  r.BetEnv = a.BetEnv;
  r.BetStatus = std::string(TrimSpace(a.BetStatus));
  if (r.BetStatus.empty()) r.BetStatus = "idle";
  if (r.BetStatus == "paused") r.BetStatusHint = std::string(TrimSpace(pause_reason));
  r.StopLossReal = a.StopLossReal;
  r.StopProfitReal = a.StopProfitReal;
  r.StopLossSim = a.StopLossSim;
  r.StopProfitSim = a.StopProfitSim;
  r.QuotaAmount = a.QuotaAmount;
  r.UnsettledAmount = a.UnsettledAmount;
  r.Unreadable = a.Unreadable;
  return r;
}

std::optional<std::string> statusTextOf(const AccountRecord& a) {
  if (a.ConnectionStatus == "connected" && (!TrimSpace(a.Token).empty() || !TrimSpace(a.CfBm).empty())) {
    return std::string("已连接");
  }
  return std::nullopt;
}

std::string pauseReasonKey(std::int64_t id) { return "bet_pause_reason:" + std::to_string(id); }

std::string pauseReasonValue(const std::string& reason) {
  auto c = clock::InBeijing(clock::Now());
  return fmt::format("{}@{:02d}:{:02d}", TrimSpace(reason), c.hour, c.minute);
}

std::string cookieHeaderOf(const AccountRecord& a) { return api::CookieHeader(a.Token, a.CfBm); }

std::string unreadableFieldsLine(const AccountRecord& a) {
  if (a.Unreadable.empty()) return {};
  std::string fields;
  for (const auto& f : a.Unreadable) fields += (fields.empty() ? "" : ",") + f;
  return fmt::format("账号 id={} {}: 已保存的 {} 无法解密（数据保护密钥已更换或数据库来自其他用户/电脑），已按空值加载，请重新输入",
                     a.ID, TrimSpace(a.Username), fields);
}

api::Client siteClient(const AccountRecord& a) {
  // The same client every other road of the account gets: its proxy, browser cookie and user
  // agent, and a refusal of every request when its stored proxy cannot be read.
  model::Account m;
  m.ID = a.ID;
  m.URL = a.URL;
  m.Proxy = a.Proxy;
  m.BrowserCookie = a.BrowserCookie;
  m.BrowserUA = a.BrowserUA;
  m.Unreadable = a.Unreadable;
  return accounts::siteClient(m);
}

std::optional<ResumeTarget> resumeTargetOf(const AccountRecord& a) {
  auto u = TrimSpace(a.URL);
  QUrl url(QString::fromUtf8(u.data(), static_cast<qsizetype>(u.size())), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
  ResumeTarget t;
  std::string host = url.host().toStdString();
  if (url.port() >= 0) host += ":" + std::to_string(url.port());
  t.Base = url.scheme().toStdString() + "://" + host;
  t.Referer = t.Base + "/";
  t.Origin = t.Base;
  t.Handicap = ToUpperASCII(TrimSpace(a.Pan));
  if (t.Handicap.empty()) t.Handicap = "A";
  t.LotteryType = std::string(TrimSpace(a.LotteryType));
  if (t.LotteryType.empty()) t.LotteryType = "JND282";
  t.CookieHeader = cookieHeaderOf(a);
  return t;
}

std::optional<std::int64_t> mainView::selectedAccountID(QComboBox* combo) const {
  if (!combo) return std::nullopt;
  int i = combo->currentIndex();
  if (i < 0 || i >= data->RowCount()) return std::nullopt;
  return data->Rows[i].ID;
}

// Refills a combo from the account rows (a combo index is a row index) and selects the
// remembered account, else the first row. The refill never runs the change handlers: only the
// operator's choice does.
void mainView::syncAccountComboBox(QComboBox* combo, std::optional<std::int64_t> id, bool* suppress) {
  if (!combo) return;
  if (suppress) *suppress = true;
  QSignalBlocker block(combo);
  combo->clear();
  int select = data->Rows.empty() ? -1 : 0;
  for (int i = 0; i < data->RowCount(); ++i) {
    const auto& r = data->Rows[i];
    auto url = TrimSpace(r.URL);
    std::string text = url.empty() ? r.Username : fmt::format("{}  [{}]", r.Username, url);
    combo->addItem(QString::fromStdString(text));
    if (id && r.ID == *id) select = i;
  }
  combo->setCurrentIndex(select);
  if (suppress) *suppress = false;
}

Result<mainView::LoadedAccounts> mainView::loadAccountsForTable(const Context& c) {
  LoadedAccounts out;
  out.seq = reloadSeq_.fetch_add(1) + 1;
  auto* store = Accounts();
  if (!store) return out;
  auto res = store->List(c);
  if (!res.ok()) return res.err;
  out.list = std::move(res.value);
  out.reasons.resize(out.list.size());
  for (std::size_t i = 0; i < out.list.size(); ++i) {
    if (TrimSpace(out.list[i].BetStatus) != "paused") continue;
    auto r = store->GetSetting(c, pauseReasonKey(out.list[i].ID));
    if (r.ok()) out.reasons[i] = r.value;
  }
  return out;
}

Error mainView::reloadAccounts() {
  auto loaded = loadAccountsForTable(ctx);
  if (!loaded.ok()) return loaded.err;
  applyAccounts(std::move(loaded.value));
  return {};
}

void mainView::applyAccounts(LoadedAccounts loaded) {
  // A load that finished after a newer one was shown is dropped.
  if (loaded.seq < reloadApplied_) return;
  reloadApplied_ = loaded.seq;
  const auto& list = loaded.list;
  reloads_.fetch_add(1);
  const std::array<QComboBox*, 9> combos = {drawResults.accountCombo,   reports.historyAccountCombo,    onlineBet.accountCombo,
                                            reports.settledAccountCombo,   reports.unsettledAccountCombo, randomBet.accountCombo,
                                            aiFields.accountCombo, betRecords.accountCombo, odds.accountCombo};
  std::array<std::optional<std::int64_t>, 9> remembered;
  for (std::size_t i = 0; i < combos.size(); ++i) remembered[i] = selectedAccountID(combos[i]);

  std::vector<account::Row> rows;
  rows.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) rows.push_back(rowFromAccount(list[i], loaded.reasons[i]));
  data->Rows = std::move(rows);
  for (const auto& a : list) {
    auto& logged = unreadableLogged[a.ID];
    if (a.Unreadable == logged) continue;
    logged = a.Unreadable;
    if (!a.Unreadable.empty()) logLine(unreadableFieldsLine(a));
  }
  for (const auto& a : list) {
    if (auto s = statusTextOf(a)) {
      data->Status[a.ID] = *s;
    } else if (accountsEngine && accountsEngine->needsManualConnect(a.ID)) {
      // No reconnect comes any more: the cell keeps saying so until the operator connects.
      data->Status[a.ID] = std::string(accounts::Engine::kManualConnectText);
    } else {
      data->Status.erase(a.ID);
    }
  }
  data->PublishRowsReset();

  // Home data behind a reload is refreshed at most once per 1.5 s and only while the home page
  // is visible; the refreshes themselves come with the home page's tables.
  if (accountPage() && accountPage()->isVisible()) {
    bool due = false;
    {
      std::lock_guard lk(homeDataRefreshMu);
      auto now = ts.SteadyNow();
      due = !lastHomeDataRefresh || now - *lastHomeDataRefresh > std::chrono::nanoseconds(1'499'999'999);
      if (due) lastHomeDataRefresh = now;
    }
    if (due) refreshHomeRecentDraws(*this);
  }

  // The combos list the accounts by id, name and address (and follow their lottery type): with
  // none of these changed (a reload for a status or an amount) their nine refills of every row
  // are left out.
  std::vector<std::string> comboTexts;
  comboTexts.reserve(data->Rows.size());
  for (const auto& r : data->Rows) {
    comboTexts.push_back(fmt::format("{}\x1f{}\x1f{}\x1f{}", r.ID, r.Username, r.URL, r.LotteryType));
  }
  if (comboTexts != comboTexts_) {
    comboTexts_ = std::move(comboTexts);
    comboRefills_.fetch_add(1);
    syncAccountComboBox(drawResults.accountCombo, remembered[0], &drawResults.suppressSelectionChanged);
    syncAccountComboBox(onlineBet.accountCombo, remembered[2], &onlineBet.suppressAccountSelectionChanged);
    syncSettingsOnlineBetTypeCombo(*this);
    syncAccountComboBox(reports.historyAccountCombo, remembered[1], nullptr);
    syncAccountComboBox(reports.settledAccountCombo, remembered[3], nullptr);
    syncAccountComboBox(reports.unsettledAccountCombo, remembered[4], nullptr);
    syncAccountComboBox(randomBet.accountCombo, remembered[5], &randomBet.suppressAccount);
    syncAccountComboBox(aiFields.accountCombo, remembered[6], nullptr);
    syncAccountComboBox(betRecords.accountCombo, remembered[7], nullptr);
    syncAccountComboBox(odds.accountCombo, remembered[8], &odds.suppressChange);
  }
  odds.suppressChange = true;
  matchOddsSettingsLotteryToAccount(*this);
  odds.suppressChange = false;
  if (oddsSettingsPage() && oddsSettingsPage()->isVisible()) refreshOddsSettingsPage(*this);
  syncAccountBetToggleButton();
  syncAccountConnToggleButton();
  scheduleLayoutDebounced(true);
  if (records) records->refreshAccountBetStats();
}

// Bursts of requests collapse into one reload 220 ms after the last, but never later than 1 s
// after the first, so steady requests cannot hold the table back for ever.
void mainView::requestReloadAccountsDebounced() {
  if (!mw) return;
  std::lock_guard lk(reloadDebounceMu);
  if (!reloadDebounceTimer) {
    reloadDebounceTimer = std::make_unique<OneShotTimer>(ts, [this] {
      {
        std::lock_guard l2(reloadDebounceMu);
        reloadFirstRequest_.reset();
      }
      // The accounts are read off the UI thread; the window only takes the rows.
      goTask([this](std::stop_token) {
        auto loaded = loadAccountsForTable(ctx);
        if (!loaded.ok()) {
          logf("刷新账号列表失败: {}", loaded.err.message());
          return;
        }
        post([this, l = std::make_shared<LoadedAccounts>(std::move(loaded.value))]() mutable {
          if (mw) applyAccounts(std::move(*l));
        });
      });
    });
  }
  auto now = ts.SteadyNow();
  if (!reloadDebounceTimer->Pending() || !reloadFirstRequest_) reloadFirstRequest_ = now;
  auto due = std::min(now + kReloadDebounce, *reloadFirstRequest_ + kReloadMaxWait);
  reloadDebounceTimer->Start(std::max(Nanos(0), Nanos(due - now)));
}

int mainView::resetBetStatusOnStartup() {
  auto* store = Accounts();
  if (!store) return 0;
  auto bg = Context::Background();
  auto res = store->List(bg);
  if (!res.ok()) {
    logf("启动复位: 读取账号失败 {}", res.err.message());
    return 0;
  }
  int paused = 0;
  for (const auto& a : res.value) {
    if (TrimSpace(a.BetStatus) != "running") continue;
    if (auto err = store->SetBetStatus(bg, a.ID, "paused")) {
      logf("启动复位: id={} 复位失败 {}", a.ID, err.message());
      continue;
    }
    ++paused;
    (void)store->SetSetting(bg, pauseReasonKey(a.ID), pauseReasonValue("软件重启复位"));
    logf("启动复位: id={} 账号={} 上次退出时是「投注中」，已复位为「已停止」（需手动点开始投注）", a.ID,
         TrimSpace(a.Username));
  }
  return paused;
}

// Connected accounts come back after a restart: the place-bet page is opened again so that the
// site's session has its handicap. An account whose session lapsed just before the program
// ended, with its silent reconnect still owed, gets that reconnect now. Nothing starts betting
// here.
void mainView::resumeConnectedPollers(std::stop_token stop) {
  auto* store = Accounts();
  if (!store) return;
  if (accountsEngine) {
    auto [lctx, lcancel] = WithCancel(Context::Background(ts));
    std::stop_callback onStop(stop, lcancel);
    accountsEngine->resumeLapsedSessions(lctx);
    lcancel();
  }
  auto res = store->List(ctx);
  if (!res.ok()) {
    logf("恢复轮询读取账号失败: {}", res.err.message());
    return;
  }
  std::vector<accounts::ResumeAccount> todo;
  for (const auto& a : res.value) {
    if (stop.stop_requested()) return;
    if (a.ConnectionStatus != "connected") continue;
    if (TrimSpace(cookieHeaderOf(a)).empty()) {
      (void)store->SetConnectionStatus(Context::Background(), a.ID, "disconnected");
      continue;
    }
    auto t = resumeTargetOf(a);
    if (!t) continue;
    api::RequestOptions opts{t->CookieHeader, std::string(api::defaultUserAgent), t->Referer, t->Origin};
    todo.push_back({a.ID, std::string(TrimSpace(a.Username)), a.Username, t->Base, t->LotteryType, t->Handicap,
                    siteClient(a), std::move(opts)});
  }
  if (todo.empty() || !accountsEngine) return;
  // One task per account on the pollers' pool, so a slow or dead account holds nobody behind
  // it (see accounts::Engine::resumePollers); this returns once they are done or stopped.
  accountsEngine->resumePollers(std::move(todo), stop);
}

std::string mainView::rawLotteryTypeAt(int index) const {
  if (index < 0 || index >= data->RowCount()) return "JND282";
  return rawLotteryTypeOf(data->Rows[index].LotteryType);
}

}  // namespace vo28::ui::mainwindow
