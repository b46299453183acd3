// Starting, pausing and ending betting of one account from the account page, and the
// paused-account lists that the engine reads.
#include <unordered_set>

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

namespace {

// The rows of these accounts take the state, in one model update on the UI thread.
void postRowsBetStatus(mainView& v, std::unordered_set<std::int64_t> ids, std::string status) {
  // The ids and status are moved into the posted task, so they outlive this call. Rows whose ID is
  // not in the set keep their state, and one column-change notice covers every row, not one notice
  // per row.
  v.post([&v, ids = std::move(ids), status = std::move(status)] {
    for (auto& r : v.data->Rows) {
      if (ids.count(r.ID)) r.BetStatus = status;
    }
    v.data->PublishColumnChanged(8);
  });
}

}  // namespace

void mainView::buildPausedLists() {
  auto* d = deps_.Store;
  // Without a store the lists get a null settings pointer. The clock `ts` is passed in either
  // case.
  pausedLists_ = std::make_unique<schedule::PausedLists>(d ? &d->AppSettings : nullptr, ts);
}

void mainView::stopBetRunnerAndBaselines(std::int64_t id) {
  // With no engine both steps are skipped. The runner is stopped before its baselines are dropped.
  if (betEngine) {
    betEngine->stopBetRunner(id);
    betEngine->Risk().ForgetBaselines(id);
  }
}

void mainView::resetAccountBettingPlan(std::int64_t id, const std::string& label) {
  if (betEngine) betEngine->Reset().resetAccountBettingPlan(ctx, id, label);
}

// The checks run in order and the first one that fails is returned; nullopt means the account may
// start. For example, a disconnected account with an unknown bet mode gets the connect message,
// not the bet-mode warning. Both the single-row start and the batch start use this, with either
// the UI context or a background context.
std::optional<mainView::StartRefusal> mainView::startRefusalOf(const model::Account& a, const Context& c) {
  if (a.ConnectionStatus != "connected") return StartRefusal{QMessageBox::Information, "提示", "请先连接账号后再开始投注。"};
  if (TrimSpace(api::CookieHeader(a.Token, a.CFBM)).empty()) {
    return StartRefusal{QMessageBox::Information, "提示", "账号无有效 Cookie，请重新连接。"};
  }
  auto [mode, known] = model::ResolveBetMode(a.BetMode);
  if (!known) {
    return StartRefusal{QMessageBox::Warning, "提示",
                        fmt::format("未知的投注方式：{}\n\n请在「账号管理」里双击该账号的「投注方式」单元格重新选择：AI预测 / "
                                    "随机投注 / TG投注 / 岚峪投注 / 592会员 / 592会员1托1。",
                                    TrimSpace(a.BetMode))};
  }
  // Random betting needs a stored config that parses as ready. A config left unsaved on the
  // random-bet page still refuses here.
  if (mode == "random_bet" && !plans::randomBetConfigReady(plans::parsePlan(a.RandomBetConfig))) {
    return StartRefusal{QMessageBox::Information, "提示", "请先在「随机投注」页为该账号勾选玩法并点击「保存到账号」。"};
  }
  if (mode == "ai_strategy") {
    if (!betSteps) return StartRefusal{QMessageBox::Critical, "错误", "数据库未就绪"};
    // Up to 40 recent draws are read. If 29 come back the start is refused, and anything from 30
    // to 40 passes.
    auto draws = betSteps->loadRecentAIDrawsOrdered(c, a.ID, TrimSpace(a.LotteryType), 40);
    if (!draws.ok()) return StartRefusal{QMessageBox::Warning, "提示", "读取历史开奖失败: " + draws.err.message()};
    if (draws.value.size() < 30) {
      return StartRefusal{QMessageBox::Information, "提示",
                          "AI预测模式至少需要30条历史开奖数据。请先连接并在「开奖结果」页同步一段时间。"};
    }
  }
  return std::nullopt;
}

