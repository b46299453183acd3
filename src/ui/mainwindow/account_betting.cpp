// Starting, pausing and ending betting of one account from the account page, and the
// window's side of the betting engine (its hosts, and the engine itself when the window has a
// database).
#include "betting/pause.h"
#include "betting/risk.h"
#include "betting/trigger.h"
#include "core/format.h"
#include "core/money.h"
#include "model/bet_mode.h"
#include "ui/account/vocabulary.h"
#include "ui/mainwindow/account_betting.h"
#include "ui/mainwindow/main_view.h"

namespace vo28::ui::mainwindow {

void mainView::buildBetEngine() {
  auto* d = deps_.Store;
  betHosts_ = std::make_unique<BetHosts>(*this);
  pausedLists_ = std::make_unique<schedule::PausedLists>(d ? &d->AppSettings : nullptr, ts);
  if (!d) return;
  simRecords = std::make_unique<records::SimRecords>(d->DB, *betHosts_);
  betSteps = std::make_unique<betting::BetSteps>(d->DB, &d->Accounts, &d->AppSettings, *betHosts_, ts);
  betting::EngineDeps e;
  e.DB = d->DB;
  e.Accounts = &d->Accounts;
  e.Settings = &d->AppSettings;
  e.Draws = &d->LotteryDraws;
  e.Host = betHosts_.get();
  e.Time = &ts;
  betEngine = std::make_unique<betting::BetEngine>(e);
  betEngine->UseBetSteps(*betSteps);
  auto* sim = simRecords.get();
  betEngine->Steps().SettleSimRecords = [sim](const Context& c, std::int64_t id, std::string_view type) {
    return sim->settleSimBetRecords(c, id, type);
  };
  betEngine->Risk().SetSimProfit([sim](const Context& c, std::int64_t id, std::string_view type) -> Result<Cents> {
    return sim->currentSimProfit(c, id, type);
  });
}

void mainView::stopBetRunnerAndBaselines(std::int64_t id) {
  if (betEngine) {
    betEngine->stopBetRunner(id);
    betEngine->Risk().ForgetBaselines(id);
  }
}

void mainView::resetAccountBettingPlan(std::int64_t id, const std::string& label) {
  if (betEngine) betEngine->Reset().resetAccountBettingPlan(ctx, id, label);
}

void mainView::startAccountBettingAtRow(int i) {
  if (i < 0 || i >= data->RowCount()) return;
  auto* d = Data();
  if (!d) return msgBox(QMessageBox::Critical, "错误", "数据库未就绪");
  auto acc = d->Accounts.GetByID(ctx, data->Rows[i].ID);
  if (!acc.ok()) return msgBox(QMessageBox::Critical, "错误", acc.err.message());
  const auto& a = acc.value;
  if (a.ConnectionStatus != "connected") return msgBox(QMessageBox::Information, "提示", "请先连接账号后再开始投注。");
  if (TrimSpace(api::CookieHeader(a.Token, a.CFBM)).empty()) {
    return msgBox(QMessageBox::Information, "提示", "账号无有效 Cookie，请重新连接。");
  }
  auto [mode, known] = model::ResolveBetMode(a.BetMode);
  if (!known) {
    return msgBox(QMessageBox::Warning, "提示",
                  fmt::format("未知的投注方式：{}\n\n请在「账号管理」里双击该账号的「投注方式」单元格重新选择：AI预测 / 随机投注 / "
                              "TG投注 / 岚峪投注 / 592会员 / 592会员1托1。",
                              TrimSpace(a.BetMode)));
  }
  if (mode == "ai_strategy") {
    if (!betSteps) return msgBox(QMessageBox::Critical, "错误", "数据库未就绪");
    auto draws = betSteps->loadRecentAIDrawsOrdered(ctx, a.ID, TrimSpace(a.LotteryType), 40);
    if (!draws.ok()) return msgBox(QMessageBox::Warning, "提示", "读取历史开奖失败: " + draws.err.message());
    if (draws.value.size() < 30) {
      return msgBox(QMessageBox::Information, "提示",
                    "AI预测模式至少需要30条历史开奖数据。请先连接并在「开奖结果」页同步一段时间。");
    }
  }
  data->Rows[i].BetStatus = "running";
  data->PublishRowChanged(i);
  // A start by the operator overrides an earlier automatic pause: the account leaves the
  // risk and schedule lists, so neither the watchdog nor a market open skips or re-pauses it.
  pausedLists().remove(a.ID);
  startBetRunnerAsync(a.ID, a);
  logf("开始自动投注(已提交): id={} username={} mode={}", a.ID, a.Username, mode);
  requestReloadAccountsDebounced();
}

void mainView::startBetRunnerAsync(std::int64_t id, model::Account a) {
  auto* d = Data();
  if (!d) return;
  goTask([this, d, id, a = std::move(a)](std::stop_token) {
    const auto start = ts.SteadyNow();
    struct Slow {
      mainView* v;
      SteadyTime s;
      ~Slow() { v->logSlow("开始投注准备", s, std::chrono::milliseconds(800)); }
    } slow{this, start};
    auto bg = Context::Background(ts);
    if (auto err = d->DB->Exec(bg, "UPDATE accounts SET bet_status = 'running' WHERE id = ?", {id}).err) {
      logf("开始自动投注失败: id={} 写状态出错 err={}", id, err.message());
      post([this, msg = err.message()] { msgBox(QMessageBox::Critical, "错误", msg); });
      return;
    }
    std::string type = account::parseLotteryType(TrimSpace(a.LotteryType));
    if (type.empty()) type = std::string(TrimSpace(a.LotteryType));
    if (type.empty()) type = "JND282";
    const Cents quota = betting::parseNumOrZero(a.QuotaAmount);
    if (betEngine) {
      Cents sim = simRecords ? simRecords->currentSimProfit(bg, id, type) : 0;
      auto real = betEngine->Risk().currentRealProfit(bg, id);
      betEngine->Risk().SetBaselines(id, quota, real.ok() ? std::optional<Cents>(real.value) : std::nullopt, sim);
    }
    betting::clearBetPauseReason(bg, &d->AppSettings, id);
    auto again = d->Accounts.GetByID(bg, id);
    if (again.ok() && TrimSpace(again.value.BetStatus) != "running") {
      logf("开始自动投注取消: id={} 状态已被改为 {}", id, TrimSpace(again.value.BetStatus));
      requestReloadAccountsDebounced();
      return;
    }
    if (betEngine) betEngine->startBetRunner(id);
    logf("开始自动投注: id={} username={} 基准已就绪（额度={}）", id, a.Username, FormatCents(quota));
    requestReloadAccountsDebounced();
  });
}

void mainView::pauseAccountBettingAtRowReason(int i, const std::string& reason) {
  if (i < 0 || i >= data->RowCount()) return;
  auto* d = Data();
  if (!d) return msgBox(QMessageBox::Critical, "错误", "数据库未就绪");
  const auto row = data->Rows[i];
  const std::string why(TrimSpace(reason));
  stopBetRunnerAndBaselines(row.ID);
  pausedLists().remove(row.ID);
  betting::setBetPauseReason(ctx, &d->AppSettings, row.ID, why);
  if (auto err = d->DB->Exec(ctx, "UPDATE accounts SET bet_status = 'paused' WHERE id = ?", {row.ID}).err) {
    return msgBox(QMessageBox::Critical, "错误", err.message());
  }
  logf("停止自动投注: id={} 账号={} 原因={}", row.ID, TrimSpace(row.Username), why);
  requestReloadAccountsDebounced();
}

void mainView::endAccountBettingAtRow(int i) {
  if (i < 0 || i >= data->RowCount()) return;
  auto* d = Data();
  if (!d) return msgBox(QMessageBox::Critical, "错误", "数据库未就绪");
  const auto row = data->Rows[i];
  if (auto err = d->DB->Exec(ctx, "UPDATE accounts SET bet_status = 'paused' WHERE id = ?", {row.ID}).err) {
    return msgBox(QMessageBox::Critical, "错误", err.message());
  }
  stopBetRunnerAndBaselines(row.ID);
  pausedLists().remove(row.ID);
  resetAccountBettingPlan(row.ID, "结束投注");
  betting::setBetPauseReason(ctx, &d->AppSettings, row.ID, "手动结束投注（倍投已归零）");
  logf("结束自动投注: id={} 账号={} 倍投档位已清零（真实/模拟共用同一份状态，一并归零；下次开始从第一档）", row.ID,
       TrimSpace(row.Username));
  requestReloadAccountsDebounced();
}

}  // namespace vo28::ui::mainwindow
