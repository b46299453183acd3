// Starting, pausing and ending betting of one account from the account page, and the
// paused-account lists that the engine reads.
#include "betting/pause.h"
#include "betting/risk.h"
#include "betting/trigger.h"
#include "core/format.h"
#include "core/money.h"
#include "model/bet_mode.h"
#include "plans/codes.h"
#include "plans/plan_store.h"
#include "ui/account/vocabulary.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/random_bet/page_random_bet.h"

namespace vo28::ui::mainwindow {

void mainView::buildPausedLists() {
  auto* d = deps_.Store;
  pausedLists_ = std::make_unique<schedule::PausedLists>(d ? &d->AppSettings : nullptr, ts);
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
  if (mode == "random_bet" && !plans::randomBetConfigReady(plans::parsePlan(a.RandomBetConfig))) {
    return msgBox(QMessageBox::Information, "提示", "请先在「随机投注」页为该账号勾选玩法并点击「保存到账号」。");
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
    // Blank until the poller's first quota read: then no quota baseline, and the first check
    // that sees a quota takes it.
    const std::optional<Cents> quota = ParseCents(a.QuotaAmount);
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
    logf("开始自动投注: id={} username={} 基准已就绪（额度={}）", id, a.Username,
         quota ? FormatCents(*quota) : std::string("待首次查询"));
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
  // A runner that was still finishing may have written its levels back while the reset ran:
  // look once more (the plan mode of the account's stored plan) and clear again.
  if (auto acc = d->Accounts.GetByID(ctx, row.ID); acc.ok() && betEngine) {
    const std::string mode = model::EffectiveBetMode(plans::parsePlan(acc.value.RandomBetConfig));
    auto st = plans::loadMartingaleState(ctx, d->AppSettings, row.ID, mode);
    if (!st.Levels.empty()) {
      std::string levels;
      for (const auto& [slot, level] : st.Levels) levels += fmt::format("{}{}:{}", levels.empty() ? "" : " ", slot, level);
      logf("结束投注: id={} 清零后又读到档位 map[{}]（并发写回），再清一次", row.ID, levels);
      betEngine->Reset().clearBetPlansForAccount(ctx, row.ID);
    }
  }
  logf("结束自动投注: id={} 账号={} 倍投档位已清零（真实/模拟共用同一份状态，一并归零；下次开始从第一档）", row.ID,
       TrimSpace(row.Username));
  if (randomBetPage) randomBetPage->refreshLevelLabel(row.ID);
  requestReloadAccountsDebounced();
}

}  // namespace vo28::ui::mainwindow