void mainView::startAccountBettingAtRow(int i) {
  // An out-of-range row index is ignored without a message.
  if (i < 0 || i >= data->RowCount()) return;
  auto* d = Data();
  if (!d) return msgBox(QMessageBox::Critical, "错误", "数据库未就绪");
  // The account is read again from the store rather than from the table row, so the checks see the
  // stored connection, cookie and mode.
  auto acc = d->Accounts.GetByID(ctx, data->Rows[i].ID);
  if (!acc.ok()) return msgBox(QMessageBox::Critical, "错误", acc.err.message());
  const auto& a = acc.value;
  if (auto no = startRefusalOf(a, ctx)) return msgBox(no->icon, no->title, no->text);
  const std::string mode = model::ResolveBetMode(a.BetMode).first;
  // The row shows running at once, before anything is written. The database write and the runner
  // start happen later on a worker task.
  data->Rows[i].BetStatus = "running";
  data->PublishRowChanged(i);
  // A start by the operator overrides an earlier automatic pause: the account leaves the
  // risk and schedule lists, so neither the watchdog nor a market open skips or re-pauses it.
  pausedLists().remove(a.ID);
  // The account is copied into the task by value, so the task does not depend on this stack frame.
  startBetRunnerAsync(a.ID, a);
  logf("开始自动投注(已提交): id={} username={} mode={}", a.ID, a.Username, mode);
  requestReloadAccountsDebounced();
}

void mainView::startBetRunnerAsync(std::int64_t id, model::Account a) {
  // The stop token is not consulted: once submitted, the preparation runs to its end.
  goTask([this, id, a = std::move(a)](std::stop_token) { startBetRunnerNow(id, a); });
}

void mainView::startBetRunnerNow(std::int64_t id, const model::Account& a) {
  auto* d = Data();
  if (!d) return;
  const auto start = ts.SteadyNow();
  // On every return path, including early ones, the destructor passes the start time and an 800 ms
  // threshold to `logSlow`.
  struct Slow {
    mainView* v;
    SteadyTime s;
    ~Slow() { v->logSlow("开始投注准备", s, std::chrono::milliseconds(800)); }
  } slow{this, start};
  auto bg = Context::Background(ts);
  // The stored status is written first. If the write fails, the error is shown on the UI thread
  // and no baselines, reason or runner are set up.
  if (auto err = d->DB->Exec(bg, "UPDATE accounts SET bet_status = 'running' WHERE id = ?", {id}).err) {
    logf("开始自动投注失败: id={} 写状态出错 err={}", id, err.message());
    post([this, msg = err.message()] { msgBox(QMessageBox::Critical, "错误", msg); });
    return;
  }
  // The lottery type falls back in steps: the parsed type, then the trimmed raw text, then JND282.
  std::string type = account::parseLotteryType(TrimSpace(a.LotteryType));
  if (type.empty()) type = std::string(TrimSpace(a.LotteryType));
  if (type.empty()) type = "JND282";
  // Blank until the poller's first quota read: then no quota baseline, and the first check
  // that sees a quota takes it.
  const std::optional<Cents> quota = ParseCents(a.QuotaAmount);
  if (betEngine) {
    // With no simulation records the simulated baseline is 0. A failed real-profit read leaves the
    // real baseline empty.
    Cents sim = simRecords ? simRecords->currentSimProfit(bg, id, type) : 0;
    auto real = betEngine->Risk().currentRealProfit(bg, id);
    betEngine->Risk().SetBaselines(id, quota, real.ok() ? std::optional<Cents>(real.value) : std::nullopt, sim);
  }
  // Clearing the stored pause reason means a paused hint does not follow the account back into
  // running.
  betting::clearBetPauseReason(bg, &d->AppSettings, id);
  // The status is re-read after the baselines are set. A pause or end that changed it in the
  // meantime cancels the start.
  auto again = d->Accounts.GetByID(bg, id);
  if (again.ok() && TrimSpace(again.value.BetStatus) != "running") {
    logf("开始自动投注取消: id={} 状态已被改为 {}", id, TrimSpace(again.value.BetStatus));
    requestReloadAccountsDebounced();
    return;
  }
  // This is reached when the re-read still says running, and also when the re-read itself failed.
  if (betEngine) betEngine->startBetRunner(id);
  logf("开始自动投注: id={} username={} 基准已就绪（额度={}）", id, a.Username,
       quota ? FormatCents(*quota) : std::string("待首次查询"));
  requestReloadAccountsDebounced();
}

