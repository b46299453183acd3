#include "ai/placer.h"

#include <fmt/format.h>

#include "ai/prompt.h"
#include "betting/recording.h"
#include "betting/rules.h"
#include "core/format.h"
#include "model/issue.h"

namespace vo28::ai {

std::string formatAIGroupAmount(const std::vector<api::ConfirmBetItem>& items,
                                const std::vector<std::string_view>& prefixes) {
  long long sum = 0;
  for (const auto& it : items) {
    const std::string code = ToUpperASCII(TrimSpace(it.KeyCode));
    bool match = false;
    for (auto p : prefixes) match = match || code.rfind(p, 0) == 0;
    if (!match) continue;
    auto n = betting::parseDecimalInt(TrimSpace(it.Amount));
    if (n && *n > 0) sum += *n;
  }
  return sum > 0 ? std::to_string(sum) : "0";
}

AIPlacer::AIPlacer(betting::BetEngine& engine, betting::BetSteps& steps, records::SimRecords& sim,
                   SelectionDeps selection)
    : engine_(engine), steps_(steps), sim_(sim), sel_(std::move(selection)) {
  if (!sel_.Log) sel_.Log = [this](std::string l) { log(std::move(l)); };
}

void AIPlacer::log(std::string line) { engine_.Host().Log(std::move(line)); }

Error AIPlacer::PlaceOne(betting::PlaceCall& call) {
  const Context& ctx = call.Ctx;
  const auto& acc = call.Account;
  const std::string user(TrimSpace(acc.Username));
  const std::string& issue = call.Issue;

  // Never twice: a bet that was (or may have been) taken is never followed by a new request
  // to the AI and a second send.
  auto placed = engine_.Guards().betIssuePlacedE(ctx, call.LotteryType, issue, "", acc);
  if (placed.err) return placed.err;
  if (placed.value) {
    log(fmt::format("自动投注(AI预测): 账号={}(#{}) 期号={} 本期已下过，跳过（不重复下单）", user, acc.ID, issue));
    return Error();
  }

  // 2. Draws.
  auto draws = steps_.loadRecentAIDrawsOrdered(ctx, acc.ID, call.LotteryType, kAIDrawCount);
  if (draws.err) return draws.err;
  if (static_cast<int>(draws.value.size()) < kAIMinDraws) return Error::New("历史开奖不足，无法AI预测");
  // 3. Bet environment.
  std::string env(TrimSpace(acc.BetEnv));
  if (env.empty()) env = "real";
  const bool sim = model::betEnvIsSim(env);
  // 4. Odds of both planes.
  OddsMap odds;
  for (auto plane : {betting::kPlaneMain, betting::kPlaneSingle13}) {
    auto m = steps_.loadLocalOddsMap(ctx, acc.ID, call.LotteryType, plane);
    if (!m) continue;
    for (const auto& [code, row] : *m) {
      if (TrimSpace(row.Odds).empty()) continue;
      odds[ToUpperASCII(TrimSpace(code))] = row;
    }
  }
  if (odds.empty()) return Error::New("缺少本地赔率，请先在在线投注页查询并保存赔率");
  // 5-6. Value limits and the items.
  Settings settings(sel_.Settings);
  const auto limits = settings.loadAIValueBetConfigMap(ctx, acc.ID);
  auto selection =
      aiBuildBetItemsAIOnly(ctx, sel_, acc.ID, call.LotteryType, issue, odds, draws.value, limits, acc.QuotaAmount);
  if (selection.items.empty()) {
    log(fmt::format("AI响应(AI-Only): 跳过 issue={} reason={}", issue, selection.text));
    return Error();
  }
  auto items = std::move(selection.items);
  // 7. Game type.
  const std::string gt =
      steps_.resolveBetGT(ctx, &call.Client, call.Base, call.LotteryType, acc, call.Pan, call.Options);
  if (gt.empty()) {
    log(fmt::format("自动投注(AI预测): 账号={}(#{}) 无法确定站点 gt（下注页不可用），本期跳过下单", user, acc.ID));
    return Error();
  }
  // 9. What is bet.
  log(fmt::format("AI投注: 账号={}(#{}) 期号={} 大小单双={} 组合={} 单球1-3={} 注数={}", user, acc.ID, issue,
                  formatAIGroupAmount(items, {"DX", "DS"}), formatAIGroupAmount(items, {"ZH"}),
                  formatAIGroupAmount(items, {"B1QH", "B2QH", "B3QH", "B1LM_", "B2LM_", "B3LM_", "LHH_"}),
                  items.size()));
  // 10. Fitting, never below a value limit's minimum.
  betting::FloorFn floor = [&](const std::string& code) -> Cents {
    auto it = limits.find(ToUpperASCII(TrimSpace(code)));
    if (it == limits.end() || !it->second.Enabled) return 0;
    auto v = parsePositiveFloat(it->second.Min);
    if (!v) return 0;
    auto c = ParseCents(TrimSpace(it->second.Min));
    return c ? *c : 0;
  };
  auto fit = steps_.fitBetItemsRespectingFloor(ctx, items, floor, acc);
  if (!fit.message.empty()) {
    log(fmt::format("自动投注(AI预测): 期号={} 账号={}(#{}) {}", issue, user, acc.ID, fit.message));
  }
  if (fit.skip) return Error();
  items = std::move(fit.items);
  // 11. Total limit.
  auto check = steps_.checkBetTotalLimit(ctx, acc, call.LotteryType, issue, betting::sumBetItems(items));
  if (!check.ok) {
    log(fmt::format("自动投注(AI预测): 期号={} 账号={}(#{}) 跳过下单：{}", issue, user, acc.ID, check.message));
    return Error();
  }

  // What was recorded or taken is written whatever becomes of the runner meanwhile.
  betting::RecordingContext after(ctx.Time());
  if (sim) {
    // 12. Simulated: records and order-log rows, nothing sent; nothing at all once the close
    //     has come (the AI's answer may have taken that long).
    if (call.PastClose()) return betting::ClosedIssueError(issue);
    // The order rows go with the records and their claim, in one transaction.
    auto orderRows = [&](db::Tx& tx) {
      return betting::InsertOrderRows(tx, acc.ID, call.LotteryType, issue, "sim", "", "", items);
    };
    auto saved = sim_.saveSimBetRecordsMeta(after, {acc.ID, call.LotteryType, issue, "", ""}, user, records::kSourceAI,
                                            "", "", items, orderRows);
    if (saved.err) {
      log(fmt::format("自动投注(AI预测): 模拟投注落库失败 期号={} 账号={}(#{}) err={}", issue, user, acc.ID,
                      saved.err.message()));
    } else if (!saved.value) {
      // Another placing of this issue recorded it first.
      engine_.Placed().Mark(acc.ID, issue, "");
      log(fmt::format("自动投注(AI预测): 模拟投注本期已记录 期号={} 账号={}(#{})，不再重复记录", issue, user, acc.ID));
      return Error();
    }
    engine_.Placed().Mark(acc.ID, issue, "");
    log(fmt::format("自动投注(AI预测): 模拟投注已记录 issue={} 账号={}(#{}) 注数={}", issue, user, acc.ID, items.size()));
    steps_.ordersWritten();
    return Error();
  }

  // 13. Real: the engine's confirm-bet step (claim first, the placed set marked).
  betting::ConfirmBetInput in;
  in.Account = acc;
  in.Options = call.Options;
  in.Issue = issue;
  in.Plane = "";
  in.CloseAt = call.CloseAt;
  in.SendBy = call.SendBy;
  in.Request.LotteryType = call.LotteryType;
  in.Request.BetNum = engine_.Confirm().NewBetNum();
  in.Request.Prompt = false;
  in.Request.GT = gt;
  in.Request.BetData = items;
  in.Record = betting::PlacedRecord{call.LotteryType, env, "", "", {}};
  auto out = engine_.Confirm().confirmBetLogged(ctx, call.Client, call.Base, "自动投注: AI投注", in);
  switch (out.Outcome) {
    case betting::SendOutcome::Placed:
      break;
    case betting::SendOutcome::Unknown:
    case betting::SendOutcome::AlreadySent:
      // May have been taken: counts as placed, never asked for or sent again.
      log(fmt::format("自动投注(AI预测): 投注结果未知 期号={} 账号={}(#{})：按已下单处理，本期不再重投（{}）", issue, user,
                      acc.ID, out.Err.message()));
      return Error();
    default:
      return betting::SendFailureError(out, "投注失败");
  }
  // The order rows (with the odds the site accepted) were written with the claim's settlement.
  if (out.RecordErr) {
    log(fmt::format("自动投注(AI预测): 已成交但本地写库失败 期号={} 账号={}(#{}) err={}；已记入内存去重，本期不再重投", issue,
                    user, acc.ID, out.RecordErr.message()));
  }
  engine_.Placed().Mark(acc.ID, issue, "");
  return Error();
}

std::shared_ptr<AIPlacer> InstallAIPlacer(betting::BetEngine& engine, betting::BetSteps& steps,
                                          records::SimRecords& sim, SelectionDeps selection) {
  auto placer = std::make_shared<AIPlacer>(engine, steps, sim, std::move(selection));
  engine.RegisterPlacer("ai_strategy", placer);
  return placer;
}

}  // namespace vo28::ai