void mainView::startAccountsBetting(std::vector<std::int64_t> ids) {
  auto* d = Data();
  if (!d) return post([this] { msgBox(QMessageBox::Critical, "错误", "数据库未就绪"); });
  // The whole batch runs on one worker task. A stop during the checking loop returns with no
  // dialog, no row change and no reload.
  goTask([this, d, ids = std::move(ids)](std::stop_token stop) {
    auto bg = Context::Background(ts);
    std::vector<model::Account> go;
    std::string refused;
    int refusals = 0;
    std::optional<StartRefusal> first;
    // Each account is checked in turn. Every refusal is logged, the first five go into the dialog
    // text, and the first refusal supplies the icon and title.
    for (auto id : ids) {
      if (stop.stop_requested()) return;
      auto acc = d->Accounts.GetByID(bg, id);
      std::optional<StartRefusal> no;
      if (!acc.ok()) {
        no = StartRefusal{QMessageBox::Critical, "错误", acc.err.message()};
      } else {
        no = startRefusalOf(acc.value, bg);
      }
      if (no) {
        const std::string who = acc.ok() ? std::string(TrimSpace(acc.value.Username)) : "id=" + std::to_string(id);
        logf("开始自动投注未执行: {} {}", who, no->text);
        if (++refusals <= 5) refused += fmt::format("{}：{}\n", who, no->text);
        if (!first) first = no;
        continue;
      }
      go.push_back(std::move(acc.value));
    }
    if (!go.empty()) {
      // The operator's start overrides an earlier automatic pause (one change of the lists).
      std::unordered_set<std::int64_t> started;
      for (const auto& a : go) started.insert(a.ID);
      // All started accounts leave the paused lists in one change, before any of their runners is
      // prepared.
      pausedLists().remove(std::vector<std::int64_t>(started.begin(), started.end()));
      postRowsBetStatus(*this, started, "running");
      for (const auto& a : go) {
        logf("开始自动投注(已提交): id={} username={} mode={}", a.ID, a.Username, model::ResolveBetMode(a.BetMode).first);
      }
    }
    if (first) {
      // One refusal shows its own text alone. With 7 refusals the dialog gives the count 7, five
      // account lines, then the ellipsis pointing to the log.
      std::string text = refusals == 1 ? first->text
                                       : fmt::format("{} 个账号未能开始投注：\n{}{}", refusals, refused,
                                                     refusals > 5 ? "……（其余见日志）" : "");
      post([this, icon = first->icon, title = first->title, text] { msgBox(icon, title, text); });
    }
    // Runners are prepared one after another on this same task. A stop skips the remaining
    // accounts.
    for (const auto& a : go) {
      if (stop.stop_requested()) break;
      startBetRunnerNow(a.ID, a);
    }
    requestReloadAccountsDebounced();
  });
}

// The runner is stopped first, then the lists are cleared and the reason is stored, and only then
// is the status written. The reason stays stored even when the status write fails.
void mainView::pauseAccountBettingAtRowReason(int i, const std::string& reason) {
  if (i < 0 || i >= data->RowCount()) return;
  auto* d = Data();
  if (!d) return msgBox(QMessageBox::Critical, "错误", "数据库未就绪");
  // The row is copied, so later model updates do not change the ID or name used here.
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

// This runs on the calling thread with a background context. It returns only the IDs whose status
// write succeeded. Accounts whose write failed still have their runner stopped and their reason
// set, but their rows are not marked paused. Only the first error message is shown.
std::vector<std::int64_t> mainView::pauseAccountsBetting(const std::vector<schedule::AccountRowRef>& rows,
                                                        const std::string& reason) {
  std::vector<std::int64_t> paused;
  auto* d = Data();
  if (!d) {
    post([this] { msgBox(QMessageBox::Critical, "错误", "数据库未就绪"); });
    return paused;
  }
  const std::string why(TrimSpace(reason));
  auto bg = Context::Background(ts);
  std::string firstErr;
  for (const auto& r : rows) {
    stopBetRunnerAndBaselines(r.ID);
    betting::setBetPauseReason(bg, &d->AppSettings, r.ID, why);
    if (auto err = d->DB->Exec(bg, "UPDATE accounts SET bet_status = 'paused' WHERE id = ?", {r.ID}).err) {
      logf("停止自动投注失败: id={} 账号={} err={}", r.ID, TrimSpace(r.Username), err.message());
      if (firstErr.empty()) firstErr = err.message();
      continue;
    }
    logf("停止自动投注: id={} 账号={} 原因={}", r.ID, TrimSpace(r.Username), why);
    paused.push_back(r.ID);
  }
  // Out of every paused list in one change once the runners are stopped (so a runner's own
  // pause just before its stop leaves no entry behind); the caller lists what it paused anew.
  std::vector<std::int64_t> ids;
  for (const auto& r : rows) ids.push_back(r.ID);
  pausedLists().remove(ids);
  // Only the accounts that were really paused change their rows.
  postRowsBetStatus(*this, {paused.begin(), paused.end()}, "paused");
  if (!firstErr.empty()) post([this, firstErr] { msgBox(QMessageBox::Critical, "错误", firstErr); });
  requestReloadAccountsDebounced();
  return paused;
}

// The status is written before anything else. If that write fails, the runner, lists, plan and
// reason are all left untouched.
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
  // The plan reset runs after the runner is stopped, so a stopped runner no longer adds levels on
  // top of the reset.
  resetAccountBettingPlan(row.ID, "结束投注");
  betting::setBetPauseReason(ctx, &d->AppSettings, row.ID, "手动结束投注（倍投已归零）");
  // A runner that was still finishing may have written its levels back while the reset ran:
  // look once more (the plan mode of the account's stored plan) and clear again.
  if (auto acc = d->Accounts.GetByID(ctx, row.ID); acc.ok() && betEngine) {
    // The mode is taken from the account's stored random-bet config, so the same state key the
    // runner used is checked.
    const std::string mode = model::EffectiveBetMode(plans::parsePlan(acc.value.RandomBetConfig));
    auto st = plans::loadMartingaleState(ctx, d->AppSettings, row.ID, mode);
    if (!st.Levels.empty()) {
      std::string levels;
      // Levels are joined as slot:level pairs separated by spaces. For example, two slots at
      // levels 2 and 1 read "x:2 y:1".
      for (const auto& [slot, level] : st.Levels) levels += fmt::format("{}{}:{}", levels.empty() ? "" : " ", slot, level);
      logf("结束投注: id={} 清零后又读到档位 map[{}]（并发写回），再清一次", row.ID, levels);
      // The second pass clears only the account's bet plans; it does not rerun the full reset.
      betEngine->Reset().clearBetPlansForAccount(ctx, row.ID);
    }
  }
  logf("结束自动投注: id={} 账号={} 倍投档位已清零（真实/模拟共用同一份状态，一并归零；下次开始从第一档）", row.ID,
       TrimSpace(row.Username));
  // The random-bet page's level label is refreshed so it shows the cleared levels without waiting
  // for a reload.
  if (randomBetPage) randomBetPage->refreshLevelLabel(row.ID);
  requestReloadAccountsDebounced();
}

}  // namespace vo28::ui::mainwindow
